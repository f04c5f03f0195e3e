#pragma once

#include "cloud/mk_cloud_sync_status.h"
#include "editor/note_editor/mk_note_media_insert_result.h"
#include "workspace/mk_indexed_document_location.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

class MkDocumentPaneController;
class MkRecentDocument;
struct MkDocumentSaveAttempt;

// The cloud workspace operations of the workspace page. Until cloud workspaces can be
// registered none is ever active, so every operation completes at once without an effect, the
// active document has no sync status, and saves and media writes are left to the pane.
class MkCloudWorkspaceActions : public QObject
{
    Q_OBJECT

public:
    explicit MkCloudWorkspaceActions(QObject *parent = nullptr) : QObject(parent) {}

    QCoro::Task<void> openIndexedDocument(QString indexPath,
                                          std::optional<MkIndexedDocumentLocation> location);
    QCoro::Task<void> openIndexedDocumentInNewTab(QString indexPath);
    QCoro::Task<void> openIndexedDocumentInSplitView(QString indexPath);
    QCoro::Task<void> openIndexedDirectory(QString indexPath);
    QCoro::Task<void> showAddWorkspaceDialog();
    QCoro::Task<void> showWorkspaceSwitcher();
    QCoro::Task<void> refreshSearchIndex();
    QCoro::Task<void> rebuildSearchIndex();
    QCoro::Task<void> createFileInCurrentFolder();
    // Ends the active cloud workspace's runtime.
    QCoro::Task<void> deactivateCloudRuntime();

    QCoro::Task<void> openRecentDocument(MkRecentDocument entry);
    QCoro::Task<void> clearRecentDocuments();

    // The sync state of the active pane's document while it is a note of the active cloud
    // workspace, else none.
    const std::optional<MkCloudDocumentSyncStatus> &activeDocumentSyncStatus() const
    {
        return m_activeDocumentSyncStatus;
    }
    void refreshActiveDocumentSyncStatus();

    // None when the pane is not a tracked cloud note; else whether saving it as a new cloud
    // file succeeded.
    QCoro::Task<std::optional<bool>> saveTrackedDocumentAs(MkDocumentPaneController &pane,
                                                           MkDocumentSaveAttempt attempt);
    // Stores a medium beside a tracked note of the active cloud workspace; `handled` false for
    // any other pane, which then stores it itself.
    QCoro::Task<MkRelativeMediaWriteResult>
    writeTrackedRelativeMedia(MkDocumentPaneController &pane, QByteArray bytes, QString fileName,
                              QString mimeType);

Q_SIGNALS:
    void activeDocumentSyncStatusChanged();

private:
    std::optional<MkCloudDocumentSyncStatus> m_activeDocumentSyncStatus;
};
