/*
 * Derives two independent views of a block's inline syntax. The cluster builder searches the text
 * for whole images, links and single-character pairs, one group at a time, and merges the groups
 * by start; clusters of different groups may overlap. The closure builder takes syntax points
 * already found, drops those that are plain text inside code, math or destinations, and sorts the
 * rest into one offset list per character, from which each family's closures are made. Both read
 * code and math ranges through forward-only cursors, so offsets have to arrive in ascending order.
 */
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_grouping.h"

#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_line_context.h"

#include <algorithm>
#include <vector>

namespace {

// Walks a sorted list of disjoint ranges along ascending offsets.
template <typename Range>
class RangeCursor
{
public:
    // Keeps a reference to the list, not a copy, so the list must outlive the cursor.
    explicit RangeCursor(const QList<Range> &ranges) : m_ranges(ranges) {}

    // The range that holds `offset`, or null; offsets must not decrease between calls.
    const Range *holding(qsizetype offset)
    {
        // Ranges that end at or before the offset are passed for good, which makes a whole walk
        // linear. Asking for a smaller offset afterwards could miss the range that holds it.
        while (m_next < m_ranges.size() && m_ranges.at(m_next).end() <= offset) {
            ++m_next;
        }
        if (m_next < m_ranges.size() && m_ranges.at(m_next).start() <= offset) {
            return &m_ranges.at(m_next);
        }
        return nullptr;
    }

    // Strictly between the range's delimiters.
    bool inContent(qsizetype offset)
    {
        const Range *range = holding(offset);
        // Assumes one-character delimiters: in the range [3, 8) the delimiters are 3 and 7, and 4
        // to 6 are content.
        return range && range->start() + 1 <= offset && offset < range->end() - 1;
    }

private:
    const QList<Range> &m_ranges;
    qsizetype m_next = 0;
};

// Returns shared strings so that clusters need not build their marker each time. The last case
// stands for the tilde, so a new marker character needs a case of its own.
const QString &singleMarker(QChar marker)
{
    static const QString backtick = QStringLiteral("`");
    static const QString dollar = QStringLiteral("$");
    static const QString asterisk = QStringLiteral("*");
    static const QString underscore = QStringLiteral("_");
    static const QString tilde = QStringLiteral("~");
    switch (marker.unicode()) {
    case u'`':
        return backtick;
    case u'$':
        return dollar;
    case u'*':
        return asterisk;
    case u'_':
        return underscore;
    default:
        return tilde;
    }
}

void addImageClusters(const MkMarkdownInlineLineContext &line,
                      QList<MkRichTextSyntaxCluster> &clusters)
{
    const QString &text = line.text();
    const QLatin1StringView bang("![");
    qsizetype at = text.indexOf(bang);
    while (at >= 0) {
        if (const auto image = MkMarkdownInlineCodec::matchInlineImageMarkdown(line, at)) {
            clusters.append(MkRichTextSyntaxCluster(MkRichTextSyntaxClusterKind::inlineImage, at,
                                                    image->end,
                                                    MkRichTextSyntaxCluster::inlineImageMarker));
            // The search goes on after the whole image, so images in this group never overlap and
            // one inside another's source is not reported.
            at = text.indexOf(bang, image->end);
        } else {
            // No image starts here; only the two characters of "![" are skipped, so a later one
            // inside the failed text is still tried.
            at = text.indexOf(bang, at + 2);
        }
    }
}

void addLinkClusters(const MkMarkdownInlineLineContext &line,
                     QList<MkRichTextSyntaxCluster> &clusters)
{
    const QString &text = line.text();
    const QChar open = QLatin1Char('[');
    qsizetype at = text.indexOf(open);
    while (at >= 0) {
        // The inline form is tried before the reference form at each bracket. Both yield the kind
        // inlineLink, and only the marker text tells them apart.
        if (const auto link = MkMarkdownInlineCodec::matchInlineLinkMarkdown(line, at)) {
            clusters.append(MkRichTextSyntaxCluster(MkRichTextSyntaxClusterKind::inlineLink, at,
                                                    link->end,
                                                    MkRichTextSyntaxCluster::inlineLinkMarker));
            at = text.indexOf(open, link->end);
        } else if (const auto reference =
                       MkMarkdownInlineCodec::matchInlineReferenceLinkMarkdown(line, at)) {
            clusters.append(MkRichTextSyntaxCluster(MkRichTextSyntaxClusterKind::inlineLink, at,
                                                    reference->end,
                                                    MkRichTextSyntaxCluster::referenceLinkMarker));
            at = text.indexOf(open, reference->end);
        } else {
            // Moves on by one character, since a bracket nested in the failed text may start a
            // link itself.
            at = text.indexOf(open, at + 1);
        }
    }
}

// Single markers paired strictly from left to right; a marker with the same character beside it
// belongs to a longer run and breaks the pending pair.
void addDelimiterPairClusters(const MkMarkdownInlineLineContext &line, QChar marker,
                              QList<MkRichTextSyntaxCluster> &clusters)
{
    const QString &text = line.text();
    const qsizetype length = text.size();
    // Backticks and dollars are exempt from the run rule below, so two of them side by side still
    // pair with each other.
    const bool formsRuns = marker != QLatin1Char('`') && marker != QLatin1Char('$');
    RangeCursor codes(line.codeRanges());
    RangeCursor maths(line.mathRanges());
    qsizetype pending = -1;
    for (qsizetype at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at + 1)) {
        const bool inCode = codes.holding(at) != nullptr;
        const bool inMath = maths.holding(at) != nullptr;
        // A backslash escapes a marker only outside code and math. In a code range covering "`a\`"
        // the last backtick still counts, although a backslash stands before it. An escaped marker
        // is passed over and leaves the pending one waiting.
        if (!inCode && !inMath && MkMarkdownInlineCodec::isMarkdownCharacterEscaped(text, at)) {
            continue;
        }
        // Only the inside of the range is excluded, so markers of other kinds in code are text
        // while the range's own backticks still pair. The math test below works the same way for
        // dollars.
        if (marker != QLatin1Char('`') && codes.inContent(at)) {
            continue;
        }
        if (marker != QLatin1Char('$') && maths.inContent(at)) {
            continue;
        }
        // In "*a**b*" the marker at 0 is pending until the run at 2 and 3 clears it; the one at 5
        // then waits without a partner, so no cluster results.
        if (formsRuns
            && ((at > 0 && text.at(at - 1) == marker)
                || (at + 1 < length && text.at(at + 1) == marker))) {
            pending = -1;
            continue;
        }
        if (pending < 0) {
            pending = at;
            continue;
        }
        // Markers with nothing between them make no cluster, yet both are used up: "$$" adds
        // nothing, while "$a$" gives [0, 3).
        if (at > pending + 1) {
            clusters.append(MkRichTextSyntaxCluster(MkRichTextSyntaxClusterKind::delimiterPair,
                                                    pending, at + 1, singleMarker(marker)));
        }
        pending = -1;
    }
}

