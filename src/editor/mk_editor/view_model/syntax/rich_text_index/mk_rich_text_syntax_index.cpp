/*
 * Records where the syntax characters of one block's Markdown sit and answers lookups by offset,
 * range, character and cluster. A full build scans the text into points and clusters and passes
 * both to make(), which derives the closures, the hash and two grouped tables and stores them in
 * one shared data block. The edit methods shift the old points and clusters and go through the
 * same make(), or fall back to a full build when a backslash is involved. Lookups binary search
 * the points or the grouped tables, so ascending order must survive each step. The stored id,
 * length and hash let a caller check an index against a text before using it.
 */
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_index.h"

#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_line_context.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_block_markdown.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_grouping.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_scanner.h"

#include <QHashFunctions>

#include <algorithm>
#include <tuple>

namespace {

const QChar kBackslash = QLatin1Char('\\');

// Any fixed seed: the hash only has to agree between building and validating in one process.
constexpr size_t kMarkdownHashSeed = 0x9e3779b97f4a7c15ULL;

// A counting sort of items 0 .. count - 1 by run (-1: left out) into `values`, with
// `starts[run]` .. `starts[run + 1]` the values of each run; items keep their order within a run.
template <std::size_t Runs, typename RunOf, typename ValueOf>
void sortIntoRuns(qsizetype count, RunOf runOf, ValueOf valueOf, std::vector<qsizetype> &values,
                  std::array<qsizetype, Runs> &starts)
{
    // Counts go one slot to the right, so the prefix sums below turn each start into the number of
    // items in earlier runs. With four starts and items in runs 0, 2, 0 the counts are 0, 2, 0, 1
    // and the sums 0, 2, 2, 3: run 0 holds two values, run 1 none, run 2 one. A run number must
    // stay below Runs - 1.
    starts.fill(0);
    for (qsizetype item = 0; item < count; ++item) {
        const int run = runOf(item);
        if (run >= 0) {
            ++starts[std::size_t(run) + 1];
        }
    }
    for (std::size_t run = 1; run < Runs; ++run) {
        starts[run] += starts[run - 1];
    }
    // The last start is the total of all runs, so items left out take no room.
    values.resize(std::size_t(starts[Runs - 1]));
    // Write positions advance in a copy because `starts` must still hold the run boundaries
    // afterwards. `runOf` is asked a second time here and must give the same answers as in the
    // counting pass.
    std::array<qsizetype, Runs> next = starts;
    for (qsizetype item = 0; item < count; ++item) {
        const int run = runOf(item);
        if (run >= 0) {
            values[std::size_t(next[std::size_t(run)]++)] = valueOf(item);
        }
    }
}

bool hasBackslash(const QList<MkRichTextSyntaxPoint> &points)
{
    return std::any_of(points.cbegin(), points.cend(),
                       [](const auto &point) { return point.character() == kBackslash; });
}

} // namespace

quint64 MkRichTextSyntaxIndex::markdownHashOf(QStringView markdown)
{
    // With a narrower size_t the upper bits of the stored hash would carry no information, so such
    // a build stops here.
    static_assert(sizeof(size_t) >= sizeof(quint64), "the Markdown hash needs 64 bits");
    return quint64(qHash(markdown, kMarkdownHashSeed));
}

MkRichTextSyntaxIndex MkRichTextSyntaxIndex::build(const MkRichTextNode &node)
{
    return buildForMarkdown(node.id(), richTextBlockMarkdown(node));
}

