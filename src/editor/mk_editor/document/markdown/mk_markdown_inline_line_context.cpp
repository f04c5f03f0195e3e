#include "editor/mk_editor/document/markdown/mk_markdown_inline_line_context.h"

#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_span_stream.h"
#include "foundation/mk_text.h"

#include <algorithm>

namespace {

// The first range whose end lies after `index`, in a sorted list of disjoint ranges.
template <typename Range>
typename QList<Range>::const_iterator firstRangeEndingAfter(const QList<Range> &ranges,
                                                            qsizetype index)
{
    return std::upper_bound(ranges.cbegin(), ranges.cend(), index,
                            [](qsizetype value, const Range &range) { return value < range.end(); });
}

bool isWordCharacter(QChar character)
{
    return character.isLetterOrNumber();
}

} // namespace

MkMarkdownInlineLineContext::MkMarkdownInlineLineContext(QString line) : m_text(std::move(line)) {}

const QList<MkMarkdownInlineCodeRange> &MkMarkdownInlineLineContext::codeRanges() const
{
    if (!m_codeRanges) {
        m_codeRanges = MkMarkdownInlineCodec::inlineCodeRanges(m_text);
    }
    return *m_codeRanges;
}

const QList<MkMarkdownInlineMathRange> &MkMarkdownInlineLineContext::mathRanges() const
{
    if (!m_mathRanges) {
        m_mathRanges = MkMarkdownInlineCodec::inlineMathRanges(m_text, codeRanges());
    }
    return *m_mathRanges;
}

const QList<MkBareLinkRange> &MkMarkdownInlineLineContext::bareLinkRanges() const
{
    if (!m_bareLinkRanges) {
        m_bareLinkRanges = detectBareLinkRanges(m_text);
    }
    return *m_bareLinkRanges;
}

const QList<MkMarkdownInlineRange> &MkMarkdownInlineLineContext::protectedRanges() const
{
    if (!m_protectedRanges) {
        QList<MkMarkdownInlineRange> ranges;
        MkInlineProtectedRangeStream stream(m_text);
        qsizetype end = -1;
        while (const std::optional<MkMarkdownInlineRange> range =
                   stream.firstEndingAfter(end, m_text.size())) {
            ranges.append(*range);
            end = range->end();
        }
        m_protectedRanges = std::move(ranges);
    }
    return *m_protectedRanges;
}

qsizetype MkMarkdownInlineLineContext::protectedRangeEndAt(qsizetype index) const
{
    const auto &ranges = protectedRanges();
    const auto found = firstRangeEndingAfter(ranges, index);
    if (found != ranges.cend() && found->start() <= index) {
        return found->end();
    }
    return -1;
}

bool MkMarkdownInlineLineContext::isProtected(qsizetype index) const
{
    return protectedRangeEndAt(index) >= 0;
}

MkMarkdownInlineLineContext::SparseEnds::const_iterator
MkMarkdownInlineLineContext::firstKeptFrom(const SparseEnds &ends, qsizetype offset)
{
    return std::lower_bound(
        ends.cbegin(), ends.cend(), offset,
        [](const OffsetEnd &entry, qsizetype value) { return entry.offset < value; });
}

qsizetype MkMarkdownInlineLineContext::endFrom(const SparseEnds &ends, qsizetype offset)
{
    const auto found = firstKeptFrom(ends, offset);
    return found == ends.cend() ? -1 : found->end;
}

template <typename Special, typename EndAt>
MkMarkdownInlineLineContext::SparseEnds
MkMarkdownInlineLineContext::sparseEndsRightToLeft(Special special, EndAt endAt) const
{
    SparseEnds ends;
    const qsizetype length = m_text.size();
    for (qsizetype index = 0; index < length; ++index) {
        if (special(m_text.at(index))) {
            ends.push_back({index, -1});
        }
    }
    // Right to left, so every later answer an entry reads is already in place.
    for (auto entry = ends.rbegin(); entry != ends.rend(); ++entry) {
        entry->end = endAt(m_text.at(entry->offset), entry->offset, ends);
    }
    return ends;
}