// Link and image destinations and reference identifiers, where "=" is text: the matches found
// walking the line from the start and going on after each one.
QList<MkMarkdownInlineRange> destinationRanges(const MkMarkdownInlineLineContext &line)
{
    QList<MkMarkdownInlineRange> ranges;
    const QString &text = line.text();
    const qsizetype length = text.size();
    qsizetype at = 0;
    while (at < length) {
        const QChar character = text.at(at);
        if (character == QLatin1Char('!')) {
            // A failed image match falls through to the single step at the end of the loop, so the
            // "[" after the "!" is still tried as a link.
            if (const auto image = MkMarkdownInlineCodec::matchInlineImageMarkdown(line, at)) {
                // The alt text is as written, so the source starts after "![", it and "](".
                ranges.append(
                    MkMarkdownInlineRange(at + 2 + image->alt.size() + 2, image->end - 1));
                at = image->end;
                continue;
            }
        } else if (character == QLatin1Char('[')) {
            if (const auto link = MkMarkdownInlineCodec::matchInlineLinkMarkdown(line, at)) {
                // Counted back from the closing parenthesis: a link that ends at 8 with a
                // destination of three characters gives [4, 7).
                ranges.append(
                    MkMarkdownInlineRange(link->end - 1 - link->destination.size(), link->end - 1));
                at = link->end;
                continue;
            }
            if (const auto reference =
                    MkMarkdownInlineCodec::matchInlineReferenceLinkMarkdown(line, at)) {
                // Works as for the link above, with the identifier's length counted back from the
                // closing bracket.
                ranges.append(MkMarkdownInlineRange(
                    reference->end - 1 - reference->identifier.size(), reference->end - 1));
                at = reference->end;
                continue;
            }
        }
        ++at;
    }
    return ranges;
}