// Depends on no earlier index, which is why the edit methods turn to it when shifted points would
// not be right.
MkRichTextSyntaxIndex MkRichTextSyntaxIndex::buildForMarkdown(const QString &nodeId,
                                                              const QString &markdown)
{
    const MkMarkdownInlineLineContext line(markdown);
    // Escapes mean nothing inside code and math spans, so every syntax character there is
    // recorded; elsewhere an escaped character is text. Backslashes are always recorded: while
    // one is in the block, edits rebuild the index instead of carrying it forward.
    const qsizetype length = markdown.size();
    // Counting first spares a long block the copies of a growing list.
    qsizetype candidates = 0;
    // The count is an upper bound: escaped characters are included here but skipped in the scan
    // below.
    for (const QChar character : markdown) {
        candidates += MkRichTextSyntaxScanner::rolesFor(character) ? 1 : 0;
    }
    QList<MkRichTextSyntaxPoint> points;
    points.reserve(candidates);
    const QList<MkMarkdownInlineRange> &protectedRanges = line.protectedRanges();
    // Offsets only grow, so this cursor never moves back and the scan passes over the ranges once.
    // That needs the protected ranges in ascending order.
    qsizetype nextRange = 0;
    for (qsizetype offset = 0; offset < length; ++offset) {
        const QChar character = markdown.at(offset);
        const MkRichTextSyntaxRoles roles = MkRichTextSyntaxScanner::rolesFor(character);
        if (!roles) {
            continue;
        }
        // Range ends are exclusive: a range from 3 to 6 covers offsets 3, 4 and 5 and is left
        // behind at 6. Several ranges may be passed at once, since the cursor moves only when a
        // syntax character is met.
        while (nextRange < protectedRanges.size()
               && protectedRanges.at(nextRange).end() <= offset) {
            ++nextRange;
        }
        const bool isProtected =
            nextRange < protectedRanges.size() && protectedRanges.at(nextRange).start() <= offset;
        // Outside protected ranges, the text \* gives a point for the backslash at 0 and none for
        // the asterisk at 1.
        if (character != kBackslash && !isProtected
            && MkMarkdownInlineCodec::isMarkdownCharacterEscaped(markdown, offset)) {
            continue;
        }
        points.append(MkRichTextSyntaxPoint(offset, character, roles));
    }
    return make(nodeId, line, std::move(points), buildRichTextSyntaxClusters(line));
}

// Full builds and shifted edits both end here, so only points and clusters are ever carried over;
// the rest is derived anew from `line` and these lists. Points must ascend by offset, and the
// clusters of one group by end, because the lookups binary search them.
MkRichTextSyntaxIndex MkRichTextSyntaxIndex::make(const QString &nodeId,
                                                  const MkMarkdownInlineLineContext &line,
                                                  QList<MkRichTextSyntaxPoint> points,
                                                  QList<MkRichTextSyntaxCluster> clusters)
{
    auto data = std::make_shared<Data>();
    data->nodeId = nodeId;
    data->markdownLength = line.length();
    data->markdownHash = markdownHashOf(line.text());
    // The closures and the backslash flag read `points`, so they must be computed before the list
    // is moved away.
    data->closures = buildRichTextSyntaxClosuresByFamily(points, line);
    data->hasBackslashPoint = hasBackslash(points);
    data->points = std::move(points);
    data->clusters = std::move(clusters);
    // Both groupings read the lists stored in `data`, so they come after the moves.
    groupPointsByCharacter(*data);
    groupClusters(*data);
    return MkRichTextSyntaxIndex(std::move(data));
}

bool MkRichTextSyntaxIndex::matches(const MkRichTextNode &node) const
{
    return matchesMarkdown(node.id(), richTextBlockMarkdown(node));
}

bool MkRichTextSyntaxIndex::matchesMarkdown(const QString &nodeId, const QString &markdown) const
{
    // The cheap comparisons come first, so the text is hashed only when id and length agree. Equal
    // hashes are taken as equal text.
    return nodeId == m_data->nodeId && markdown.size() == m_data->markdownLength
        && markdownHashOf(markdown) == m_data->markdownHash;
}

// The delta's offset refers to the indexed text, while `markdown` is the text after the insertion.
MkRichTextSyntaxIndex MkRichTextSyntaxIndex::afterInsertion(const MkRichTextEditDelta &delta,
                                                            const QString &markdown) const
{
    const QString &inserted = delta.inserted();
    // A backslash can change whether a neighbouring character counts as syntax. With none in the
    // old points or the inserted text nothing is escaped, so each point depends on its own
    // character alone and can be shifted.
    if (inserted.isEmpty() || inserted.contains(kBackslash) || m_data->hasBackslashPoint) {
        return buildForMarkdown(m_data->nodeId, markdown);
    }
    const qsizetype at = std::clamp<qsizetype>(delta.offset(), 0, m_data->markdownLength);
    const qsizetype length = inserted.size();

    const QList<MkRichTextSyntaxPoint> &oldPoints = m_data->points;
    // A point exactly at the insertion offset moves too, as the new text goes in front of it.
    // Inserting two characters at 3 turns points 1, 3, 7 into 1, 5, 9, with any new points falling
    // at 3 or 4.
    const qsizetype firstMoved = pointLowerBound(at);
    QList<MkRichTextSyntaxPoint> points;
    points.reserve(oldPoints.size() + length);
    points.append(oldPoints.mid(0, firstMoved));
    for (qsizetype index = 0; index < length; ++index) {
        if (const auto point = MkRichTextSyntaxScanner::pointFor(inserted.at(index), at + index)) {
            points.append(*point);
        }
    }
    for (qsizetype index = firstMoved; index < oldPoints.size(); ++index) {
        points.append(oldPoints.at(index).shifted(length));
    }

    QList<MkRichTextSyntaxCluster> clusters;
    clusters.reserve(m_data->clusters.size());
    for (const MkRichTextSyntaxCluster &cluster : m_data->clusters) {
        // Text inserted at either edge stays outside a cluster; only text strictly inside widens
        // it. For a cluster from 2 to 6 and three new characters, inserting at 6 leaves it alone,
        // at 4 gives 2 to 9, and at 2 gives 5 to 9.
        if (cluster.end() <= at) {
            clusters.append(cluster);
        } else if (cluster.start() < at) {
            clusters.append(cluster.withEnd(cluster.end() + length));
        } else {
            clusters.append(cluster.shift(length));
        }
    }
    return make(m_data->nodeId, MkMarkdownInlineLineContext(markdown), std::move(points),
                std::move(clusters));
}

