#pragma once

#include <QtGlobal>

// A range of one line of inline Markdown, in UTF-16 code units, end exclusive.
class MkMarkdownInlineRange
{
public:
    MkMarkdownInlineRange(qsizetype start, qsizetype end) : m_start(start), m_end(end) {}

    qsizetype start() const { return m_start; }
    qsizetype end() const { return m_end; }
    bool contains(qsizetype offset) const { return offset >= m_start && offset < m_end; }

    bool operator==(const MkMarkdownInlineRange &other) const = default;

private:
    qsizetype m_start;
    qsizetype m_end;
};

// A code span, backticks included.
class MkMarkdownInlineCodeRange : public MkMarkdownInlineRange
{
public:
    using MkMarkdownInlineRange::MkMarkdownInlineRange;

    // Inside the backticks.
    bool containsContentOffset(qsizetype offset) const
    {
        return start() + 1 <= offset && offset < end() - 1;
    }
};

// A math span, dollars included.
class MkMarkdownInlineMathRange : public MkMarkdownInlineRange
{
public:
    using MkMarkdownInlineRange::MkMarkdownInlineRange;
};
