#pragma once

#include "config/mk_workspace_config.h"
#include "foundation/mk_time.h"
#include "search/sync/mk_workspace_sync_policy.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class MkAppConfigStore;
class MkWorkspaceViewModel;
class QWidget;

// What the file actions are handed by the composition root. The objects must outlive them; an
// empty callback does nothing (an empty folder picker is dismissed).
struct WorkspaceFileActionsDependencies
{
    // The page, for dialogs and the catalogue's texts.
    std::function<QWidget *()> context;
    MkWorkspaceViewModel *viewModel = nullptr;
    MkAppConfigStore *configStore = nullptr;
    // Clears the cloud registry's active workspace and ends the running cloud runtime.
    std::function<QCoro::Task<void>()> leaveCloudWorkspace;
    // Closes every document, asking about unsaved changes; false when the user cancelled.
    std::function<QCoro::Task<bool>()> closeAllDocumentsForWorkspaceSwitch;
    // The search controller's index operations.
    std::function<QCoro::Task<void>(bool syncOnOpen)> openActiveWorkspaceIndex;
    std::function<QCoro::Task<void>(QString root, WorkspaceSyncReason reason)> syncRoot;
    // The platform's folder picker with a title; none when dismissed.
    std::function<QCoro::Task<std::optional<QString>>(QString title)> chooseFolder;
    std::function<void(const QString &message)> showMessage;
    // Names new workspaces; the system clock when none. Must outlive the actions.
    const MkClock *clock = nullptr;
};

// Changes which local folder is the active workspace and fills the folder listing the folder
// panel shows; the file operations (create, rename, delete, copy, reveal) hang off it too.
class WorkspaceFileActions : public QObject
{
    Q_OBJECT

public:
    static inline const QString kConfigSaveFailed = QStringLiteral("Could not save config");

    explicit WorkspaceFileActions(WorkspaceFileActionsDependencies dependencies,
                                  QObject *parent = nullptr);

    // One folder level into the view model: folders first, then by full path (code units, so
    // "B" before "a"); a missing or unreadable folder lists empty.
    void updateFileEntries(const QString &directory);
    // Lists the current folder again when it still exists.
    void refreshAfterFileChange();
    // Start-up: lists the root and synchronises its index; returns at once.
    void setWorkspaceRoot(const QString &rootDirectory);
    // Makes a folder the active local workspace, closing the documents of the previous one.
    QCoro::Task<void> switchToWorkspaceRoot(QString rootDirectory);
    // Asks for a folder and switches to it.
    QCoro::Task<void> addWorkspace();

    // The file operations, which do nothing yet.
    QCoro::Task<void> openInNewInstance(QString path);
    QCoro::Task<void> restoreSaveTemporaryFile(QString path);
    QCoro::Task<void> renamePath(QString path);
    QCoro::Task<void> deletePath(QString path);
    void copyPath(const QString &path);
    void cutPath(const QString &path);
    QCoro::Task<void> pasteIntoDirectory(QString directory);
    QCoro::Task<void> showInExplorer(QString path);
    QCoro::Task<void> createFile(QString directory, bool openInNewTab = false);
    QCoro::Task<void> createFolder(QString directory);
    QCoro::Task<void> openLogFolder();

    // "workspace-", the microseconds in hexadecimal, "-", the FNV-1a hash of the root's UTF-16
    // code units in hexadecimal.
    static QString newWorkspaceId(const QString &normalizedRoot, const MkDateTime &now);
    static quint32 fnv1a32(const QString &text);

private:
    static QString normalizeRoot(const QString &root);
    MkWorkspaceConfig createWorkspaceConfig(const QString &normalizedRoot) const;
    std::optional<MkWorkspaceConfig> workspaceForRoot(const QString &normalizedRoot) const;
    QCoro::Task<void> setWorkspaceRootAsync(QString rootDirectory, WorkspaceSyncReason reason);

    WorkspaceFileActionsDependencies m_dependencies;
};
