/*
 * Cuts text with parentheses in two independent ways. svgSplitOutsideParentheses walks the text
 * once with a depth counter and collects the pieces between separators. SvgFunctionCallScanner is
 * stepped by next(), which tries nameAt at each position, asks closingParenthesisFrom for the end
 * of the arguments and leaves m_position just past the call it returns. The scanner holds only
 * views of the text and the names, so both must outlive it.
 */
#include "pictavia/src/animation/mk_svg_function_call.h"

#include "pictavia/src/animation/mk_svg_number.h"

namespace {

char16_t asciiLower(char16_t unit)
{
    return unit >= u'A' && unit <= u'Z' ? char16_t(unit + (u'a' - u'A')) : unit;
}

} // namespace

QStringList svgSplitOutsideParentheses(const QString &text, const std::function<bool(QChar)> &isSeparator,
                                       bool depthMayGoNegative)
{
    QStringList pieces;
    qsizetype start = 0;
    int depth = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar character = text.at(at);
        if (character == u'(') {
            ++depth;
        } else if (character == u')') {
            // For "a) b" split at spaces, ignoring the stray ")" keeps the depth at 0 and gives
            // "a)" and "b"; letting it fall to -1 blocks the separator and gives one piece.
            if (depth > 0 || depthMayGoNegative) {
                --depth;
            }
        } else if (depth == 0 && isSeparator(character)) {
            if (at > start) {
                pieces.append(text.mid(start, at - start));
            }
            start = at + 1;
        }
    }
    if (text.size() > start) {
        pieces.append(text.mid(start));
    }
    return pieces;
}

SvgFunctionCallScanner::SvgFunctionCallScanner(QStringView text,
                                               std::span<const QLatin1StringView> names,
                                               bool spaceBeforeParenthesis)
    : m_text(text), m_names(names), m_spaceBeforeParenthesis(spaceBeforeParenthesis)
{
}

std::optional<std::pair<qsizetype, qsizetype>> SvgFunctionCallScanner::nameAt(qsizetype at) const
{
    const qsizetype available = m_text.size() - at;
    // The first fitting name wins, and next() tries no second one at that position. With "rgb"
    // listed before "rgba", the text "rgba(" would match "rgb", find "a" where "(" is needed and
    // lose the call.
    for (qsizetype index = 0; index < qsizetype(m_names.size()); ++index) {
        const QLatin1StringView name = m_names[size_t(index)];
        if (name.size() > available) {
            continue;
        }
        qsizetype offset = 0;
        // Letter case is folded for ASCII only, as a non-Unicode ECMAScript pattern does.
        while (offset < name.size()
               && asciiLower(m_text.at(at + offset).unicode()) == char16_t(name.at(offset).unicode())) {
            ++offset;
        }
        if (offset == name.size()) {
            return std::pair(index, name.size());
        }
    }
    return std::nullopt;
}

qsizetype SvgFunctionCallScanner::closingParenthesisFrom(qsizetype from)
{
    // The cached answer still holds for a start between the last search start and the ")" found
    // there, or for any later start when that search found none.
    if (m_closingSearchedFrom >= 0 && from >= m_closingSearchedFrom
        && (m_closing < 0 || m_closing >= from)) {
        return m_closing;
    }
    m_closingSearchedFrom = from;
    m_closing = m_text.indexOf(u')', from);
    return m_closing;
}

std::optional<SvgFunctionCallScanner::Call> SvgFunctionCallScanner::next()
{
    for (qsizetype start = m_position; start < m_text.size(); ++start) {
        const std::optional<std::pair<qsizetype, qsizetype>> name = nameAt(start);
        if (!name) {
            continue;
        }
        qsizetype at = start + name->second;
        if (m_spaceBeforeParenthesis) {
            while (at < m_text.size() && svgIsPatternSpace(m_text.at(at))) {
                ++at;
            }
        }
        if (at >= m_text.size() || m_text.at(at) != u'(') {
            continue;
        }
        const qsizetype closing = closingParenthesisFrom(at + 1);
        if (closing < 0) {
            // No ")" is left anywhere after this start, so no later start can match either.
            m_position = m_text.size();
            return std::nullopt;
        }
        // Empty parentheses are no call, so the scan goes on from the next character.
        if (closing == at + 1) {
            continue;
        }
        m_position = closing + 1;
        return Call{name->first, start, closing + 1, at + 1, closing};
    }
    m_position = m_text.size();
    return std::nullopt;
}
