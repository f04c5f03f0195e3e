/*
 * Answers the page's cloud workspace requests without touching any workspace. The navigation,
 * index and recent document coroutines finish without awaiting anything, while the reminder and
 * daily note requests also show a message if a message function was given. Background activation
 * and the document sync status reach listeners through signals instead.
 */
#include "cloud/workspace/mk_cloud_workspace_actions.h"

#include "editor/note_editor/pane/mk_document_save_attempt.h"
#include "workspace/mk_recent_document.h"

QCoro::Task<void>
MkCloudWorkspaceActions::openIndexedDocument(QString, std::optional<MkIndexedDocumentLocation>)
{
    co_return;
}

QCoro::Task<void> MkCloudWorkspaceActions::openIndexedDocumentInNewTab(QString)
{
    co_return;
}

QCoro::Task<void> MkCloudWorkspaceActions::openIndexedDocumentInSplitView(QString)
{
    co_return;
}

QCoro::Task<void> MkCloudWorkspaceActions::openIndexedDirectory(QString)
{
    co_return;
}

// The message function may be empty, as the constructor's default is, and calling an empty
// std::function throws; hence the test before each message in this file.
QCoro::Task<void> MkCloudWorkspaceActions::openTodoReminder(QString path, int lineIndex,
                                                           QString workspaceId)
{
    Q_UNUSED(path);
    Q_UNUSED(lineIndex);
    Q_UNUSED(workspaceId);
    if (m_showMessage) {
        m_showMessage(kReminderWorkspaceUnavailable);
    }
    co_return;
}

QCoro::Task<void> MkCloudWorkspaceActions::showAddWorkspaceDialog()
{
    co_return;
}

QCoro::Task<void> MkCloudWorkspaceActions::showWorkspaceSwitcher()
{
    co_return;
}

QCoro::Task<void> MkCloudWorkspaceActions::refreshSearchIndex()
{
    co_return;
}

QCoro::Task<void> MkCloudWorkspaceActions::rebuildSearchIndex()
{
    co_return;
}

QCoro::Task<void> MkCloudWorkspaceActions::createFileInCurrentFolder()
{
    co_return;
}

QCoro::Task<void> MkCloudWorkspaceActions::deactivateCloudRuntime()
{
    co_return;
}

// Listeners get just the id and must look the configuration up themselves.
void MkCloudWorkspaceActions::activateWorkspaceInBackground(const MkCloudWorkspaceConfig &workspace)
{
    Q_EMIT backgroundActivationRequested(workspace.id());
}

// False tells the caller that no note was opened, and the message has already given the reason.
QCoro::Task<bool> MkCloudWorkspaceActions::openTodayDailyNote()
{
    if (m_showMessage) {
        m_showMessage(kNoActiveCloudWorkspace);
    }
    co_return false;
}

QCoro::Task<bool> MkCloudWorkspaceActions::appendToTodayDailyNote(QString)
{
    if (m_showMessage) {
        m_showMessage(kNoActiveCloudWorkspace);
    }
    co_return false;
}

QCoro::Task<void> MkCloudWorkspaceActions::recordRecentDocument(MkCloudCachedFile)
{
    co_return;
}

QCoro::Task<MkCloudWorkspaceRegistry>
MkCloudWorkspaceActions::prepareLoadedCloudWorkspaceRegistry(MkCloudWorkspaceRegistry registry)
{
    co_return registry;
}

QCoro::Task<void> MkCloudWorkspaceActions::openRecentDocument(MkRecentDocument)
{
    co_return;
}

QCoro::Task<void> MkCloudWorkspaceActions::clearRecentDocuments()
{
    co_return;
}

// The status is cleared before the signal, so a listener that reads it back sees none. With no
// status set there is no signal, so repeated calls stay silent.
void MkCloudWorkspaceActions::refreshActiveDocumentSyncStatus()
{
    if (m_activeDocumentSyncStatus) {
        m_activeDocumentSyncStatus.reset();
        Q_EMIT activeDocumentSyncStatusChanged();
    }
}

// None differs from false: it means that the pane is not handled here, whereas false would report
// a failed save.
QCoro::Task<std::optional<bool>>
MkCloudWorkspaceActions::saveTrackedDocumentAs(MkDocumentPaneController &, MkDocumentSaveAttempt)
{
    co_return std::nullopt;
}

// The bytes are dropped and a default result goes back; the pane is not touched.
QCoro::Task<MkRelativeMediaWriteResult>
MkCloudWorkspaceActions::writeTrackedRelativeMedia(MkDocumentPaneController &, QByteArray,
                                                   QString, QString)
{
    co_return MkRelativeMediaWriteResult{};
}
