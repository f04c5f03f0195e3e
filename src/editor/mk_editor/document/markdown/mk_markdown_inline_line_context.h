#pragma once

#include "editor/mk_editor/document/markdown/mk_bare_link_range.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_range.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_span_stream.h"

#include <QList>
#include <QString>

#include <vector>

// What the inline codec learns about one line, found on first use and only as far as it is
// asked for: code and math spans, the protected ranges they make, bracket pairs, the ends of
// link destinations and reference identifiers, underscore runs and bare links. A caller that
// asks the matchers about many offsets of the same line (todo scanning tries every "[") keeps
// one context, so the whole line costs linear time instead of one scan per offset, and a caller
// that reads only the start of a long line pays for about that start.
//
// A context belongs to the thread that made it, like the document it reads. Its scanners read
// its own text in place, so it is neither copied nor moved.
class MkMarkdownInlineLineContext
{
public:
    explicit MkMarkdownInlineLineContext(QString line);
    MkMarkdownInlineLineContext(const MkMarkdownInlineLineContext &) = delete;
    MkMarkdownInlineLineContext &operator=(const MkMarkdownInlineLineContext &) = delete;

    const QString &text() const { return m_text; }
    qsizetype length() const { return m_text.size(); }

    // The whole line's spans and bare links.
    const QList<MkMarkdownInlineCodeRange> &codeRanges() const;
    const QList<MkMarkdownInlineMathRange> &mathRanges() const;
    const QList<MkBareLinkRange> &bareLinkRanges() const;
    // The same lists found at least as far as every entry that starts at or before `limit`; a
    // list only grows, so positions in it stay valid (iterators do not).
    const QList<MkMarkdownInlineCodeRange> &codeRangesThrough(qsizetype limit) const;
    const QList<MkMarkdownInlineMathRange> &mathRangesThrough(qsizetype limit) const;
    const QList<MkBareLinkRange> &bareLinkRangesThrough(qsizetype limit) const;

    // Inside a code or math span, where escapes, brackets and emphasis markers mean nothing.
    bool isProtected(qsizetype index) const;

    // The scanners the codec's matchers and parser build on.
    // Code and math spans merged into sorted, disjoint ranges.
    const QList<MkMarkdownInlineRange> &protectedRanges() const;
    const QList<MkMarkdownInlineRange> &protectedRangesThrough(qsizetype limit) const;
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
    // Where a scan that starts at an offset stops, for scans whose answer changes only at a few
    // characters: a backslash (which takes the next character with it), a closer (the answer)
    // and an opener (which either nests, continuing after its own closer, or fails the scan).
    // Answers are kept per such character, found left to right as far as the questions reach,
    // so a line of a million characters keeps an entry per bracket, not one per character, and
    // each entry is worked out once.
    class ScanEnds
    {
    public:
        enum class Opener { nests, fails };
        ScanEnds(char16_t open, char16_t close, Opener opener)
            : m_open(open), m_close(close), m_opener(opener)
        {
        }

        qsizetype endFrom(QStringView text, qsizetype offset);

    private:
        // The answer of the entry at `index`: the entry of its closer, or -1.
        qsizetype answer(QStringView text, qsizetype index);
        // The first backslash, opener or closer in [from, length), or `length`.
        qsizetype nextEntryOffset(const char16_t *characters, qsizetype from,
                                  qsizetype length) const;
        // Whether the line holds an entry at `index`, finding entries on as far as that.
        bool hasEntry(QStringView text, qsizetype index);

        char16_t m_open;
        char16_t m_close;
        Opener m_opener;
        std::vector<qsizetype> m_offsets;
        // By entry: the entry of the closer a scan from there stops at, -1 for none, or
        // kUnknown.
        std::vector<qsizetype> m_ends;
        // Every entry before this offset is found.
        qsizetype m_scanned = 0;
    };

    // Finds protected ranges on until every one that starts at or before `limit` is listed.
    void findProtectedThrough(qsizetype limit) const;
    // Moves the bracket walk on to `stop` at most, and no further than the "]" that closes
    // entry `closing` (when it is one).
    void walkBrackets(qsizetype stop, qsizetype closing) const;

    QString m_text;

    mutable MkInlineCodeRangeStream m_codeStream;
    mutable QList<MkMarkdownInlineCodeRange> m_codeRanges;
    mutable qsizetype m_codeRangesThrough = -1;

    mutable MkInlineMathRangeStream m_mathStream;
    mutable QList<MkMarkdownInlineMathRange> m_mathRanges;
    mutable qsizetype m_mathRangesThrough = -1;

    mutable MkInlineProtectedRangeStream m_protectedStream;
    mutable QList<MkMarkdownInlineRange> m_protectedRanges;
    mutable qsizetype m_protectedRangesThrough = -1;

    mutable QList<MkBareLinkRange> m_bareLinkRanges;
    // Bare links are found in stretches that end before a white-space character, which no
    // address holds; the next stretch starts here.
    mutable qsizetype m_bareLinksScanned = 0;

    // The bracket walk from the start: where it is, the "[" it read with the "]" that closes
    // each (-1 while none does), in order, and those still open.
    struct SquareBracket
    {
        qsizetype offset = 0;
        qsizetype end = -1;
    };
    mutable qsizetype m_bracketWalk = 0;
    mutable std::vector<SquareBracket> m_squareBrackets;
    mutable std::vector<qsizetype> m_openSquareBrackets;
    // The first protected range the walk has not passed.
    mutable qsizetype m_bracketWalkRange = 0;

    mutable ScanEnds m_linkDestinationEnds{u'(', u')', ScanEnds::Opener::nests};
    mutable ScanEnds m_referenceIdentifierEnds{u'[', u']', ScanEnds::Opener::fails};

    mutable QList<MkMarkdownInlineRange> m_underscoreRuns;
    // Every underscore run that starts before this offset is listed.
    mutable qsizetype m_underscoreRunsScanned = 0;
};
