/*
 * Splits Markdown into display text, the source as written and the display offsets of escaped
 * characters, then joins, cuts and maps positions using those three parts. Each escape ahead of a
 * position adds one source unit, its backslash. The binary searches need the escape offsets in
 * ascending order, which parsing, append and slice keep.
 */
#include "editor/mk_editor/document/model/inline/mk_inline_text_source.h"

#include "editor/mk_editor/document/model/mk_child_offsets.h"

#include <algorithm>

bool mkIsEscapableMarkdownCharacter(QChar character)
{
    const char16_t unit = character.unicode();
    // The ranges leave out letters, digits and the space, so a backslash before one of those stays
    // visible.
    return (unit >= u'!' && unit <= u'/') || (unit >= u':' && unit <= u'@')
        || (unit >= u'[' && unit <= u'`') || (unit >= u'{' && unit <= u'~');
}

MkInlineTextSource::MkInlineTextSource(QString text, QString markdown,
                                       QList<qsizetype> escapeOffsets)
    : m_text(std::move(text)), m_markdown(std::move(markdown)),
      m_escapeOffsets(std::move(escapeOffsets))
{
}

MkInlineTextSource MkInlineTextSource::plain(const QString &text)
{
    return MkInlineTextSource(text, text, {});
}

MkInlineTextSource MkInlineTextSource::fromMarkdown(const QString &markdown,
                                                    const EscapePredicate &canEscape)
{
    QString text;
    text.reserve(markdown.size());
    QList<qsizetype> escapes;
    for (qsizetype index = 0; index < markdown.size(); ++index) {
        const QChar character = markdown.at(index);
        // A backslash at the very end is literal text. An empty predicate lets each candidate
        // escape.
        if (character == QLatin1Char('\\') && index + 1 < markdown.size()
            && mkIsEscapableMarkdownCharacter(markdown.at(index + 1))
            && (!canEscape || canEscape(index))) {
            // Taken before the append, so it is the index the escaped character will have: "a\*b"
            // gives text "a*b" and offset 1.
            escapes.append(text.size());
            text.append(markdown.at(index + 1));
            // Stepping over the escaped character keeps an escaped backslash from starting another
            // escape.
            ++index;
            continue;
        }
        text.append(character);
    }
    return MkInlineTextSource(text, markdown, escapes);
}

MkInlineTextSource MkInlineTextSource::append(const MkInlineTextSource &other) const
{
    QList<qsizetype> escapes = m_escapeOffsets;
    for (const qsizetype offset : other.m_escapeOffsets) {
        // The other part's offsets start at zero and move by this text's length, which also keeps
        // the list ascending.
        escapes.append(offset + m_text.size());
    }
    return MkInlineTextSource(m_text + other.m_text, m_markdown + other.m_markdown, escapes);
}

MkInlineTextSource MkInlineTextSource::slice(qsizetype start, std::optional<qsizetype> end) const
{
    const qsizetype from = mkClampOffset(start, 0, m_text.size());
    // Clamped from the start position upward, so a reversed range gives an empty slice.
    const qsizetype to = mkClampOffset(end.value_or(m_text.size()), from, m_text.size());
    // These boundaries keep a backslash with its character: slicing 1 to 2 of "a\*b" takes source
    // 1 to 3, "\*". The public mapping would start at 2 and lose the backslash.
    const qsizetype sourceFrom = sourceBoundaryForContentOffset(from);
    const qsizetype sourceTo = sourceBoundaryForContentOffset(to);
    QList<qsizetype> escapes;
    for (const qsizetype offset : m_escapeOffsets) {
        if (offset >= from && offset < to) {
            escapes.append(offset - from);
        }
    }
    return MkInlineTextSource(m_text.mid(from, to - from),
                              m_markdown.mid(sourceFrom, sourceTo - sourceFrom), escapes);
}

qsizetype MkInlineTextSource::sourceBoundaryForContentOffset(qsizetype offset) const
{
    const auto smaller = std::lower_bound(m_escapeOffsets.cbegin(), m_escapeOffsets.cend(), offset);
    // Counts escapes strictly before the offset; one exactly at it is left out.
    return offset + (smaller - m_escapeOffsets.cbegin());
}

qsizetype MkInlineTextSource::contentOffsetToMarkdownOffset(qsizetype offset) const
{
    const qsizetype clamped = mkClampOffset(offset, 0, m_text.size());
    // Counts an escape at the offset too: in "a\*b", content offset 1 maps to 2.
    const auto notGreater =
        std::upper_bound(m_escapeOffsets.cbegin(), m_escapeOffsets.cend(), clamped);
    return clamped + (notGreater - m_escapeOffsets.cbegin());
}

qsizetype MkInlineTextSource::markdownOffsetToContentOffset(qsizetype offset) const
{
    const qsizetype target = mkClampOffset(offset, 0, m_markdown.size());
    qsizetype low = 0;
    qsizetype high = m_text.size();
    // The mapping rises with each step, so it can be searched by halves. In "a\*b", Markdown
    // offset 1 gives content 1, as content 0 maps to 0 and content 1 to 2.
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (contentOffsetToMarkdownOffset(middle) >= target) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}
