#pragma once

#include "editor/mk_editor/document/history/mk_ordered_id_set.h"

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

private:
    MkOrderedIdSet m_attachedNodeIds;
    MkOrderedIdSet m_detachedNodeIds;
    MkOrderedIdSet m_movedNodeIds;
    MkOrderedIdSet m_modifiedNodeIds;
    MkOrderedIdSet m_renderInvalidatedNodeIds;
    MkOrderedIdSet m_structurallyChangedParentIds;
    bool m_isStructural = false;
};