MkRichTextSyntaxIndex MkRichTextSyntaxIndex::afterDeletion(const MkRichTextEditDelta &delta,
                                                           const QString &markdown) const
{
    const QString &deleted = delta.deleted();
    // The same condition as for insertions: removing or keeping a backslash can change what its
    // neighbours mean.
    if (deleted.isEmpty() || deleted.contains(kBackslash) || m_data->hasBackslashPoint) {
        return buildForMarkdown(m_data->nodeId, markdown);
    }
    const qsizetype start = std::clamp<qsizetype>(delta.offset(), 0, m_data->markdownLength);
    const qsizetype length = deleted.size();
    // The clamped end only selects points. Shifting by the full length below agrees with it,
    // because a deletion that reaches past the end of the text leaves no point behind it to shift.
    const qsizetype end = std::clamp<qsizetype>(start + length, start, m_data->markdownLength);

    const QList<MkRichTextSyntaxPoint> &oldPoints = m_data->points;
    // Points from `firstRemoved` up to but not including `firstKept` lie in the deleted text.
    // Deleting 3 to 5 from points 1, 3, 4, 8 drops the middle two and leaves 1 and 6.
    const qsizetype firstRemoved = pointLowerBound(start);
    const qsizetype firstKept = pointLowerBound(end);
    QList<MkRichTextSyntaxPoint> points;
    points.reserve(oldPoints.size() - (firstKept - firstRemoved));
    points.append(oldPoints.mid(0, firstRemoved));
    for (qsizetype index = firstKept; index < oldPoints.size(); ++index) {
        points.append(oldPoints.at(index).shifted(-length));
    }

    QList<MkRichTextSyntaxCluster> clusters;
    clusters.reserve(m_data->clusters.size());
    for (const MkRichTextSyntaxCluster &cluster : m_data->clusters) {
        // Clusters wholly behind the deletion shift, those wholly before it stay, and those that
        // overlap it are dropped. Deleting 4 to 6 turns a cluster from 6 to 9 into 4 to 7, keeps
        // one from 1 to 4 and drops one from 2 to 5.
        if (cluster.start() >= start + length) {
            clusters.append(cluster.shift(-length));
        } else if (cluster.end() <= start) {
            clusters.append(cluster);
        }
    }
    return make(m_data->nodeId, MkMarkdownInlineLineContext(markdown), std::move(points),
                std::move(clusters));
}

const MkRichTextClosureList &MkRichTextSyntaxIndex::closuresForFamily(QStringView key) const
{
    return m_data->closures.forFamily(key);
}

// The key is passed on unchanged, so equal keys give the same list from both methods.
const MkRichTextClosureList &MkRichTextSyntaxIndex::closuresForCharacter(QStringView key) const
{
    return closuresForFamily(key);
}

// Returns an index into the points, not an offset. For points at 2, 5 and 9, offset 5 gives 1,
// offset 6 gives 2, and offset 10 gives 3, the list size, so callers check the bound before
// reading.
qsizetype MkRichTextSyntaxIndex::pointLowerBound(qsizetype offset) const
{
    const QList<MkRichTextSyntaxPoint> &points = m_data->points;
    return std::partition_point(points.cbegin(), points.cend(),
                                [offset](const auto &point) { return point.offset() < offset; })
        - points.cbegin();
}

bool MkRichTextSyntaxIndex::hasSyntaxPointAt(qsizetype offset) const
{
    const qsizetype found = pointLowerBound(offset);
    return found < m_data->points.size() && m_data->points.at(found).offset() == offset;
}