// Whole markers of `length` cut from the left end of each run of consecutive offsets.
std::vector<qsizetype> cutRuns(const std::vector<qsizetype> &offsets, qsizetype length)
{
    std::vector<qsizetype> boundaries;
    // An upper bound, since the characters left over at the end of a run yield no marker.
    boundaries.reserve(offsets.size() / std::size_t(length));
    std::size_t runStart = 0;
    while (runStart < offsets.size()) {
        std::size_t runEnd = runStart + 1;
        while (runEnd < offsets.size() && offsets[runEnd] == offsets[runEnd - 1] + 1) {
            ++runEnd;
        }
        // Offsets 4 to 8 cut by 2 give 4 and 6, and 8 is left over. A run shorter than the marker
        // gives nothing, and markers never span two runs.
        for (std::size_t at = runStart; at + length <= runEnd; at += length) {
            boundaries.push_back(offsets[at]);
        }
        runStart = runEnd;
    }
    return boundaries;
}

// Underscores between two letters or digits never delimit, whatever their run's length.
std::vector<qsizetype> delimitingUnderscores(const std::vector<qsizetype> &offsets,
                                             const QString &text)
{
    std::vector<qsizetype> kept;
    kept.reserve(offsets.size());
    const qsizetype lastOffset = text.size() - 1;
    std::size_t runStart = 0;
    while (runStart < offsets.size()) {
        std::size_t runEnd = runStart + 1;
        while (runEnd < offsets.size() && offsets[runEnd] == offsets[runEnd - 1] + 1) {
            ++runEnd;
        }
        const qsizetype first = offsets[runStart];
        const qsizetype last = offsets[runEnd - 1];
        // A run that touches either end of the text is kept, and those two tests also keep the
        // neighbour reads in range. In "a__b" both underscores are dropped; in "_a_" both stay.
        const bool insideWord = first > 0 && last < lastOffset
            && text.at(first - 1).isLetterOrNumber() && text.at(last + 1).isLetterOrNumber();
        if (!insideWord) {
            kept.insert(kept.end(), offsets.begin() + qsizetype(runStart),
                        offsets.begin() + qsizetype(runEnd));
        }
        runStart = runEnd;
    }
    return kept;
}

} // namespace

QList<MkRichTextSyntaxCluster> buildRichTextSyntaxClusters(const QString &markdown)
{
    return buildRichTextSyntaxClusters(MkMarkdownInlineLineContext(markdown));
}

QList<MkRichTextSyntaxCluster> buildRichTextSyntaxClusters(const MkMarkdownInlineLineContext &line)
{
    // Each search finds its clusters in start order, so merging the groups sorts them all in
    // linear time per group.
    QList<MkRichTextSyntaxCluster> clusters;
    const auto byStart = [](const MkRichTextSyntaxCluster &left,
                            const MkRichTextSyntaxCluster &right) {
        return left.start() < right.start();
    };
    // Expects everything before groupStart and everything after it to be sorted by start already.
    // The merge is stable, so clusters with equal starts keep the order in which their groups were
    // added.
    const auto mergeLastGroup = [&](qsizetype groupStart) {
        std::inplace_merge(clusters.begin(), clusters.begin() + groupStart, clusters.end(),
                           byStart);
    };
    addImageClusters(line, clusters);
    // Kept as an index because appending may reallocate the list and invalidate iterators.
    qsizetype groupStart = clusters.size();
    addLinkClusters(line, clusters);
    mergeLastGroup(groupStart);
    for (const QChar marker : {QLatin1Char('`'), QLatin1Char('$'), QLatin1Char('*'),
                               QLatin1Char('_'), QLatin1Char('~')}) {
        // Must be read before the search appends, or the new group would not be merged into place.
        groupStart = clusters.size();
        addDelimiterPairClusters(line, marker, clusters);
        mergeLastGroup(groupStart);
    }
    return clusters;
}

// Makes the line context itself, for callers that have only the text.
MkRichTextClosuresByFamily
buildRichTextSyntaxClosuresByFamily(const QList<MkRichTextSyntaxPoint> &points,
                                    const QString &markdown)
{
    return buildRichTextSyntaxClosuresByFamily(points, MkMarkdownInlineLineContext(markdown));
}

