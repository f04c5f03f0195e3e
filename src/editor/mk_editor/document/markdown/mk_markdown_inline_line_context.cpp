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

qsizetype MkMarkdownInlineLineContext::matchingSquareBracketEnd(qsizetype open) const
{
    if (open < 0 || open >= m_text.size()) {
        return -1;
    }
    if (m_squareBracketEnds.empty()) {
        // One walk from the start pairs every bracket: protected ranges are jumped over and a
        // backslash takes the next character with it. The ends are kept by offset rather than
        // hashed, so a line of millions of brackets is read in order instead of by cache misses.
        std::vector<qsizetype> ends(m_text.size(), -1);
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
            const QChar character = m_text.at(index);
            if (character == QLatin1Char('\\')) {
                index += 2;
                continue;
            }
            if (character == QLatin1Char('[')) {
                openBrackets.push_back(index);
            } else if (character == QLatin1Char(']') && !openBrackets.empty()) {
                ends[openBrackets.back()] = index;
                openBrackets.pop_back();
            }
            ++index;
        }
        m_squareBracketEnds = std::move(ends);
    }
    return m_squareBracketEnds[open];
}

qsizetype MkMarkdownInlineLineContext::linkDestinationEnd(qsizetype start) const
{
    const qsizetype length = m_text.size();
    if (start < 0 || start >= length) {
        return -1;
    }
    if (m_linkDestinationEnds.empty()) {
        // The end seen from every start, right to left: a nested "(" continues after the ")"
        // that closes it, so no start scans the rest of the line again.
        m_linkDestinationEnds.assign(length + 2, -1);
        for (qsizetype index = length - 1; index >= 0; --index) {
            const QChar character = m_text.at(index);
            qsizetype end;
            if (character == QLatin1Char('\\')) {
                end = m_linkDestinationEnds[index + 2];
            } else if (character == QLatin1Char(')')) {
                end = index;
            } else if (character == QLatin1Char('(')) {
                const qsizetype inner = m_linkDestinationEnds[index + 1];
                end = inner < 0 ? -1 : m_linkDestinationEnds[inner + 1];
            } else {
                end = m_linkDestinationEnds[index + 1];
            }
            m_linkDestinationEnds[index] = end;
        }
    }
    return m_linkDestinationEnds[start];
}

qsizetype MkMarkdownInlineLineContext::referenceIdentifierEnd(qsizetype start) const
{
    const qsizetype length = m_text.size();
    if (start < 0 || start >= length) {
        return -1;
    }
    if (m_referenceIdentifierEnds.empty()) {
        m_referenceIdentifierEnds.assign(length + 2, -1);
        for (qsizetype index = length - 1; index >= 0; --index) {
            const QChar character = m_text.at(index);
            qsizetype end;
            if (character == QLatin1Char('\\')) {
                end = m_referenceIdentifierEnds[index + 2];
            } else if (character == QLatin1Char('[')) {
                end = -1;
            } else if (character == QLatin1Char(']')) {
                end = index;
            } else {
                end = m_referenceIdentifierEnds[index + 1];
            }
            m_referenceIdentifierEnds[index] = end;
        }
    }
    return m_referenceIdentifierEnds[start];
}

bool MkMarkdownInlineLineContext::isBlankRange(qsizetype start, qsizetype end) const
{
    const qsizetype length = m_text.size();
    start = std::clamp<qsizetype>(start, 0, length);
    end = std::clamp<qsizetype>(end, start, length);
    if (start == end) {
        return true;
    }
    if (m_nextNonWhiteSpace.empty()) {
        m_nextNonWhiteSpace.assign(length + 1, length);
        for (qsizetype index = length - 1; index >= 0; --index) {
            m_nextNonWhiteSpace[index] = mkIsWhiteSpace(m_text.at(index).unicode())
                ? m_nextNonWhiteSpace[index + 1]
                : index;
        }
    }
    return m_nextNonWhiteSpace[start] >= end;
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
