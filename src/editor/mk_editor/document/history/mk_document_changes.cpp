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
    m_attachedNodes = std::move(nodes);
}

MkNode *MkDocumentChanges::liveAttachedNode(qsizetype index, const MkDocumentRootNode &root) const
{
    const QString &id = m_attachedNodeIds.values().at(index);
    if (m_attachedNodes && index < m_attachedNodes->nodes.size()) {
        if (MkNode *node = m_attachedNodes->nodes.at(index).get(); node && root.isLive(*node)) {
            return node;
        }
    }
    return root.nodeById(id).get();
}

bool MkDocumentChanges::isAttachedNodeId(const MkNode &node) const
{
    if (!m_attachedNodes) {
        return m_attachedNodeIds.contains(node.id());
    }
    const qsizetype *slot = m_attachedNodes->recordSlots.find(node);
    return slot && m_attachedNodes->attachedIndexOfRecord.at(*slot - 1) >= 0;
}
