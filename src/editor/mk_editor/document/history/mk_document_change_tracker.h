#pragma once

#include "editor/mk_editor/document/history/mk_document_changes.h"

#include <QHash>

// Collects, per root, the node ids touched since the last batch was taken. For attach and detach
// events it keeps the first and the latest state of each id, so a node taken out and put back in
// one batch comes out as moved.
class MkDocumentChangeTracker
{
public:
    void recordAttachedNodeId(const QString &id);
    void recordDetachedNodeId(const QString &id);
    void recordModifiedNodeId(const QString &id);
    void recordRenderInvalidatedNodeId(const QString &id);
    void recordStructurallyChangedParentId(const QString &id);

    void clear();
    // Counts the attach, detach, modification and structural records ever made, also across
    // batches: what is derived from the tree stays valid while it does not move.
    quint64 revision() const { return m_revision; }
    // Hands over the batch and starts a new one.
    MkDocumentChanges takeChanges();

private:
    void recordAttachState(const QString &id, bool attached);

    QHash<QString, bool> m_firstAttachStates;
    // The ids in the order of their first event, with the latest state of each.
    QList<QString> m_attachOrder;
    QHash<QString, bool> m_lastAttachStates;
    MkOrderedIdSet m_modifiedNodeIds;
    MkOrderedIdSet m_renderInvalidatedNodeIds;
    MkOrderedIdSet m_structurallyChangedParentIds;
    quint64 m_revision = 0;
};
