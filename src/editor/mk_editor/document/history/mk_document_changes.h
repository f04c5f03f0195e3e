#pragma once

#include "editor/mk_editor/document/history/mk_ordered_id_set.h"
#include "editor/mk_editor/document/model/mk_node_id_hash.h"

#include <memory>
#include <optional>

class MkDocumentRootNode;

// One batch of tracked changes: which nodes came into the tree, left it, were moved, modified or
// must be redrawn, and which parents changed their child lists. View models, syntax caches and
// search matches learn of edits only through these batches.
class MkDocumentChanges
{
public:
    MkDocumentChanges() = default;
    MkDocumentChanges(MkOrderedIdSet attachedNodeIds, MkOrderedIdSet detachedNodeIds,
                      MkOrderedIdSet movedNodeIds, MkOrderedIdSet modifiedNodeIds,
                      MkOrderedIdSet renderInvalidatedNodeIds,
                      MkOrderedIdSet structurallyChangedParentIds, bool isStructural);

    // The batch of a tracker that saw nothing.
    static const MkDocumentChanges &empty();

    const MkOrderedIdSet &attachedNodeIds() const { return m_attachedNodeIds; }
    const MkOrderedIdSet &detachedNodeIds() const { return m_detachedNodeIds; }
    const MkOrderedIdSet &movedNodeIds() const { return m_movedNodeIds; }
    const MkOrderedIdSet &modifiedNodeIds() const { return m_modifiedNodeIds; }
    const MkOrderedIdSet &renderInvalidatedNodeIds() const { return m_renderInvalidatedNodeIds; }
    const MkOrderedIdSet &structurallyChangedParentIds() const
    {
        return m_structurallyChangedParentIds;
    }
    bool isStructural() const { return m_isStructural; }

    // Parent ids alone do not count: a child replaced by itself leaves no trace.
    bool hasChanges() const;
    // The nodes whose views are refreshed in place: modified, then render-invalidated ones.
    MkOrderedIdSet refreshNodeIds() const;

    // What the tracker knew of the attached ids, so the passes over a large batch need no lookup
    // by id: the node each id was last attached as (in the order of attachedNodeIds()), and
    // which of the ids it saw ended attached.
    struct AttachedNodes
    {
        QList<MkNode::Ptr> nodes;
        // 1 + a record's index for every id with an attach or detach event.
        MkNodeIdHash<qsizetype> recordSlots;
        // The index in attachedNodeIds() of each record's id, or -1.
        QList<qsizetype> attachedIndexOfRecord;
        // Which of `nodes` were live when first asked, under the root of that registry state:
        // the passes over one batch ask it of every node, and the answer stands while the
        // root's registry is unchanged.
        struct Liveness
        {
            quint64 registryState = 0;
            QList<bool> live;
        };
        mutable std::optional<Liveness> liveness;
    };
    void setAttachedNodes(std::shared_ptr<const AttachedNodes> nodes);
    // The live node of the id at `index` in attachedNodeIds(), as root.nodeById would give it,
    // or none. It stays valid while the tree keeps it.
    MkNode *liveAttachedNode(qsizetype index, const MkDocumentRootNode &root) const;
    // The node the id at `index` in attachedNodeIds() was last attached as, in the tree or not;
    // none when only its id was recorded.
    const MkNode *attachedNode(qsizetype index) const;
    // Whether attachedNodeIds() holds the node's id.
    bool isAttachedNodeId(const MkNode &node) const;
    // The closest ancestor of a node whose id this batch attached, or none; none for a section.
    MkNode *closestAttachedAncestor(const MkNode &node) const;
    // The indices in attachedNodeIds() of the ids with a live node under `root` whose closest
    // attached ancestor, if any, is a section, in order. The others came in inside an attached
    // block, as most nodes of a large insertion do, and the passes that build what a batch
    // needs settle them with that block. Kept while the root's registry stays as it was.
    const QList<qsizetype> &leadingAttachedIndices(const MkDocumentRootNode &root) const;

private:
    MkOrderedIdSet m_attachedNodeIds;
    MkOrderedIdSet m_detachedNodeIds;
    MkOrderedIdSet m_movedNodeIds;
    MkOrderedIdSet m_modifiedNodeIds;
    MkOrderedIdSet m_renderInvalidatedNodeIds;
    MkOrderedIdSet m_structurallyChangedParentIds;
    bool m_isStructural = false;
    std::shared_ptr<const AttachedNodes> m_attachedNodes;
    struct LeadingIndices
    {
        const MkDocumentRootNode *root = nullptr;
        quint64 registryState = 0;
        QList<qsizetype> indices;
    };
    mutable std::shared_ptr<LeadingIndices> m_leadingIndices;
};
