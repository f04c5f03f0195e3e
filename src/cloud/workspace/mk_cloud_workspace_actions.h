#pragma once

#include "cloud/mk_cloud_sync_status.h"
#include "cloud/mk_cloud_workspace_store.h"
#include "cloud/workspace/mk_cloud_cached_file.h"
#include "editor/note_editor/mk_note_media_insert_result.h"
#include "workspace/mk_indexed_document_location.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>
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
    static inline const QString kReminderWorkspaceUnavailable =
        QStringLiteral("The cloud workspace for this reminder is unavailable.");
    static inline const QString kNoActiveCloudWorkspace =
        QStringLiteral("No cloud workspace is active.");

    // `showMessage` is the page's one-second message.
    explicit MkCloudWorkspaceActions(std::function<void(const QString &message)> showMessage = {},
                                     QObject *parent = nullptr)
        : QObject(parent), m_showMessage(std::move(showMessage))
    {
    }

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
    // Makes the reminder's cloud workspace the active one and opens the note at the line. No
    // cloud workspace is registered yet, so it only reports that the workspace is unavailable.
    QCoro::Task<void> openTodoReminder(QString path, int lineIndex, QString workspaceId);
    // The loaded registry without the workspaces whose removal was interrupted; since none can
    // be removed yet, the registry as given.
    QCoro::Task<MkCloudWorkspaceRegistry>
    prepareLoadedCloudWorkspaceRegistry(MkCloudWorkspaceRegistry registry);
    // Ends the active cloud workspace's runtime.
    QCoro::Task<void> deactivateCloudRuntime();
    // Restores the cloud workspace's session and starts its sync without blocking the interface.
    // No cloud runtime can run yet, so the request is only announced.
    void activateWorkspaceInBackground(const MkCloudWorkspaceConfig &workspace);

    // Today's daily note of the active cloud workspace: opened, or the Markdown added to it; true
    // when that happened. No cloud workspace can be active yet, so both say so and answer false.
    QCoro::Task<bool> openTodayDailyNote();
    QCoro::Task<bool> appendToTodayDailyNote(QString markdown);

    // Adds an opened cached file to the active cloud workspace's recent documents.
    virtual QCoro::Task<void> recordRecentDocument(MkCloudCachedFile file);
    QCoro::Task<void> openRecentDocument(MkRecentDocument entry);
    QCoro::Task<void> clearRecentDocuments();

    // The sync state of the active pane's document while it is a note of the active cloud
    // workspace, else none.
    const std::optional<MkCloudDocumentSyncStatus> &activeDocumentSyncStatus() const
    {
        return m_activeDocumentSyncStatus;
    }
    void refreshActiveDocumentSyncStatus();

    // The remote paths of the open cloud notes, which the active workspace's worker keeps fresh.
    // Kept until a runtime can be active to receive them.
    void setOpenFileWorkingSet(QSet<QString> remotePaths) { m_openFileWorkingSet = std::move(remotePaths); }
    const QSet<QString> &openFileWorkingSet() const { return m_openFileWorkingSet; }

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
    void backgroundActivationRequested(const QString &workspaceId);

private:
    std::function<void(const QString &message)> m_showMessage;
    std::optional<MkCloudDocumentSyncStatus> m_activeDocumentSyncStatus;
    QSet<QString> m_openFileWorkingSet;
};
