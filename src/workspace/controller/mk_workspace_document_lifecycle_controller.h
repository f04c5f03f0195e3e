#pragma once

#include "foundation/mk_serial_chain.h"

#include <QObject>

#include <QCoroTask>

#include <array>

class MkDocumentsController;
class WorkspaceEditorSplitController;

// Keeps only the documents the user sees (the shown tab of each editor pane) active and suspends
// every other one, so hidden tabs cost no file watching; during a review every document is
// suspended while the review covers the document page. Each change of tabs queues a
// synchronisation; of a burst only the last one works.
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
    // The centre surface shows (or no longer shows) the document page. A review started while it
    // showed suspends every document all the same (the review reads and rewrites notes); once
    // the user comes back to the document page during the review, or after it finished, the
    // shown documents are active again, so they take input and save, until the review's page
    // covers them again.
    void setDocumentPageShown(bool shown);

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
    bool suspendsEveryDocument() const
    {
        return m_suspendedForReview && !m_documentPageShownDuringReview;
    }

    bool m_suspendedForReview = false;
    bool m_documentPageShown = true;
    bool m_documentPageShownDuringReview = false;
    bool m_disposed = false;
    int m_generation = 0;
};
