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

enum class CopyFileFailureDecision;
class MkAppConfigStore;
class MkCrossProcessLeaseService;
class MkDocumentPaneController;
class MkProcessLauncher;
class MkSafeFileOperations;
class MkUrlOpener;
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

    // The split view's active pane, or none.
    std::function<MkDocumentPaneController *()> activePane;
    // Saves or drops the active pane's unsaved changes; false when the user cancelled.
    std::function<QCoro::Task<bool>(bool refreshSearchIndexAfterSave)> confirmCloseIfDirty;
    // Opens into the active tab (after the close confirmation), or into a new tab.
    std::function<QCoro::Task<void>(QString path)> openPath;
    std::function<QCoro::Task<void>(QString path)> openFileInNewTab;
    std::function<void()> showDocumentPage;
    // The search controller's write queue; not awaited.
    std::function<QCoro::Task<void>(QString path)> upsertPath;
    std::function<QCoro::Task<void>(QString path, bool recursive)> removePath;
    std::function<QCoro::Task<void>(QString path)> syncSubtree;
    // The name dialog (title, initial name, confirm label); the file-name dialog when empty.
    std::function<QCoro::Task<std::optional<QString>>(QString title, QString initialName,
                                                      QString confirmLabel)>
        promptForFileName;
    // Asks whether the named entry goes to the trash; the delete dialog when empty.
    std::function<QCoro::Task<bool>(QString name)> confirmDelete;
    // This machine's services when none; each must outlive the actions.
    const MkCrossProcessLeaseService *leases = nullptr;
    const MkSafeFileOperations *safeFiles = nullptr;
    MkUrlOpener *urlOpener = nullptr;
    MkProcessLauncher *processLauncher = nullptr;
    // The running program, started again for a new window; this executable when empty.
    std::function<QString()> executablePath;
    // The log writer's folder; the logger's when empty.
    std::function<std::optional<QString>()> logDirectoryPath;

    // False once the page is gone: a failed copy then ends without asking. Mounted when empty.
    std::function<bool()> isMounted;
    // The document session's answers to a rename or move: whether the open notes at or below
    // the path may move (their unsaved changes saved or dropped), and the notes and recent
    // files following the move afterwards. Without them nothing is asked or followed.
    std::function<QCoro::Task<bool>(QString path)> confirmLocalPathMove;
    std::function<QCoro::Task<void>(QString sourcePath, QString destinationPath)>
        reconcileLocalPathMove;
    // Copies one file's bytes over the destination (the reserved empty file included); raises
    // MkFileSystemException. A stream copy when empty.
    std::function<void(const QString &source, const QString &destination)> copyFileContents;
};

// Changes which local folder is the active workspace and fills the folder listing the folder
// panel shows; the file operations (create, rename, delete, copy, reveal) hang off it too.
class WorkspaceFileActions : public QObject
{
    Q_OBJECT

public:
    static inline const QString kConfigSaveFailed = QStringLiteral("Could not save config");
    static inline const QString kFileExists = QStringLiteral("A file already exists with that name");
    static inline const QString kEntryExists =
        QStringLiteral("A file or folder already exists with that name");
    static inline const QString kCreateFileFailed = QStringLiteral("Could not create file");
    static inline const QString kCreateFolderFailed = QStringLiteral("Could not create folder");
    static inline const QString kFileNotFound = QStringLiteral("File not found");
    static inline const QString kTrashFailed =
        QStringLiteral("Could not move to Recycle Bin or Trash");
    static inline const QString kDeleteFailed = QStringLiteral("Could not delete");
    static inline const QString kRestoreFailed = QStringLiteral("Could not restore");
    static inline const QString kRevealFailed = QStringLiteral("Could not open file location");
    static inline const QString kNewWindowFailed = QStringLiteral("Could not open new window");
    static inline const QString kLogFolderUnavailable =
        QStringLiteral("Log folder is not available");
    static inline const QString kLogFolderCreateFailed =
        QStringLiteral("Could not create log folder");
    static inline const QString kRenameFailed = QStringLiteral("Could not rename");
    static inline const QString kFolderNotFound = QStringLiteral("Folder not found");
    static inline const QString kPasteIntoItself =
        QStringLiteral("Cannot paste a folder into itself");
    static inline const QString kPasteFailed = QStringLiteral("Could not paste");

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

    // File operations. Each reports its failure as a message and leaves the listing and the
    // index as they were; changes to the disk run under cross-process path leases.
    //
    // Starts the program again with the path, which it opens in its new window.
    QCoro::Task<void> openInNewInstance(QString path);
    // Moves the temporary file of an interrupted save back onto the file it was meant for.
    QCoro::Task<void> restoreSaveTemporaryFile(QString path);
    // Asks for a new name in the same folder; open notes inside follow the rename.
    QCoro::Task<void> renamePath(QString path);
    // Asks, then moves the file or folder to the trash; the active note inside it is saved or
    // dropped first and its pane emptied.
    QCoro::Task<void> deletePath(QString path);
    // The folder clipboard: copy or cut puts an existing entry on it; a paste never overwrites,
    // it takes "<stem> copy<ext>" or "<stem> copy N<ext>" when the name is taken. A cut moves
    // (open notes follow) and empties the clipboard; a copy stays for another paste and asks
    // about each file that cannot be copied.
    void copyPath(const QString &path);
    void cutPath(const QString &path);
    QCoro::Task<void> pasteIntoDirectory(QString directory);

