/*
 * Keeps find matches in buckets by top block id, with a match count per root section and a running
 * total, so one block's matches can be replaced while the other buckets stay. The buckets are
 * hashed and carry no order: a match's index is its place in a walk over the root's children and
 * their blocks. The active match is a copy stored with its index, and bucket updates leave it
 * alone. After an incremental update, reconcileStructure has to bring the section counts in line
 * before restoreActiveMatch, which relies on them to turn a match into an index or an index into a
 * match.
 */
#include "editor/mk_editor/view_model/mk_search_match_index.h"

#include "editor/mk_editor/document/history/mk_ordered_id_set.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "foundation/mk_exceptions.h"

#include <QSet>

#include <algorithm>
#include <cstdlib>

namespace {

// Larger than any distance between two offsets of one text node.
constexpr qsizetype kNoDistance = 1'073'741'824;

// A section nested inside another does not qualify: rootSectionOf walks past it to the section
// directly under the root.
bool isRootSection(const MkNode &node)
{
    return node.isSectionNode() && node.parent() && node.parent()->asDocumentRoot();
}

} // namespace

MkSearchMatchIndex::MkSearchMatchIndex(std::shared_ptr<MkDocumentRootNode> root)
    : m_root(std::move(root))
{
}

qsizetype MkSearchMatchIndex::sectionCount(const QString &sectionId) const
{
    return m_sectionCounts.value(sectionId, 0);
}

// Matches are appended in the order given, so those of one block must come in document order; the
// blocks may come in any order, since their positions are taken from the tree.
void MkSearchMatchIndex::replaceAll(const QList<MkSearchMatch> &matches, qsizetype activeIndex)
{
    clear();
    for (const MkSearchMatch &match : matches) {
        auto bucket = m_buckets.find(match.topBlock()->id());
        if (bucket == m_buckets.end()) {
            bucket = m_buckets.insert(match.topBlock()->id(),
                                      {sectionIdFor(*match.topBlock()), {}});
        }
        bucket->matches.append(match);
        ++m_totalCount;
        addToSectionCount(bucket->sectionId, 1);
    }
    setActiveIndex(activeIndex);
}

void MkSearchMatchIndex::clear()
{
    m_buckets.clear();
    m_sectionCounts.clear();
    m_totalCount = 0;
    m_activeMatch.reset();
    m_activeIndex = -1;
    m_activeTopBlockId.reset();
}

void MkSearchMatchIndex::setActiveIndex(qsizetype index)
{
    if (m_totalCount == 0) {
        m_activeMatch.reset();
        m_activeIndex = -1;
        m_activeTopBlockId.reset();
        return;
    }
    // An index out of range lands on the nearer end: with 5 matches, 7 becomes 4 and -1 becomes 0.
    const qsizetype position = std::clamp<qsizetype>(index, 0, m_totalCount - 1);
    activate(matchAt(position), position);
}

QList<MkSearchMatchRange> MkSearchMatchIndex::rangesForNode(const QString &nodeId) const
{
    const MkNode::Ptr node = m_root->nodeById(nodeId);
    if (!node || node->asDocumentRoot() || node->isSectionNode()) {
        return {};
    }
    const auto bucket = m_buckets.constFind(node->containingTopBlock()->id());
    if (bucket == m_buckets.cend()) {
        return {};
    }
    QList<MkSearchMatchRange> ranges;
    // A bucket covers its whole top block, so a match belongs to this node only when its path
    // resolves to it; one whose path no longer leads to a text node is skipped.
    for (const MkSearchMatch &match : bucket->matches) {
        const auto resolved = match.resolveNode();
        if (resolved && resolved->id() == nodeId) {
            ranges.append({match.range(), m_activeMatch && match.isSameMatch(*m_activeMatch)});
        }
    }
    return ranges;
}

// Walks the tree in the same order as matchAt, so place n of the snapshot is the match with index
// n.
QList<MkSearchMatch> MkSearchMatchIndex::createOrderedSnapshot() const
{
    QList<MkSearchMatch> snapshot;
    snapshot.reserve(m_totalCount);
    const auto appendBucketOf = [this, &snapshot](const MkNode &topBlock) {
        const auto bucket = m_buckets.constFind(topBlock.id());
        if (bucket != m_buckets.cend()) {
            snapshot.append(bucket->matches);
        }
    };
    for (const auto &child : m_root->children()) {
        if (child->isSectionNode()) {
            for (const auto &block : child->children()) {
                appendBucketOf(*block);
            }
        } else {
            appendBucketOf(*child);
        }
    }
    return snapshot;
}

