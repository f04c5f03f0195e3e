#include "editor/mk_editor/document/history/mk_document_change_tracker.h"

void MkDocumentChangeTracker::recordAttachState(const QString &id, bool attached)
{
    ++m_revision;
    if (!m_firstAttachStates.contains(id)) {
        m_firstAttachStates.insert(id, attached);
    }
    if (!m_lastAttachStates.contains(id)) {
        m_attachOrder.append(id);
    }
    m_lastAttachStates.insert(id, attached);
}

void MkDocumentChangeTracker::recordAttachedNodeId(const QString &id)
{
    recordAttachState(id, true);
}

void MkDocumentChangeTracker::recordDetachedNodeId(const QString &id)
{
    recordAttachState(id, false);
}

void MkDocumentChangeTracker::recordModifiedNodeId(const QString &id)
{
    ++m_revision;
    m_modifiedNodeIds.insert(id);
}

void MkDocumentChangeTracker::recordRenderInvalidatedNodeId(const QString &id)
{
    m_renderInvalidatedNodeIds.insert(id);
}

void MkDocumentChangeTracker::recordStructurallyChangedParentId(const QString &id)
{
    ++m_revision;
    m_structurallyChangedParentIds.insert(id);
}

void MkDocumentChangeTracker::clear()
{
    m_firstAttachStates.clear();
    m_attachOrder.clear();
    m_lastAttachStates.clear();
    m_modifiedNodeIds.clear();
    m_renderInvalidatedNodeIds.clear();
    m_structurallyChangedParentIds.clear();
}

MkDocumentChanges MkDocumentChangeTracker::takeChanges()
{
    if (m_attachOrder.isEmpty() && m_structurallyChangedParentIds.isEmpty()
        && m_modifiedNodeIds.isEmpty() && m_renderInvalidatedNodeIds.isEmpty()) {
        return MkDocumentChanges::empty();
    }
    MkOrderedIdSet attached;
    MkOrderedIdSet detached;
    MkOrderedIdSet moved;
    for (const QString &id : std::as_const(m_attachOrder)) {
        const bool first = m_firstAttachStates.value(id);
        const bool last = m_lastAttachStates.value(id);
        if (first && last) {
            attached.insert(id);
        } else if (!first && !last) {
            detached.insert(id);
        } else if (!first && last) {
            moved.insert(id);
        }
        // Attached and detached again within the batch: in no set.
    }
    MkDocumentChanges changes(attached, detached, moved, m_modifiedNodeIds.minus(detached),
                              m_renderInvalidatedNodeIds.minus(detached),
                              m_structurallyChangedParentIds, !m_attachOrder.isEmpty());
    clear();
    return changes;
}