    // The first free name for `name` in the folder: itself, then with " copy" and " copy 2",
    // " copy 3"... before a file's last extension (a folder's name has none).
    static QString uniqueDestinationPath(const QString &directory, bool isDirectory,
                                         const QString &name);
    // "Copy finished with 1 skipped file" or "... with N skipped files".
    static QString skippedFilesMessage(int count);
    // Opens the file manager on the folder, or on a file's (or a vanished path's) folder.
    QCoro::Task<void> showInExplorer(QString path);
    // Asks for a name ("notes" becomes notes.md), creates the empty note and opens it to edit.
    QCoro::Task<void> createFile(QString directory, bool openInNewTab = false);
    QCoro::Task<void> createFolder(QString directory);
    QCoro::Task<void> openLogFolder();

    // The typed name, or it with ".md" when its last part has no extension (a leading dot
    // is none: ".env" becomes ".env.md").
    static QString sourceFileNameForCreation(const QString &name);

    // "workspace-", the microseconds in hexadecimal, "-", the FNV-1a hash of the root's UTF-16
    // code units in hexadecimal.
    static QString newWorkspaceId(const QString &normalizedRoot, const MkDateTime &now);
    static quint32 fnv1a32(const QString &text);

private:
    static QString normalizeRoot(const QString &root);
    MkWorkspaceConfig createWorkspaceConfig(const QString &normalizedRoot) const;
    std::optional<MkWorkspaceConfig> workspaceForRoot(const QString &normalizedRoot) const;
    QCoro::Task<void> setWorkspaceRootAsync(QString rootDirectory, WorkspaceSyncReason reason);
    // What creating a note or a folder asks and does.
    struct CreationRequest
    {
        QString directory;
        QString title;
        QString initialName;
        // The entry's name for the typed answer.
        std::function<QString(const QString &answer)> nameFor;
        // Under the leases: false when something is there; file-system errors raise.
        std::function<bool(const QString &path)> create;
        QString failedMessage;
        QString takenMessage;
    };
    // Asks for the name and creates the entry in the folder; its path, or none after a
    // cancelled dialog or a reported failure.
    QCoro::Task<std::optional<QString>> createEntry(CreationRequest request);
    void showMessage(const QString &message) const;
    QCoro::Task<std::optional<QString>> promptForFileName(QString title, QString initialName,
                                                          QString confirmLabel) const;
    const MkCrossProcessLeaseService &leases() const;
    // Hands an index update to the search controller without waiting for it.
    void updateIndex(std::function<QCoro::Task<void>()> update) const;
    // A folder's subtree synchronised, a file upserted; not awaited.
    void indexCreatedPath(const QString &path, bool isDirectory) const;
    // The old path removed (recursively for a folder) and, after that, the new one indexed.
    void indexMovedPath(const QString &oldPath, const QString &newPath, bool isDirectory) const;
    bool isMounted() const;

    static bool pathExists(const QString &path);
    // Something is there, a dangling link included.
    static bool entryExists(const QString &path);
    static bool isDirectory(const QString &path);
    // Create an entry that must not exist yet; false when something is there.
    static bool createEmptyFileExclusively(const QString &path);
    static bool createFolderExclusively(const QString &path);
    // Moves a file or folder to a path where nothing is; raises MkFileSystemException.
    static void moveEntry(const QString &path, const QString &destination);

    // ---- folder clipboard ----
    // One paste's copy: whether the user chose to skip every failure, how many files were
    // skipped, and the folders being walked (canonical), so a link back to one is not entered.
    struct CopyOperationState
    {
        bool skipAll = false;
        int skippedFiles = 0;
        QStringList walkedFolders;
        QString canonicalDestination;
    };
    // Raised when the user cancels a copy; what was copied stays.
    struct CopyCancelled
    {
    };
    QCoro::Task<QString> reserveCopyDestination(bool isDirectory, QString name,
                                                QString directory);
    // The cut's move to a free name; the destination.
    QCoro::Task<QString> moveToFreeName(QString path, QString directory);
    QCoro::Task<void> copyEntity(QString source, QString destination, CopyOperationState &state);
    QCoro::Task<void> copyDirectory(QString source, QString destination, CopyOperationState &state);
    QCoro::Task<void> copyFile(QString source, QString destination, CopyOperationState &state);
    QCoro::Task<CopyFileFailureDecision> promptForCopyFileFailure(QString path, QString error);
    void copyFileContents(const QString &source, const QString &destination) const;

    WorkspaceFileActionsDependencies m_dependencies;
};
