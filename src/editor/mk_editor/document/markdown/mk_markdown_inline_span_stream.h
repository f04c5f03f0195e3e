#pragma once

#include "editor/mk_editor/document/markdown/mk_markdown_inline_range.h"

#include <QList>
#include <QStringView>

#include <optional>

// An odd number of backslashes directly before `index`: the character there is escaped.
bool mkFollowsOddBackslashes(QStringView text, qsizetype index);

// The code spans of a line in order, found only as far as they are asked for, so a caller that
// needs the spans of the start of a long line does not read the rest. A backtick that no odd run
// of backslashes escapes opens a span and the next backtick closes it, escaped or not; two
// backticks side by side make no span, and a backtick left without a closer opens none.
class MkInlineCodeRangeStream
{
public:
    explicit MkInlineCodeRangeStream(QStringView line) : m_line(line) {}

    // The next span if it opens at or before `limit`, taken from the stream; none when the next
    // one opens later (it stays in the stream) or none is left. Reads the line up to `limit` and
    // on to the span's closing backtick.
    std::optional<MkMarkdownInlineCodeRange> takeOpeningBy(qsizetype limit);

private:
    QStringView m_line;
    // Where the search for the next opening backtick goes on.
    qsizetype m_from = 0;
};

// The math spans of a line in order, found as far as they are asked for: dollars pair like
// backticks, and a dollar inside a code span counts for nothing. The code spans are the line's
// own, or the list given.
class MkInlineMathRangeStream
{
public:
    explicit MkInlineMathRangeStream(QStringView line);
    MkInlineMathRangeStream(QStringView line, const QList<MkMarkdownInlineCodeRange> &codeRanges);

    std::optional<MkMarkdownInlineMathRange> takeOpeningBy(qsizetype limit);

private:
    // The first dollar outside code spans in [from, limit], or -1; positions only grow.
    qsizetype nextDollarOutsideCode(qsizetype from, qsizetype limit);
    bool isInsideCode(qsizetype index);

    QStringView m_line;
    qsizetype m_from = 0;
    // Code spans from the list when one was given, else from the stream.
    const QList<MkMarkdownInlineCodeRange> *m_codeList = nullptr;
    QList<MkMarkdownInlineCodeRange>::const_iterator m_nextListCode;
    MkInlineCodeRangeStream m_codes;
    // The first code span not known to end at or before the last position asked about.
    std::optional<MkMarkdownInlineCodeRange> m_code;
};

// The code and math spans of a line merged into sorted, disjoint protected ranges (a math span
// may hold code spans and touching spans join), found as far as they are asked for.
class MkInlineProtectedRangeStream
{
public:
    explicit MkInlineProtectedRangeStream(QStringView line) : m_codes(line), m_maths(line) {}

    // The first protected range that ends after `index`, when it starts at or before `limit`;
    // none otherwise. Neither `index` nor `limit` may shrink from one call to the next.
    std::optional<MkMarkdownInlineRange> firstEndingAfter(qsizetype index, qsizetype limit);

private:
    std::optional<MkMarkdownInlineRange> takeMergedOpeningBy(qsizetype limit);
    void fillHeads(qsizetype limit);

    MkInlineCodeRangeStream m_codes;
    MkInlineMathRangeStream m_maths;
    // Spans taken from the streams and not merged yet.
    std::optional<MkMarkdownInlineCodeRange> m_nextCode;
    std::optional<MkMarkdownInlineMathRange> m_nextMath;
    std::optional<MkMarkdownInlineRange> m_current;
};
