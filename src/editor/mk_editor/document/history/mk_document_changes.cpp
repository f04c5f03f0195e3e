#include "editor/mk_editor/document/history/mk_document_changes.h"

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