void MkSearchMatchIndex::beginIncrementalReconciliation()
{
    m_isReconciling = true;
}

void MkSearchMatchIndex::removeDeletedTopBlocks(const MkOrderedIdSet &detachedIds)
{
    // An id without a bucket or a count changes nothing. A section may come before its blocks:
    // taking their matches from a missing count gives a negative number, which addToSectionCount
    // does not store.
    for (const QString &id : detachedIds) {
        removeBucket(id);
        // A deleted section takes its count with it.
        m_sectionCounts.remove(id);
    }
}

void MkSearchMatchIndex::replaceTopBlockMatches(const MkNode::Ptr &topBlock,
                                                const QList<MkSearchMatch> &matches)
{
    // Takes the old matches off the section recorded with them, which may differ from the one the
    // block is in now.
    removeBucket(topBlock->id());
    if (matches.isEmpty()) {
        return;
    }
    const QString sectionId = sectionIdFor(*topBlock);
    m_buckets.insert(topBlock->id(), {sectionId, matches});
    m_totalCount += matches.size();
    addToSectionCount(sectionId, matches.size());
}

void MkSearchMatchIndex::reconcileStructure(const MkOrderedIdSet &structurallyChangedParentIds)
{
    for (const QString &id : structurallyChangedParentIds) {
        const MkNode::Ptr section = m_root->nodeById(id);
        if (!section || !isRootSection(*section)) {
            continue;
        }
        // Recounted from the buckets, because a block moved between sections brings its matches
        // along without passing through addToSectionCount.
        qsizetype count = 0;
        for (const auto &block : section->children()) {
            const auto bucket = m_buckets.find(block->id());
            if (bucket != m_buckets.end()) {
                // A later removeBucket subtracts from the section recorded here, so the record has
                // to follow the block.
                bucket->sectionId = id;
                count += bucket->matches.size();
            }
        }
        if (count > 0) {
            m_sectionCounts.insert(id, count);
        } else {
            m_sectionCounts.remove(id);
        }
    }
    if (structurallyChangedParentIds.contains(m_root->id())) {
        // The root's own id stays in the set because matches of blocks outside a section are
        // counted under it.
        QSet<QString> liveSectionIds{m_root->id()};
        for (const auto &child : m_root->children()) {
            if (child->isSectionNode()) {
                liveSectionIds.insert(child->id());
            }
        }
        m_sectionCounts.removeIf([&liveSectionIds](const auto &entry) {
            return !liveSectionIds.contains(entry.key());
        });
    }
}

void MkSearchMatchIndex::restoreActiveMatch(const std::optional<MkSearchMatch> &previous,
                                            qsizetype previousIndex)
{
    if (m_totalCount == 0) {
        setActiveIndex(previousIndex);
        return;
    }
    const auto bucket =
        previous ? m_buckets.constFind(previous->topBlock()->id()) : m_buckets.cend();
    if (bucket != m_buckets.cend()) {
        const MkSearchMatch *chosen = nullptr;
        for (const MkSearchMatch &match : bucket->matches) {
            if (match.isSameMatch(*previous)) {
                chosen = &match;
                break;
            }
        }
        // Without an exact match, the nearest start under the same path takes over. From a
        // previous start of 20, starts of 12 and 27 are 8 and 7 away, so 27 is chosen; at equal
        // distance the earlier one in the bucket stays.
        if (!chosen) {
            qsizetype bestDistance = kNoDistance;
            for (const MkSearchMatch &match : bucket->matches) {
                if (match.path() != previous->path()) {
                    continue;
                }
                const qsizetype distance =
                    std::abs(match.range().contentStart() - previous->range().contentStart());
                if (distance < bestDistance) {
                    bestDistance = distance;
                    chosen = &match;
                }
            }
        }
        // A bucket outside the counted order cannot be given a position; fall back to the old
        // one rather than leave an active match without an index.
        if (chosen) {
            const qsizetype position = indexOf(*chosen);
            if (position >= 0) {
                activate(*chosen, position);
                return;
            }
        }
    }
    setActiveIndex(previousIndex);
}

void MkSearchMatchIndex::endIncrementalReconciliation()
{
    m_isReconciling = false;
}

const MkNode *MkSearchMatchIndex::rootSectionOf(const MkNode &topBlock) const
{
    for (const MkNode *node = topBlock.parent(); node; node = node->parent()) {
        if (isRootSection(*node)) {
            return node;
        }
    }
    return nullptr;
}