// Tests the points from `from` up to but not including `to`, and stops at the first hit. A
// reversed range is clamped to an empty one and gives false.
template <typename Test>
bool MkRichTextSyntaxIndex::anyPointInRange(qsizetype from, qsizetype to, Test test) const
{
    from = std::clamp<qsizetype>(from, 0, m_data->markdownLength);
    to = std::clamp<qsizetype>(to, from, m_data->markdownLength);
    const QList<MkRichTextSyntaxPoint> &points = m_data->points;
    for (qsizetype index = pointLowerBound(from);
         index < points.size() && points.at(index).offset() < to; ++index) {
        if (test(points.at(index))) {
            return true;
        }
    }
    return false;
}

bool MkRichTextSyntaxIndex::hasCharacterInRange(QChar character, qsizetype from,
                                                qsizetype to) const
{
    // Tracked characters have their own sorted run and need no walk over the other points in the
    // range.
    if (trackedCharacterSlot(character) >= 0) {
        return firstCharacterOffsetInRange(character, from, to).has_value();
    }
    return anyPointInRange(from, to, [character](const MkRichTextSyntaxPoint &point) {
        return point.character() == character;
    });
}

bool MkRichTextSyntaxIndex::hasRoleInRange(MkRichTextSyntaxRole role, qsizetype from,
                                           qsizetype to) const
{
    return anyPointInRange(
        from, to, [role](const MkRichTextSyntaxPoint &point) { return point.hasRole(role); });
}

// A slot is the number of a character's run in the grouped offsets, so building and lookup must
// use the same mapping. The order of the first five matters as well, because clusterGroupOf()
// reuses those numbers.
int MkRichTextSyntaxIndex::trackedCharacterSlot(QChar character)
{
    switch (character.unicode()) {
    case u'`': return 0;
    case u'$': return 1;
    case u'*': return 2;
    case u'_': return 3;
    case u'~': return 4;
    case u'=': return 5;
    case u'!': return 6;
    case u'\\': return 7;
    case u'[': return 8;
    case u']': return 9;
    case u'(': return 10;
    case u')': return 11;
    default: return -1;
    }
}

// Groups number the runs of the cluster table, which is separate from the character table, so 5
// and 6 do not clash with the slots of = and !. The marker matters only for delimiter pairs.
int MkRichTextSyntaxIndex::clusterGroupOf(MkRichTextSyntaxClusterKind kind, QStringView marker)
{
    switch (kind) {
    case MkRichTextSyntaxClusterKind::inlineLink:
        return 5;
    case MkRichTextSyntaxClusterKind::inlineImage:
        return 6;
    case MkRichTextSyntaxClusterKind::delimiterPair:
        break;
    }
    // The delimiter markers are the first five tracked characters.
    if (marker.size() != 1) {
        return -1;
    }
    const int slot = trackedCharacterSlot(marker.front());
    // Slots from 5 up are refused because those numbers mean links and images here: a pair marked
    // = has slot 5 and gets -1. Such a cluster stays in the list but firstClusterHolding() cannot
    // find it.
    return slot >= 0 && slot < 5 ? slot : -1;
}

// Points ascend and the sort keeps their order, so the offsets within each run ascend too, as the
// range lookup requires.
void MkRichTextSyntaxIndex::groupPointsByCharacter(Data &data)
{
    const QList<MkRichTextSyntaxPoint> &points = data.points;
    sortIntoRuns(
        points.size(), [&](qsizetype index) { return trackedCharacterSlot(points.at(index).character()); },
        [&](qsizetype index) { return points.at(index).offset(); }, data.characterOffsets,
        data.characterRunStarts);
}

void MkRichTextSyntaxIndex::groupClusters(Data &data)
{
    // The sort asks for each item's group twice, so the groups are worked out once beforehand.
    std::vector<int> groups;
    groups.reserve(std::size_t(data.clusters.size()));
    for (const MkRichTextSyntaxCluster &cluster : data.clusters) {
        groups.push_back(clusterGroupOf(cluster.kind(), cluster.marker()));
    }
    // The runs hold positions in the cluster list rather than copies, so that list must not be
    // reordered after this.
    sortIntoRuns(
        data.clusters.size(), [&](qsizetype index) { return groups[std::size_t(index)]; },
        [](qsizetype index) { return index; }, data.clusterPositions, data.clusterRunStarts);
}

// Gives begin and end pointers into the shared data; they are equal when the character does not
// occur. The slot must not be negative.
std::pair<const qsizetype *, const qsizetype *> MkRichTextSyntaxIndex::characterRun(int slot) const
{
    const qsizetype *offsets = m_data->characterOffsets.data();
    return {offsets + m_data->characterRunStarts[slot],
            offsets + m_data->characterRunStarts[slot + 1]};
}