// Expects the points in ascending offset order: the cursors only move forward, and the closure
// lists need ascending boundaries. The points' offsets must refer to the same text as the line.
MkRichTextClosuresByFamily
buildRichTextSyntaxClosuresByFamily(const QList<MkRichTextSyntaxPoint> &points,
                                    const MkMarkdownInlineLineContext &line)
{
    // Destinations only matter to "=", and finding them tries the link matchers along the whole
    // line, so a block without "=" skips them.
    const bool hasEquals = std::any_of(points.cbegin(), points.cend(), [](const auto &point) {
        return point.character() == QLatin1Char('=');
    });
    const QList<MkMarkdownInlineRange> destinations =
        hasEquals ? destinationRanges(line) : QList<MkMarkdownInlineRange>();

    std::vector<qsizetype> backticks, dollars, asterisks, underscores, tildes, equals, brackets,
        parentheses;
    {
        // Counting first spares a long block the copies of growing lists.
        std::size_t counts[8] = {};
        for (const MkRichTextSyntaxPoint &point : points) {
            switch (point.character().unicode()) {
            case u'`': ++counts[0]; break;
            case u'$': ++counts[1]; break;
            case u'*': ++counts[2]; break;
            case u'_': ++counts[3]; break;
            case u'~': ++counts[4]; break;
            case u'=': ++counts[5]; break;
            case u'[': case u']': ++counts[6]; break;
            case u'(': case u')': ++counts[7]; break;
            default: break;
            }
        }
        // The counts include points that are dropped below, so they are upper bounds and the lists
        // do not grow again while being filled.
        backticks.reserve(counts[0]);
        dollars.reserve(counts[1]);
        asterisks.reserve(counts[2]);
        underscores.reserve(counts[3]);
        tildes.reserve(counts[4]);
        equals.reserve(counts[5]);
        brackets.reserve(counts[6]);
        parentheses.reserve(counts[7]);
    }
    RangeCursor codes(line.codeRanges());
    RangeCursor maths(line.mathRanges());
    RangeCursor inDestination(destinations);
    for (const MkRichTextSyntaxPoint &point : points) {
        const qsizetype offset = point.offset();
        const QChar character = point.character();
        // Range delimiters are not content, so they pass this test; other characters inside code
        // are plain text and join no family.
        if (character != QLatin1Char('`') && codes.inContent(offset)) {
            continue;
        }
        if (character != QLatin1Char('$') && maths.inContent(offset)) {
            continue;
        }
        switch (character.unicode()) {
        case u'`':
            backticks.push_back(offset);
            break;
        case u'$':
            dollars.push_back(offset);
            break;
        case u'*':
            asterisks.push_back(offset);
            break;
        case u'_':
            underscores.push_back(offset);
            break;
        case u'~':
            tildes.push_back(offset);
            break;
        case u'=':
            // Uses holding instead of inContent because destination ranges already leave out the
            // surrounding punctuation; an "=" at the very start or end of a destination has to be
            // skipped too.
            if (!inDestination.holding(offset)) {
                equals.push_back(offset);
            }
            break;
        case u'[':
        case u']':
            // The packed number carries offset and direction: "[" at 5 becomes 11 and "]" at 5
            // would become 10. Ascending offsets therefore stay ascending.
            brackets.push_back(mixedPairCharacter(offset, character == QLatin1Char('[')));
            break;
        case u'(':
        case u')':
            parentheses.push_back(mixedPairCharacter(offset, character == QLatin1Char('(')));
            break;
        default:
            break;
        }
    }
    // Filtering comes before the cutting below, so all three underscore families see the same runs
    // and a dropped run reaches none of them.
    underscores = delimitingUnderscores(underscores, line.text());

    const QStringList &keys = MkRichTextClosuresByFamily::familyKeys();
    // The index has to match the list's place in the array below, because lookups go by position.
    // One run feeds each family of its character: asterisks at 0, 1 and 2 give "*" three
    // boundaries, while "**" and "***" each get one at 0. Passing by value lets the uncut lists be
    // copied and stay usable for the longer markers.
    const auto sameKind = [&](qsizetype index, std::vector<qsizetype> boundaries) {
        return MkRichTextClosureList::sameKind(keys.at(index), std::move(boundaries));
    };
    // Braced initialisers run left to right, so each list is moved only after its last use.
    return MkRichTextClosuresByFamily({
        sameKind(0, std::move(backticks)),
        sameKind(1, std::move(dollars)),
        sameKind(2, asterisks),
        sameKind(3, cutRuns(asterisks, 2)),
        sameKind(4, cutRuns(asterisks, 3)),
        sameKind(5, underscores),
        sameKind(6, cutRuns(underscores, 2)),
        sameKind(7, cutRuns(underscores, 3)),
        sameKind(8, tildes),
        sameKind(9, cutRuns(tildes, 2)),
        sameKind(10, cutRuns(equals, 2)),
        MkRichTextClosureList::mixed(MkRichTextMixedPairFamily::brackets(), brackets),
        MkRichTextClosureList::mixed(MkRichTextMixedPairFamily::parentheses(), parentheses),
    });
}
