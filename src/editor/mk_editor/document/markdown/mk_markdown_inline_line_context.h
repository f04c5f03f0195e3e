#pragma once

#include "editor/mk_editor/document/markdown/mk_bare_link_range.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_range.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

// What the inline codec learns about one line, computed once and on first use: code and math
// spans, the protected ranges they make, bracket pairs, the ends of link destinations and
// reference identifiers, underscore runs and bare links. A caller that asks the matchers about
// many offsets of the same line (todo scanning tries every "[") keeps one context, so the whole
// line costs linear time instead of one scan per offset.
//
// A context belongs to the thread that made it, like the document it reads.
class MkMarkdownInlineLineContext
{
public:
    explicit MkMarkdownInlineLineContext(QString line);

    const QString &text() const { return m_text; }
    qsizetype length() const { return m_text.size(); }

    const QList<MkMarkdownInlineCodeRange> &codeRanges() const;
    const QList<MkMarkdownInlineMathRange> &mathRanges() const;
    const QList<MkBareLinkRange> &bareLinkRanges() const;

    // Inside a code or math span, where escapes, brackets and emphasis markers mean nothing.
    bool isProtected(qsizetype index) const;

    // The scanners the codec's matchers and parser build on.
    // Code and math spans merged into sorted, disjoint ranges.
    const QList<MkMarkdownInlineRange> &protectedRanges() const;
    // The end of the protected range holding `index`, or -1.
    qsizetype protectedRangeEndAt(qsizetype index) const;
    // The "]" that closes the "[" at `open`, or -1.
    qsizetype matchingSquareBracketEnd(qsizetype open) const;
    // The ")" that ends a link destination starting at `start`, or -1.
    qsizetype linkDestinationEnd(qsizetype start) const;
    // The "]" that ends a reference identifier starting at `start`, or -1.
    qsizetype referenceIdentifierEnd(qsizetype start) const;
    // Whether text[start, end) is empty or white space only.
    bool isBlankRange(qsizetype start, qsizetype end) const;
    // The run of underscores holding `index` (which must be an underscore), as [start, end).
    MkMarkdownInlineRange underscoreRunAt(qsizetype index) const;
    // An underscore run whose outer neighbours are both word characters.
    bool isUnderscoreRunInsideWord(const MkMarkdownInlineRange &run) const;

private:
    // An answer kept for one offset of the line.
    struct OffsetEnd
    {
        qsizetype offset = 0;
        qsizetype end = -1;
    };
    // The answers of a question whose answer changes only at a few characters (a bracket, a
    // parenthesis, a backslash), by those offsets in order; any other offset answers as the
    // next one kept after it. A line of a million characters then keeps an entry per bracket,
    // not one per character.
    using SparseEnds = std::vector<OffsetEnd>;
    // The first entry kept at or after `offset`.
    static SparseEnds::const_iterator firstKeptFrom(const SparseEnds &ends, qsizetype offset);
    static qsizetype endFrom(const SparseEnds &ends, qsizetype offset);
    // `special` picks the characters kept; `endAt` answers for one of them, reading the
    // answers of later offsets through `endFrom`.
    template <typename Special, typename EndAt>
    SparseEnds sparseEndsRightToLeft(Special special, EndAt endAt) const;

    QString m_text;
    mutable std::optional<QList<MkMarkdownInlineCodeRange>> m_codeRanges;
    mutable std::optional<QList<MkMarkdownInlineMathRange>> m_mathRanges;
    mutable std::optional<QList<MkMarkdownInlineRange>> m_protectedRanges;
    mutable std::optional<QList<MkBareLinkRange>> m_bareLinkRanges;
    // The "]" closing each "[" the bracket walk reads, by the offset of the "[".
    mutable std::optional<SparseEnds> m_squareBracketEnds;
    mutable std::optional<SparseEnds> m_linkDestinationEnds;
    mutable std::optional<SparseEnds> m_referenceIdentifierEnds;
    mutable std::optional<QList<MkMarkdownInlineRange>> m_underscoreRuns;
};
