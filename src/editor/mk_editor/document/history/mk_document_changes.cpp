/*
 * Answers questions about one finished batch: whether anything changed, which nodes to refresh,
 * and which attached ids still have a live node. When the tracker has handed over its nodes and
 * slots, these answer without a lookup by id; otherwise the id sets and the root do. Two answers
 * are cached against the root's registry state, so passes over a large batch do not repeat the
 * work.
 */
#include "editor/mk_editor/document/history/mk_document_changes.h"

#include "editor/mk_editor/document/model/mk_document_root_node.h"

MkDocumentChanges::MkDocumentChanges(MkOrderedIdSet attachedNodeIds,
                                     MkOrderedIdSet detachedNodeIds, MkOrderedIdSet movedNodeIds,
                                     MkOrderedIdSet modifiedNodeIds,
                                     MkOrderedIdSet renderInvalidatedNodeIds,
                                     MkOrderedIdSet structurallyChangedParentIds,
                                     bool isStructural)
    : m_attachedNodeIds(std::move(attachedNodeIds)),
      m_detachedNodeIds(std::move(detachedNodeIds)), m_movedNodeIds(std::move(movedNodeIds)),
      m_modifiedNodeIds(std::move(modifiedNodeIds)),
      m_renderInvalidatedNodeIds(std::move(renderInvalidatedNodeIds)),
      m_structurallyChangedParentIds(std::move(structurallyChangedParentIds)),
      m_isStructural(isStructural)
{
}

const MkDocumentChanges &MkDocumentChanges::empty()
{
    static const MkDocumentChanges none;
    return none;
}

bool MkDocumentChanges::hasChanges() const
{
    // The structural flag counts by itself: a node attached and detached within one batch is in no
    // set, yet the batch is not empty.
    return m_isStructural || !m_attachedNodeIds.isEmpty() || !m_detachedNodeIds.isEmpty()
        || !m_movedNodeIds.isEmpty() || !m_modifiedNodeIds.isEmpty()
        || !m_renderInvalidatedNodeIds.isEmpty();
}

MkOrderedIdSet MkDocumentChanges::refreshNodeIds() const
{
    MkOrderedIdSet result = m_modifiedNodeIds;
    for (const QString &id : m_renderInvalidatedNodeIds) {
        result.insert(id);
    }
    return result;
}

void MkDocumentChanges::setAttachedNodes(std::shared_ptr<const AttachedNodes> nodes)
{
    // The node list must follow the order of the attached ids, because one index is used for both.
    m_attachedNodes = std::move(nodes);
}

// The index must lie within the attached ids, as the lookup by id at the end does not check it.
MkNode *MkDocumentChanges::liveAttachedNode(qsizetype index, const MkDocumentRootNode &root) const
{
    if (m_attachedNodes && index < m_attachedNodes->nodes.size()) {
        if (MkNode *node = m_attachedNodes->nodes.at(index).get()) {
            std::optional<AttachedNodes::Liveness> &liveness = m_attachedNodes->liveness;
            // The first question settles liveness for the whole list. The result is not rebuilt
            // later: once the registry state differs, the root is asked about each node
            // separately.
            if (!liveness) {
                liveness = AttachedNodes::Liveness{root.registryState(), {}};
                liveness->live.reserve(m_attachedNodes->nodes.size());
                for (const MkNode::Ptr &each : m_attachedNodes->nodes) {
                    liveness->live.append(each && root.isLive(*each));
                }
            }
            const bool live = liveness->registryState == root.registryState()
                ? liveness->live.at(index)
                : root.isLive(*node);
            if (live) {
                return node;
            }
        }
    }
    // Reached when no node was kept or the kept one is no longer live; another node may by now
    // stand under the same id.
    return root.nodeById(m_attachedNodeIds.values().at(index)).get();
}

const MkNode *MkDocumentChanges::attachedNode(qsizetype index) const
{
    return m_attachedNodes && index < m_attachedNodes->nodes.size()
        ? m_attachedNodes->nodes.at(index).get()
        : nullptr;
}

bool MkDocumentChanges::isAttachedNodeId(const MkNode &node) const
{
    if (!m_attachedNodes) {
        return m_attachedNodeIds.contains(node.id());
    }
    // A missing slot means the batch saw no attach or detach of this id. An index of -1 means it
    // did, but the id ended detached, moved or in no set.
    const qsizetype *slot = m_attachedNodes->recordSlots.find(node);
    return slot && m_attachedNodes->attachedIndexOfRecord.at(*slot - 1) >= 0;
}

MkNode *MkDocumentChanges::closestAttachedAncestor(const MkNode &node) const
{
    if (node.isSectionNode()) {
        return nullptr;
    }
    // The walk starts at the parent, so an attached node is not reported as its own ancestor.
    for (MkNode *ancestor = node.parent(); ancestor; ancestor = ancestor->parent()) {
        if (isAttachedNodeId(*ancestor)) {
            return ancestor;
        }
    }
    return nullptr;
}

// For an attached section, a paragraph in it and a text run in that paragraph, at indices 0, 1 and
// 2, the result is 0 and 1: the run's closest attached ancestor is the paragraph, which is no
// section. The reference points into the cache, so do not hold it across a call with another root
// or registry state.
const QList<qsizetype> &
MkDocumentChanges::leadingAttachedIndices(const MkDocumentRootNode &root) const
{
    const quint64 state = root.registryState();
    if (m_leadingIndices && m_leadingIndices->root == &root
        && m_leadingIndices->registryState == state) {
        return m_leadingIndices->indices;
    }
    auto leading = std::make_shared<LeadingIndices>(LeadingIndices{&root, state, {}});
    for (qsizetype index = 0; index < m_attachedNodeIds.size(); ++index) {
        const MkNode *node = liveAttachedNode(index, root);
        if (!node) {
            continue;
        }
        const MkNode *ancestor = closestAttachedAncestor(*node);
        if (!ancestor || ancestor->isSectionNode()) {
            leading->indices.append(index);
        }
    }
    m_leadingIndices = std::move(leading);
    return m_leadingIndices->indices;
}
