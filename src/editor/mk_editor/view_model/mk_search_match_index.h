#pragma once

#include "editor/mk_editor/view_model/mk_search_match.h"

#include <QHash>

#include <optional>

class MkDocumentRootNode;
class MkOrderedIdSet;

// The find bar's matches in one note, kept per top block with a count per section, so that the
// match at a position, the position of a match and one node's highlights are found by walking the
// root's sections and the top blocks of one section only. After an edit only the touched top
// blocks are re-scanned, and the active match is found again inside one bucket.
//
// Positions count matches in document order: sections in order, top blocks in order within a
// section, and within one top block the order in which its matches were given. A top block
// directly under the root counts under the root's own id.
class MkSearchMatchIndex
{
public:
    explicit MkSearchMatchIndex(std::shared_ptr<MkDocumentRootNode> root);

    qsizetype totalCount() const { return m_totalCount; }
    // The matches counted under a section (or under the root's id), 0 when it has none.
    qsizetype sectionCount(const QString &sectionId) const;
    const std::optional<MkSearchMatch> &activeMatch() const { return m_activeMatch; }
    // -1 exactly when there is no active match.
    qsizetype activeIndex() const { return m_activeIndex; }
    const std::optional<QString> &activeTopBlockId() const { return m_activeTopBlockId; }
    bool isReconciling() const { return m_isReconciling; }

    // A new query or a full search: the matches, in document order, replace everything, and the
    // match at `activeIndex` (clamped) becomes active.
    void replaceAll(const QList<MkSearchMatch> &matches, qsizetype activeIndex);
    void clear();
    // Clamped to the matches; without matches nothing is active. Fails with a state error when
    // counts and buckets disagree.
    void setActiveIndex(qsizetype index);

    // The highlights of one text node in bucket order; empty for a section, the root or an id
    // that names no live node.
    QList<MkSearchMatchRange> rangesForNode(const QString &nodeId) const;
    QList<MkSearchMatch> createOrderedSnapshot() const;

    // After each change set of the note, in this order: begin, removeDeletedTopBlocks,
    // replaceTopBlockMatches for every touched top block, reconcileStructure, restoreActiveMatch,
    // end. Between these steps the active match may be stale.
    void beginIncrementalReconciliation();
    void removeDeletedTopBlocks(const MkOrderedIdSet &detachedIds);
    void replaceTopBlockMatches(const MkNode::Ptr &topBlock, const QList<MkSearchMatch> &matches);
    void reconcileStructure(const MkOrderedIdSet &structurallyChangedParentIds);
    // The previous match again when it still exists, else the nearest start on the same path of
    // its top block, else the previous position clamped.
    void restoreActiveMatch(const std::optional<MkSearchMatch> &previous, qsizetype previousIndex);
    void endIncrementalReconciliation();

private:
    struct TopBlockMatches
    {
        QString sectionId;
        QList<MkSearchMatch> matches;
    };

    // The section under the root that holds the top block; none for a block directly under it.
    const MkNode *rootSectionOf(const MkNode &topBlock) const;
    QString sectionIdFor(const MkNode &topBlock) const;
    qsizetype bucketLength(const QString &topBlockId) const;
    const MkSearchMatch &matchAt(qsizetype position) const;
    // -1 when the match is not among the buckets.
    qsizetype indexOf(const MkSearchMatch &match) const;
    void removeBucket(const QString &topBlockId);
    void addToSectionCount(const QString &sectionId, qsizetype delta);
    void activate(const MkSearchMatch &match, qsizetype index);

    std::shared_ptr<MkDocumentRootNode> m_root;
    QHash<QString, TopBlockMatches> m_buckets;
    QHash<QString, qsizetype> m_sectionCounts;
    qsizetype m_totalCount = 0;
    std::optional<MkSearchMatch> m_activeMatch;
    qsizetype m_activeIndex = -1;
    std::optional<QString> m_activeTopBlockId;
    bool m_isReconciling = false;
};
