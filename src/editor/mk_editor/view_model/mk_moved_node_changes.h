#pragma once

#include "editor/mk_editor/document/history/mk_document_changes.h"
#include "editor/mk_editor/document/history/mk_ordered_id_set.h"
#include "editor/mk_editor/document/model/mk_node.h"

// A moved node whose ancestor (other than a section) moved in the same edit travels with it:
// that ancestor's subtree is rebuilt, so the node needs nothing of its own.
inline bool isMoveCoveredByMovedAncestor(const MkNode &node, const MkOrderedIdSet &movedNodeIds)
{
    for (const MkNode *ancestor = node.parent(); ancestor; ancestor = ancestor->parent()) {
        if (!ancestor->isSectionNode() && movedNodeIds.contains(ancestor->id())) {
            return true;
        }
    }
    return false;
}

// The closest ancestor of a node whose id the batch attached, or none; none for a section.
inline MkNode *attachedAncestorOf(const MkNode &node, const MkDocumentChanges &changes)
{
    return changes.closestAttachedAncestor(node);
}
