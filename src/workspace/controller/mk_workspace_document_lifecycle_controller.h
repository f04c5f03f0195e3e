#pragma once

#include "foundation/mk_serial_chain.h"

#include <QObject>

#include <QCoroTask>

#include <array>

class MkDocumentsController;
class WorkspaceEditorSplitController;

// Keeps only the documents the user sees (the shown tab of each editor pane) active and suspends
// every other one, so hidden tabs cost no file watching; during a review every document is
// suspended. Each change of tabs queues a synchronisation; of a burst only the last one works.
class MkWorkspaceDocumentLifecycleController : public QObject
{
    Q_OBJECT

public:
    // Both controllers must outlive this one or be disposed after it.
    MkWorkspaceDocumentLifecycleController(MkDocumentsController &documents,
                                           WorkspaceEditorSplitController &split,
                                           QObject *parent = nullptr);
    ~MkWorkspaceDocumentLifecycleController() override;

    bool isSuspendedForReview() const { return m_suspendedForReview; }
    // Each completes when its synchronisation has run; a failed suspension or reactivation fails
    // only that synchronisation.
    QCoro::Task<void> suspendForReview();
    QCoro::Task<void> resumePresentedDocuments();

    // Queued synchronisations do nothing afterwards. Idempotent.
    void dispose();

private:
    void scheduleSynchronization();
    QCoro::Task<void> enqueueSynchronization();
    QCoro::Task<void> synchronize(int generation);
    bool isCurrent(int generation) const { return !m_disposed && generation == m_generation; }

    MkDocumentsController &m_documents;
    WorkspaceEditorSplitController &m_split;
    std::array<QMetaObject::Connection, 2> m_connections;
    MkSerialChain m_chain;
    bool m_suspendedForReview = false;
    bool m_disposed = false;
    int m_generation = 0;
};
