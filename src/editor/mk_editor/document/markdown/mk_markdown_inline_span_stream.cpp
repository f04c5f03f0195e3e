#include "editor/mk_editor/document/markdown/mk_markdown_inline_span_stream.h"

#include <algorithm>

namespace {

// One past the last position of a search bounded by `limit` (which may be past the line).
qsizetype searchEnd(QStringView line, qsizetype limit)
{
    return limit >= line.size() ? line.size() : std::max<qsizetype>(limit + 1, 0);
}

// The first `character` in [from, limit] of `line`, or -1.
qsizetype indexUpTo(QStringView line, char16_t character, qsizetype from, qsizetype limit)
{
    const qsizetype end = searchEnd(line, limit);
    return from >= end ? -1 : line.first(end).indexOf(QChar(character), from);
}

// Pairs delimiters as both kinds of span do: one that no odd run of backslashes escapes opens,
// the next one closes, escaped or not; two side by side make no span, and one left without a
// closer opens none. `next(from, limit)` finds the next delimiter in [from, limit], or -1.
template <typename Range, typename Next>
std::optional<Range> takeSpanOpeningBy(QStringView line, qsizetype &from, qsizetype limit,
                                       const Next &next)
{
    while (true) {
        const qsizetype open = next(from, limit);
        if (open < 0) {
            from = std::max(from, searchEnd(line, limit));
            return std::nullopt;
        }
        from = open + 1;
        if (mkFollowsOddBackslashes(line, open)) {
            continue;
        }
        const qsizetype close = next(open + 1, line.size());
        if (close < 0) {
            from = line.size();
            return std::nullopt;
        }
        from = close + 1;
        if (open + 1 < close) {
            return Range(open, close + 1);
        }
    }
}

} // namespace

bool mkFollowsOddBackslashes(QStringView text, qsizetype index)
{
    qsizetype count = 0;
    for (qsizetype position = index - 1; position >= 0 && text[position] == u'\\'; --position) {
        ++count;
    }
    return count % 2 == 1;
}

std::optional<MkMarkdownInlineCodeRange> MkInlineCodeRangeStream::takeOpeningBy(qsizetype limit)
{
    return takeSpanOpeningBy<MkMarkdownInlineCodeRange>(
        m_line, m_from, limit,
        [this](qsizetype from, qsizetype to) { return indexUpTo(m_line, u'`', from, to); });
}

MkInlineMathRangeStream::MkInlineMathRangeStream(QStringView line) : m_line(line), m_codes(line)
{
}

MkInlineMathRangeStream::MkInlineMathRangeStream(
    QStringView line, const QList<MkMarkdownInlineCodeRange> &codeRanges)
    : m_line(line), m_codeList(&codeRanges), m_nextListCode(codeRanges.cbegin()), m_codes(line)
{
}

bool MkInlineMathRangeStream::isInsideCode(qsizetype index)
{
    if (m_codeList) {
        while (m_nextListCode != m_codeList->cend() && m_nextListCode->end() <= index) {
            ++m_nextListCode;
        }
        return m_nextListCode != m_codeList->cend() && m_nextListCode->start() <= index;
    }
    while (!m_code || m_code->end() <= index) {
        m_code = m_codes.takeOpeningBy(index);
        if (!m_code) {
            return false;
        }
    }
    return m_code->start() <= index;
}

qsizetype MkInlineMathRangeStream::nextDollarOutsideCode(qsizetype from, qsizetype limit)
{
    for (qsizetype index = indexUpTo(m_line, u'$', from, limit); index >= 0;
         index = indexUpTo(m_line, u'$', index + 1, limit)) {
        if (!isInsideCode(index)) {
            return index;
        }
    }
    return -1;
}

std::optional<MkMarkdownInlineMathRange> MkInlineMathRangeStream::takeOpeningBy(qsizetype limit)
{
    return takeSpanOpeningBy<MkMarkdownInlineMathRange>(
        m_line, m_from, limit,
        [this](qsizetype from, qsizetype to) { return nextDollarOutsideCode(from, to); });
}

void MkInlineProtectedRangeStream::fillHeads(qsizetype limit)
{
    if (!m_nextCode) {
        m_nextCode = m_codes.takeOpeningBy(limit);
    }
    if (!m_nextMath) {
        m_nextMath = m_maths.takeOpeningBy(limit);
    }
}

std::optional<MkMarkdownInlineRange>
MkInlineProtectedRangeStream::takeMergedOpeningBy(qsizetype limit)
{
    fillHeads(limit);
    const bool codeFirst =
        m_nextCode && (!m_nextMath || m_nextCode->start() < m_nextMath->start());
    std::optional<MkMarkdownInlineRange> merged;
    if (codeFirst) {
        merged = *m_nextCode;
    } else if (m_nextMath) {
        merged = *m_nextMath;
    }
    // A head taken for an earlier, wider search may open after this limit.
    if (!merged || merged->start() > limit) {
        return std::nullopt;
    }
    if (codeFirst) {
        m_nextCode.reset();
    } else {
        m_nextMath.reset();
    }
    // Every span that opens inside the range, or where it ends, joins it.
    while (true) {
        fillHeads(merged->end());
        if (m_nextCode && m_nextCode->start() <= merged->end()) {
            merged = MkMarkdownInlineRange(merged->start(),
                                           std::max(merged->end(), m_nextCode->end()));
            m_nextCode.reset();
        } else if (m_nextMath && m_nextMath->start() <= merged->end()) {
            merged = MkMarkdownInlineRange(merged->start(),
                                           std::max(merged->end(), m_nextMath->end()));
            m_nextMath.reset();
        } else {
            return merged;
        }
    }
}

std::optional<MkMarkdownInlineRange>
MkInlineProtectedRangeStream::firstEndingAfter(qsizetype index, qsizetype limit)
{
    while (true) {
        if (m_current) {
            if (m_current->end() > index) {
                return m_current->start() <= limit ? m_current : std::nullopt;
            }
            m_current.reset();
        }
        m_current = takeMergedOpeningBy(limit);
        if (!m_current) {
            return std::nullopt;
        }
    }
}