qsizetype MkMarkdownInlineLineContext::matchingSquareBracketEnd(qsizetype open) const
{
    if (open < 0 || open >= m_text.size()) {
        return -1;
    }
    if (!m_squareBracketEnds) {
        // One walk from the start pairs every bracket: protected ranges are jumped over and a
        // backslash takes the next character with it. Only the brackets the walk reads are
        // kept, in order, so a lookup is a binary search over the line's brackets.
        SparseEnds ends;
        std::vector<qsizetype> openBrackets;
        const auto &ranges = protectedRanges();
        auto range = ranges.cbegin();
        const qsizetype length = m_text.size();
        qsizetype index = 0;
        while (index < length) {
            while (range != ranges.cend() && range->end() <= index) {
                ++range;
            }
            if (range != ranges.cend() && range->start() <= index) {
                index = range->end();
                continue;
            }
            // Up to the next protected range no range can start, so the characters are read
            // without asking again: a long line is mostly words.
            const qsizetype stop = range != ranges.cend() ? range->start() : length;
            const QChar *characters = m_text.constData();
            while (index < stop) {
                const char16_t character = characters[index].unicode();
                if (character == u'\\') {
                    index += 2;
                    continue;
                }
                if (character == u'[') {
                    openBrackets.push_back(static_cast<qsizetype>(ends.size()));
                    ends.push_back({index, -1});
                } else if (character == u']' && !openBrackets.empty()) {
                    ends[openBrackets.back()].end = index;
                    openBrackets.pop_back();
                }
                ++index;
            }
        }
        m_squareBracketEnds = std::move(ends);
    }
    const auto found = firstKeptFrom(*m_squareBracketEnds, open);
    return found != m_squareBracketEnds->cend() && found->offset == open ? found->end : -1;
}

qsizetype MkMarkdownInlineLineContext::linkDestinationEnd(qsizetype start) const
{
    if (start < 0 || start >= m_text.size()) {
        return -1;
    }
    if (!m_linkDestinationEnds) {
        // The end seen from every start, right to left: a nested "(" continues after the ")"
        // that closes it, so no start scans the rest of the line again.
        m_linkDestinationEnds = sparseEndsRightToLeft(
            [](QChar character) {
                return character == QLatin1Char('\\') || character == QLatin1Char('(')
                    || character == QLatin1Char(')');
            },
            [](QChar character, qsizetype index, const SparseEnds &ends) -> qsizetype {
                if (character == QLatin1Char('\\')) {
                    return endFrom(ends, index + 2);
                }
                if (character == QLatin1Char(')')) {
                    return index;
                }
                const qsizetype inner = endFrom(ends, index + 1);
                return inner < 0 ? -1 : endFrom(ends, inner + 1);
            });
    }
    return endFrom(*m_linkDestinationEnds, start);
}

qsizetype MkMarkdownInlineLineContext::referenceIdentifierEnd(qsizetype start) const
{
    if (start < 0 || start >= m_text.size()) {
        return -1;
    }
    if (!m_referenceIdentifierEnds) {
        m_referenceIdentifierEnds = sparseEndsRightToLeft(
            [](QChar character) {
                return character == QLatin1Char('\\') || character == QLatin1Char('[')
                    || character == QLatin1Char(']');
            },
            [](QChar character, qsizetype index, const SparseEnds &ends) -> qsizetype {
                if (character == QLatin1Char('\\')) {
                    return endFrom(ends, index + 2);
                }
                return character == QLatin1Char(']') ? index : -1;
            });
    }
    return endFrom(*m_referenceIdentifierEnds, start);
}

bool MkMarkdownInlineLineContext::isBlankRange(qsizetype start, qsizetype end) const
{
    const qsizetype length = m_text.size();
    start = std::clamp<qsizetype>(start, 0, length);
    end = std::clamp<qsizetype>(end, start, length);
    // Read up to the first character that is not white space: a range that is not blank ends
    // the read at once, and the blank ranges the matchers ask about do not overlap.
    for (qsizetype index = start; index < end; ++index) {
        if (!mkIsWhiteSpace(m_text.at(index).unicode())) {
            return false;
        }
    }
    return true;
}

MkMarkdownInlineRange MkMarkdownInlineLineContext::underscoreRunAt(qsizetype index) const
{
    if (!m_underscoreRuns) {
        QList<MkMarkdownInlineRange> runs;
        const qsizetype length = m_text.size();
        qsizetype position = 0;
        while (position < length) {
            if (m_text.at(position) != QLatin1Char('_')) {
                ++position;
                continue;
            }
            const qsizetype start = position;
            while (position < length && m_text.at(position) == QLatin1Char('_')) {
                ++position;
            }
            runs.append(MkMarkdownInlineRange(start, position));
        }
        m_underscoreRuns = std::move(runs);
    }
    const auto found = firstRangeEndingAfter(*m_underscoreRuns, index);
    if (found != m_underscoreRuns->cend() && found->start() <= index) {
        return *found;
    }
    return MkMarkdownInlineRange(index, index);
}

bool MkMarkdownInlineLineContext::isUnderscoreRunInsideWord(const MkMarkdownInlineRange &run) const
{
    return run.start() > 0 && run.end() < m_text.size()
        && isWordCharacter(m_text.at(run.start() - 1)) && isWordCharacter(m_text.at(run.end()));
}