QString MkSearchMatchIndex::sectionIdFor(const MkNode &topBlock) const
{
    const MkNode *section = rootSectionOf(topBlock);
    return section ? section->id() : m_root->id();
}

qsizetype MkSearchMatchIndex::bucketLength(const QString &topBlockId) const
{
    const auto bucket = m_buckets.constFind(topBlockId);
    return bucket == m_buckets.cend() ? 0 : bucket->matches.size();
}

// The position must lie between 0 and the total minus one. Sections are skipped whole by their
// counts: with counts of 3 and 4, position 5 passes the first section and becomes 2, the third
// match of the second. The reference points into a bucket, so it must not be kept across a change
// to the buckets.
const MkSearchMatch &MkSearchMatchIndex::matchAt(qsizetype position) const
{
    qsizetype remaining = position;
    const auto matchInBucket = [this, &remaining](const MkNode &topBlock) -> const MkSearchMatch * {
        const auto bucket = m_buckets.constFind(topBlock.id());
        if (bucket == m_buckets.cend()) {
            return nullptr;
        }
        if (remaining < bucket->matches.size()) {
            return &bucket->matches.at(remaining);
        }
        remaining -= bucket->matches.size();
        return nullptr;
    };
    for (const auto &child : m_root->children()) {
        if (!child->isSectionNode()) {
            if (const MkSearchMatch *match = matchInBucket(*child)) {
                return *match;
            }
            continue;
        }
        const qsizetype count = sectionCount(child->id());
        if (remaining >= count) {
            remaining -= count;
            continue;
        }
        for (const auto &block : child->children()) {
            if (const MkSearchMatch *match = matchInBucket(*block)) {
                return *match;
            }
        }
    }
    // Reached when the walk finds fewer matches than the position needs, for instance when a
    // bucket's block is no longer in the tree.
    throw MkStateException(QStringLiteral("Search match index is inconsistent."));
}

// The inverse of matchAt, with -1 for a match that has no position. With 3 matches in the section
// before, 2 in an earlier block of its own section and the match second in its bucket, the index
// is 3 + 2 + 1 = 6.
qsizetype MkSearchMatchIndex::indexOf(const MkSearchMatch &match) const
{
    const MkNode &topBlock = *match.topBlock();
    const auto bucket = m_buckets.constFind(topBlock.id());
    if (bucket == m_buckets.cend()) {
        return -1;
    }
    const MkNode *section = rootSectionOf(topBlock);
    // A block outside a section is itself the root child to look for.
    const QString &rootChildId = section ? section->id() : topBlock.id();
    qsizetype position = 0;
    bool found = false;
    for (const auto &child : m_root->children()) {
        if (child->id() == rootChildId) {
            found = true;
            break;
        }
        position += child->isSectionNode() ? sectionCount(child->id()) : bucketLength(child->id());
    }
    if (!found) {
        return -1;
    }
    if (section) {
        for (const auto &block : section->children()) {
            if (block->id() == topBlock.id()) {
                break;
            }
            position += bucketLength(block->id());
        }
    }
    for (qsizetype place = 0; place < bucket->matches.size(); ++place) {
        if (bucket->matches.at(place).isSameMatch(match)) {
            return position + place;
        }
    }
    return -1;
}

void MkSearchMatchIndex::removeBucket(const QString &topBlockId)
{
    const auto bucket = m_buckets.find(topBlockId);
    if (bucket == m_buckets.end()) {
        return;
    }
    // Both counts are adjusted before the erase, which ends the iterator's validity. The recorded
    // section id is used because the block may already have left the tree.
    m_totalCount -= bucket->matches.size();
    addToSectionCount(bucket->sectionId, -bucket->matches.size());
    m_buckets.erase(bucket);
}

void MkSearchMatchIndex::addToSectionCount(const QString &sectionId, qsizetype delta)
{
    // A count of zero or below is kept as no entry, which sectionCount reads as 0.
    const qsizetype count = m_sectionCounts.value(sectionId, 0) + delta;
    if (count > 0) {
        m_sectionCounts.insert(sectionId, count);
    } else {
        m_sectionCounts.remove(sectionId);
    }
}

void MkSearchMatchIndex::activate(const MkSearchMatch &match, qsizetype index)
{
    // Copy first: `match` may live in a bucket that a later call replaces.
    MkSearchMatch active = match;
    m_activeTopBlockId = active.topBlock()->id();
    m_activeMatch = std::move(active);
    m_activeIndex = index;
}