// For a text of length 10, the range -2 to 40 becomes 0 to 10, and the reversed range 8 to 3
// becomes the empty range 8 to 8.
std::pair<qsizetype, qsizetype> MkRichTextSyntaxIndex::clampedRange(qsizetype from,
                                                                    qsizetype to) const
{
    from = std::clamp<qsizetype>(from, 0, m_data->markdownLength);
    to = std::clamp<qsizetype>(to, from, m_data->markdownLength);
    return {from, to};
}

// An escaped character has no point, so it is reported as absent even though the text holds it at
// that offset.
bool MkRichTextSyntaxIndex::hasCharacterAt(QChar character, qsizetype offset) const
{
    const qsizetype found = pointLowerBound(offset);
    return found < m_data->points.size() && m_data->points.at(found).offset() == offset
        && m_data->points.at(found).character() == character;
}

// The span refers either to the shared data or to `gathered`, so the caller must keep both alive
// and unchanged while using it. `gathered` must come in empty, since matches are appended and the
// whole vector is returned.
std::span<const qsizetype>
MkRichTextSyntaxIndex::characterOffsetsInRange(QChar character, qsizetype from, qsizetype to,
                                               std::vector<qsizetype> &gathered) const
{
    std::tie(from, to) = clampedRange(from, to);
    const int slot = trackedCharacterSlot(character);
    if (slot < 0) {
        const QList<MkRichTextSyntaxPoint> &points = m_data->points;
        for (qsizetype index = pointLowerBound(from);
             index < points.size() && points.at(index).offset() < to; ++index) {
            if (points.at(index).character() == character) {
                gathered.push_back(points.at(index).offset());
            }
        }
        return gathered;
    }
    const auto [begin, end] = characterRun(slot);
    const qsizetype *first = std::lower_bound(begin, end, from);
    // The clamped `to` is never below `from`, so the second search can start where the first one
    // ended. Both find the first offset not below their bound, which leaves `to` itself out.
    return std::span<const qsizetype>(first, std::lower_bound(first, end, to));
}

std::optional<qsizetype> MkRichTextSyntaxIndex::firstCharacterOffsetInRange(QChar character,
                                                                            qsizetype from,
                                                                            qsizetype to) const
{
    std::vector<qsizetype> gathered;
    const std::span<const qsizetype> offsets =
        characterOffsetsInRange(character, from, to, gathered);
    // The value is copied out here, before the local vector the span may refer to goes away.
    return offsets.empty() ? std::nullopt : std::optional(offsets.front());
}

std::optional<qsizetype> MkRichTextSyntaxIndex::lastCharacterOffsetInRange(QChar character,
                                                                           qsizetype from,
                                                                           qsizetype to) const
{
    std::vector<qsizetype> gathered;
    const std::span<const qsizetype> offsets =
        characterOffsetsInRange(character, from, to, gathered);
    return offsets.empty() ? std::nullopt : std::optional(offsets.back());
}

qsizetype MkRichTextSyntaxIndex::characterCountInRange(QChar character, qsizetype from,
                                                       qsizetype to) const
{
    std::vector<qsizetype> gathered;
    // For a tracked character the count is the distance between two binary search results, with no
    // walk over the matches.
    return qsizetype(characterOffsetsInRange(character, from, to, gathered).size());
}

// A cluster's start always counts as inside, its end only with `endInclusive`: a cluster from 2 to
// 6 holds offset 6 only then. Gives nothing for a marker that has no group.
std::optional<MkRichTextSyntaxCluster>
MkRichTextSyntaxIndex::firstClusterHolding(MkRichTextSyntaxClusterKind kind, QStringView marker,
                                           qsizetype offset, bool endInclusive) const
{
    const int group = clusterGroupOf(kind, marker);
    if (group < 0) {
        return std::nullopt;
    }
    const qsizetype *positions = m_data->clusterPositions.data();
    const qsizetype *begin = positions + m_data->clusterRunStarts[group];
    const qsizetype *end = positions + m_data->clusterRunStarts[group + 1];
    const QList<MkRichTextSyntaxCluster> &clusters = m_data->clusters;
    // The run's ends ascend, so the first cluster that reaches the offset is the only one that
    // can hold it.
    const qsizetype *found = std::partition_point(begin, end, [&](qsizetype position) {
        const qsizetype clusterEnd = clusters.at(position).end();
        return endInclusive ? clusterEnd < offset : clusterEnd <= offset;
    });
    // The search looks at ends only, so an offset in a gap finds the next cluster. With clusters
    // from 2 to 6 and 9 to 12, offset 7 finds the second, whose start at 9 rules it out.
    if (found != end && clusters.at(*found).start() <= offset) {
        return clusters.at(*found);
    }
    return std::nullopt;
}
