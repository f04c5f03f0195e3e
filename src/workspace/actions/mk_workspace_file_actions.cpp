/*
 * Lists a workspace folder for the file panel, switches between local workspaces and carries out
 * the panel's file operations. A switch closes the documents, updates the view model, stores the
 * choice and then lists, indexes and synchronises the new root. Creating, renaming and deleting
 * ask the user, work under path leases, list the current folder again and start the index update
 * without waiting for it. This object may be destroyed during an await, so a QPointer to it is
 * tested before members are used again.
 */
#include "workspace/actions/mk_workspace_file_actions.h"

#include "config/mk_app_config_store.h"
#include "coordination/mk_cross_process_lease_service.h"
#include "editor/doc_type/mk_doc_types.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"
#include "foundation/mk_text.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_logger.h"
#include "logging/mk_detached_task.h"
#include "platform/process_launcher/mk_process_launcher.h"
#include "platform/url_opener/mk_url_opener.h"
#include "ui/controls/mk_file_name_dialog.h"
#include "workspace/helpers/mk_delete_confirmation_dialog.h"
#include "workspace/controller/mk_workspace_search_refresh.h"
#include "ui/mk_view_context.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/mk_workspace_file_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The stored workspace list after an activation and the entry that was activated.
using StoredActivation = std::pair<QList<MkWorkspaceConfig>, MkWorkspaceConfig>;

// Records `candidate` as the last active workspace in the stored configuration; an entry stored
// for the same folder meanwhile wins over it. Built outside the coroutine that awaits it: GCC 12
// miscompiles lambdas inside co_await expressions.
std::function<MkAppConfig(const MkAppConfig &)>
activationUpdate(MkWorkspaceConfig candidate, std::shared_ptr<std::optional<StoredActivation>> stored)
{
    // Works on the configuration that the store hands in, not on the view model's list, so entries
    // added there meanwhile are kept. The result travels back through `stored`, which the closure
    // and the awaiting caller own together.
    return [candidate = std::move(candidate), stored = std::move(stored)](const MkAppConfig &config) {
        const MkPathRules &rules = MkPathRules::host();
        QList<MkWorkspaceConfig> workspaces = config.localWorkspaces();
        std::optional<MkWorkspaceConfig> match;
        for (const MkWorkspaceConfig &workspace : workspaces) {
            // The stored root is made absolute before the comparison, so a differently written
            // path to the same folder still matches.
            if (rules.equals(rules.absolute(workspace.rootDirectory()), candidate.rootDirectory())) {
                match = workspace;
                break;
            }
        }
        // If /w is already stored under id A and the candidate for /w has id B, the list stays as
        // it is and A becomes the active id; B is dropped.
        if (!match) {
            workspaces.append(candidate);
            match = candidate;
        }
        *stored = std::make_pair(workspaces, *match);
        MkAppConfig::Changes changes;
        changes.localWorkspaces = workspaces;
        // The id comes from the match, so it always names an entry of the list written beside it.
        changes.lastActiveLocalWorkspaceId = std::optional<QString>(match->id());
        changes.startupWorkspaceKind = MkStartupWorkspaceKind::local;
        return config.copyWith(changes);
    };
}

} // namespace

WorkspaceFileActions::WorkspaceFileActions(WorkspaceFileActionsDependencies dependencies,
                                           QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
    // These two are dereferenced without a check throughout; the other dependencies are optional
    // and are tested or replaced by a default where they are used.
    if (!m_dependencies.viewModel || !m_dependencies.configStore) {
        throw MkArgumentException(
            QStringLiteral("The file actions need the view model and the configuration store."));
    }
}

// ---- listing ----

void WorkspaceFileActions::updateFileEntries(const QString &directory)
{
    // Reads the folder in one pass into `children` and a sort key for each child, sorts only the
    // small keys, and then builds the entries in key order. The list in the view model is replaced
    // as a whole.
    MkWorkspaceViewModel &viewModel = *m_dependencies.viewModel;
    const QDir folder(directory);
    // The empty path needs its own test because QDir takes it for the current directory. The panel
    // is given an empty list instead of keeping the files of the previous folder.
    if (directory.isEmpty() || !folder.exists()) {
        viewModel.setFiles(directory, {});
        return;
    }
    // Dot files and the reserved folder are listed too; the panel decides what it hides.
    // Every path is the folder's path, "/" and the file name, so the file names order the paths.
    // They are sorted as keys into one buffer of all names: a large folder's strings lie all
    // over the heap, and comparing them there costs a cache miss each.
    struct Child
    {
        QString path;
        qsizetype fileNameStart;
        bool isFolder;
    };
    struct SortKey
    {
        // A position in `fileNames` rather than a pointer, because that buffer may move while
        // names are still being appended. `child` is likewise an index into `children`.
        qsizetype offset;
        qsizetype length;
        qsizetype child;
        bool isFolder;
    };
    std::vector<Child> children;
    std::vector<SortKey> keys;
    QString fileNames;
    QDirIterator iterator(directory, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                         | QDir::System);
    while (iterator.hasNext()) {
        iterator.next();
        // Links are followed; anything neither folder nor file (a broken link) is skipped.
        const QFileInfo child = iterator.fileInfo();
        const bool isFolder = child.isDir();
        if (isFolder || child.isFile()) {
            QString path = child.filePath();
            // The index after the last slash: in /w/a.md the slash is at 2, so the name starts at
            // 3. Without a slash lastIndexOf gives -1 and the name starts at 0.
            const qsizetype fileNameStart = path.lastIndexOf(u'/') + 1;
            const QStringView fileName = QStringView(path).sliced(fileNameStart);
            // Must come before the two appends below, since the sizes at this moment are the
            // offset of this name and the index of this child. The names a.md and src get the
            // offsets 0 and 4, the lengths 4 and 3, and the children 0 and 1.
            keys.push_back({fileNames.size(), fileName.size(), qsizetype(children.size()),
                            isFolder});
            // The view points into `path`, so the name is copied before the path is moved away.
            fileNames.append(fileName);
            children.push_back({std::move(path), fileNameStart, isFolder});
        }
    }
    // Folders first, each group by code units (so "B" before "a").
    const QChar *names = fileNames.constData();
    std::sort(keys.begin(), keys.end(), [names](const SortKey &left, const SortKey &right) {
        if (left.isFolder != right.isFolder) {
            return left.isFolder;
        }
        return QStringView(names + left.offset, left.length)
               < QStringView(names + right.offset, right.length);
    });
    QList<WorkspaceFileEntry> entries;
    entries.reserve(qsizetype(keys.size()));
    for (const SortKey &key : keys) {
        // Each key refers to a different child, so moving the path out of it below happens once
        // per child.
        Child &child = children[std::size_t(key.child)];
        // The entry's name also ends at a "\" inside the file name.
        const QStringView fileName = QStringView(names + key.offset, key.length);
        // For /w/x\y.md the file name starts at 3 and the backslash is at 1 within it, so the
        // entry's name starts at 3 + 1 + 1 = 5 and reads y.md. Without a backslash the -1 and the
        // + 1 cancel out. The sort above still compares the whole x\y.md.
        const qsizetype nameStart = child.fileNameStart + fileName.lastIndexOf(u'\\') + 1;
        entries.append(WorkspaceFileEntry(std::move(child.path), nameStart,
                                          child.isFolder ? WorkspaceFileEntryType::directory
                                                         : WorkspaceFileEntryType::file));
    }
    viewModel.setFiles(directory, entries);
}

void WorkspaceFileActions::refreshAfterFileChange()
{
    // It is the folder shown now that is listed again, whichever folder was changed. If it no
    // longer exists, the list is left as it was.
    const std::optional<QString> &directory = m_dependencies.viewModel->currentDirectory();
    if (directory && QDir(*directory).exists()) {
        updateFileEntries(*directory);
    }
}

// ---- roots ----

QString WorkspaceFileActions::normalizeRoot(const QString &root)
{
    return MkPathRules::host().absolute(root);
}

quint32 WorkspaceFileActions::fnv1a32(const QString &text)
{
    // Takes in whole UTF-16 code units, not bytes, and relies on unsigned multiplication wrapping
    // at 32 bits. The text "a" gives e40c292c.
    quint32 hash = 0x811c9dc5u;
    for (const QChar unit : text) {
        hash ^= unit.unicode();
        hash *= 0x01000193u;
    }
    return hash;
}

QString WorkspaceFileActions::newWorkspaceId(const QString &normalizedRoot, const MkDateTime &now)
{
    // The time and the hash are both written in hexadecimal: the root "a" at 255 microseconds
    // gives workspace-ff-e40c292c. The hash tells apart folders added in the same microsecond,
    // unless their hashes collide.
    return QStringLiteral("workspace-") + QString::number(now.microsecondsSinceEpoch(), 16)
           + QLatin1Char('-') + QString::number(fnv1a32(normalizedRoot), 16);
}

MkWorkspaceConfig WorkspaceFileActions::createWorkspaceConfig(const QString &normalizedRoot) const
{
    const MkClock &clock = m_dependencies.clock ? *m_dependencies.clock : MkClock::system();
    const QString lastComponent = MkPathRules::host().fileName(normalizedRoot);
    // A root whose last component is blank is shown by its full path, so that the workspace does
    // not appear without a name.
    const QString name = mkTrim(lastComponent).isEmpty() ? normalizedRoot : lastComponent;
    return MkWorkspaceConfig(newWorkspaceId(normalizedRoot, clock.now()), name, normalizedRoot);
}

std::optional<MkWorkspaceConfig>
WorkspaceFileActions::workspaceForRoot(const QString &normalizedRoot) const
{
    // Searches the view model's list, not the stored configuration; the first entry for the folder
    // wins.
    for (const MkWorkspaceConfig &workspace : m_dependencies.viewModel->localWorkspaces()) {
        if (MkPathRules::host().equals(workspace.rootDirectory(), normalizedRoot)) {
            return workspace;
        }
    }
    return std::nullopt;
}

QCoro::Task<void> WorkspaceFileActions::setWorkspaceRootAsync(QString rootDirectory,
                                                              WorkspaceSyncReason reason)
{
    // Listed before the first await, so the panel shows the folder without waiting for the index
    // to open.
    updateFileEntries(rootDirectory);
    // Both objects can be destroyed while the index opens, and neither implies the other, so each
    // has its own guard.
    QPointer<WorkspaceFileActions> self(this);
    QPointer<MkWorkspaceViewModel> viewModel(m_dependencies.viewModel);
    if (m_dependencies.openActiveWorkspaceIndex) {
        co_await m_dependencies.openActiveWorkspaceIndex(false);
    }
    // `self` is tested first because reading m_dependencies needs this object to be alive.
    if (!self || !m_dependencies.syncRoot) {
        co_return;
    }
    // The switch does not wait for the synchronisation; the results follow it when it ends.
    if (viewModel) {
        mkRefreshSearchResultsAfter(m_dependencies.syncRoot(rootDirectory, reason), *viewModel);
    }
}

void WorkspaceFileActions::setWorkspaceRoot(const QString &rootDirectory)
{
    // For callers that cannot await; a failure goes to the detached task's report instead of to
    // them.
    mkRunDetached(setWorkspaceRootAsync(rootDirectory, WorkspaceSyncReason::startup),
                  QStringLiteral("Could not open the workspace root"), QStringLiteral("workspace"));
}

QCoro::Task<void> WorkspaceFileActions::switchToWorkspaceRoot(QString rootDirectory)
{
    // Everything the user can still refuse comes before the first change to the view model. The
    // candidate is shown at once, and the stored entry replaces it when the configuration has been
    // written.
    MkWorkspaceViewModel &viewModel = *m_dependencies.viewModel;
    const QString root = normalizeRoot(rootDirectory);
    const std::optional<MkWorkspaceConfig> active = viewModel.activeLocalWorkspace();
    // Both sides are normalised, so the active folder is recognised even if its entry spells the
    // path differently.
    const bool isActiveRoot =
        active && MkPathRules::host().equals(normalizeRoot(active->rootDirectory()), root);
    const std::optional<MkWorkspaceConfig> known = workspaceForRoot(root);
    // A known folder keeps its entry and with it its id; only an unknown one gets a new entry,
    // appended to the list.
    const MkWorkspaceConfig candidate = known ? *known : createWorkspaceConfig(root);
    QList<MkWorkspaceConfig> candidates = viewModel.localWorkspaces();
    if (!known) {
        candidates.append(candidate);
    }
    if (isActiveRoot) {
        // Nothing closes and nothing is written; the root is listed and synchronised again.
        co_await setWorkspaceRootAsync(candidate.rootDirectory(), WorkspaceSyncReason::rootChanged);
        co_return;
    }
    QPointer<WorkspaceFileActions> self(this);
    if (m_dependencies.closeAllDocumentsForWorkspaceSwitch) {
        // False means that the documents were not all closed; the current workspace then stays
        // exactly as it is.
        const bool closed = co_await m_dependencies.closeAllDocumentsForWorkspaceSwitch();
        if (!closed || !self) {
            co_return;
        }
    }
    // The old workspace's state is cleared before the new list and active id are set, so that the
    // reset cannot undo them.
    viewModel.resetForWorkspaceSwitch();
    viewModel.setLocalWorkspaces(candidate.id(), candidates);

    // The stored entry for the same folder wins over the fresh one, so two processes adding
    // one folder agree on its id.
    auto stored = std::make_shared<std::optional<StoredActivation>>();
    MkWorkspaceConfig chosen = candidate;
    try {
        // `stored` is filled while the update runs, so it is read only after this await.
        co_await m_dependencies.configStore->update(activationUpdate(candidate, stored));
        if (!self) {
            co_return;
        }
        // Reached only when the configuration was written; an exception from the update skips it.
        if (m_dependencies.leaveCloudWorkspace) {
            co_await m_dependencies.leaveCloudWorkspace();
            if (!self) {
                co_return;
            }
        }
        // Takes over the list as it was written, including entries that the view model did not
        // know yet.
        if (*stored) {
            chosen = (*stored)->second;
            viewModel.setLocalWorkspaces(chosen.id(), (*stored)->first);
        }
    } catch (const MkFileSystemException &) {
        // The new root is still listed and indexed; the cloud workspace stays active.
        if (!self) {
            co_return;
        }
        if (m_dependencies.showMessage) {
            m_dependencies.showMessage(kConfigSaveFailed);
        }
    }
    // Runs after a failed write too. `chosen` is then still the candidate, which the view model
    // already shows.
    co_await setWorkspaceRootAsync(chosen.rootDirectory(), WorkspaceSyncReason::rootChanged);
}

QCoro::Task<void> WorkspaceFileActions::addWorkspace()
{
    if (!m_dependencies.chooseFolder) {
        co_return;
    }
    QPointer<WorkspaceFileActions> self(this);
    const QString title =
        MkViewContext::localizationsOf(m_dependencies.context ? m_dependencies.context() : nullptr)
            .actionAddWorkspace();
    const std::optional<QString> folder = co_await m_dependencies.chooseFolder(title);
    // No folder means that the user cancelled, and nothing changes.
    if (self && folder) {
        co_await switchToWorkspaceRoot(*folder);
    }
}

// ---- file operations ----

bool WorkspaceFileActions::pathExists(const QString &path)
{
    return QFileInfo::exists(path);
}

bool WorkspaceFileActions::entryExists(const QString &path)
{
    // QFileInfo::exists() follows links and is false for a broken one. Such a link still occupies
    // its name, so isSymLink() is asked as well. Creating and renaming use this test for the
    // target, while pathExists() is for entries that must be usable.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool WorkspaceFileActions::isDirectory(const QString &path)
{
    return QFileInfo(path).isDir();
}

bool WorkspaceFileActions::createEmptyFileExclusively(const QString &path)
{
    // Returns false only for a name that is taken; other failures are thrown, so that
    // createEntry() can tell the two apart in its messages.
    if (entryExists(path)) {
        return false;
    }
    QFile file(path);
    // NewOnly fails if a file appeared meanwhile.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        // Tells a file that appeared after the first check, which counts as taken, from a real
        // failure such as a missing permission.
        if (entryExists(path)) {
            return false;
        }
        throw MkFileSystemException(QStringLiteral("Could not create file"), path,
                                    file.errorString());
    }
    file.close();
    return true;
}

bool WorkspaceFileActions::createFolderExclusively(const QString &path)
{
    if (entryExists(path)) {
        return false;
    }
    // mkdir creates one level only, so the parent folder has to exist.
    if (!QDir().mkdir(path)) {
        throw MkFileSystemException(QStringLiteral("Could not create folder"), path);
    }
    return true;
}

void WorkspaceFileActions::moveEntry(const QString &path, const QString &destination)
{
    // A link to a folder counts as a folder here, because isDirectory() follows links.
    const bool renamed = isDirectory(path) ? QDir().rename(path, destination)
                                           : QFile::rename(path, destination);
    if (!renamed) {
        throw MkFileSystemException(QStringLiteral("Could not move"), path);
    }
}

QString WorkspaceFileActions::sourceFileNameForCreation(const QString &name)
{
    // Only the last component is searched, so a dot in a folder's name does not count as an
    // extension. "notes" becomes notes.md and ".env" becomes .env.md, while a.txt stays as it is.
    const QString last = MkPathRules::host().fileName(name);
    // A dot after the first character: ".env" has no extension.
    const bool hasExtension = last.indexOf(u'.', 1) > 0;
    return hasExtension ? name : name + QStringLiteral(".md");
}

void WorkspaceFileActions::showMessage(const QString &message) const
{
    if (m_dependencies.showMessage) {
        m_dependencies.showMessage(message);
    }
}

QCoro::Task<std::optional<QString>>
WorkspaceFileActions::promptForFileName(QString title, QString initialName,
                                        QString confirmLabel) const
{
    // This is no coroutine: it passes on the task of the callback or of the dialog, and the caller
    // awaits that one. In both cases no value stands for a cancelled prompt.
    if (m_dependencies.promptForFileName) {
        return m_dependencies.promptForFileName(std::move(title), std::move(initialName),
                                                std::move(confirmLabel));
    }
    QWidget *context = m_dependencies.context ? m_dependencies.context() : nullptr;
    return FileNameDialog::prompt(context, std::move(title), std::move(initialName),
                                  std::move(confirmLabel));
}

const MkCrossProcessLeaseService &WorkspaceFileActions::leases() const
{
    return m_dependencies.leases ? *m_dependencies.leases : MkCrossProcessLeaseService::instance();
}

// The caller does not wait and learns of no failure, so an index that cannot be updated does not
// make a finished file operation fail.
void WorkspaceFileActions::updateIndex(std::function<QCoro::Task<void>()> update) const
{
    mkRunDetached(update(), QStringLiteral("Could not update text search index"),
                  QStringLiteral("search"));
}

// The flow that createFile() and createFolder() share; the request supplies the wording, the rule
// for the name and the creating function. A path is returned only if the entry was created by this
// call. A cancelled or empty answer ends silently, and the other failures have shown their message
// before the return.
QCoro::Task<std::optional<QString>> WorkspaceFileActions::createEntry(CreationRequest request)
{
    const QPointer<WorkspaceFileActions> self(this);
    const QString confirmLabel = QStringLiteral("Create");
    const std::optional<QString> answer =
        co_await promptForFileName(request.title, request.initialName, confirmLabel);
    if (!self || !answer || answer->isEmpty()) {
        co_return std::nullopt;
    }
    QString path;
    try {
        // A name that would leave the folder ("../x", "a/b") creates nothing.
        path = MkPathRules::host().safeJoinName(request.directory, request.nameFor(*answer));
    } catch (const MkArgumentException &) {
        showMessage(request.failedMessage);
        co_return std::nullopt;
    }
    // The parent folder is leased together with the entry. Renaming and deleting lease it too, so
    // operations within one folder ask for a common lease.
    const QStringList leased = {request.directory, path};
    // The closure is kept in a local because a coroutine lambda reads its captures from the
    // closure, not from its own frame. The creating function checks the name itself, so that check
    // happens under the leases.
    auto create = [path, make = request.create]() -> QCoro::Task<bool> { co_return make(path); };
    bool created = false;
    try {
        created = co_await leases().withPathLeases(leased, create);
    } catch (const MkFileSystemException &) {
        // Showing the message reads a member, so it is left out if this object went away during
        // the wait.
        if (self) {
            showMessage(request.failedMessage);
        }
        co_return std::nullopt;
    }
    if (!self) {
        co_return std::nullopt;
    }
    // The name was already taken; nothing was overwritten.
    if (!created) {
        showMessage(request.takenMessage);
        co_return std::nullopt;
    }
    co_return path;
}

QCoro::Task<void> WorkspaceFileActions::createFile(QString directory, bool openInNewTab)
{
    // Creates the file on disk first and then opens it like any other path, so the editor starts
    // from an existing empty file.
    const QPointer<WorkspaceFileActions> self(this);
    CreationRequest request;
    request.directory = directory;
    request.title = MkViewContext::localizationsOf(
                        m_dependencies.context ? m_dependencies.context() : nullptr)
                        .uiNewFile();
    request.initialName = QStringLiteral("untitled.md");
    request.nameFor = &WorkspaceFileActions::sourceFileNameForCreation;
    request.create = &createEmptyFileExclusively;
    request.failedMessage = kCreateFileFailed;
    request.takenMessage = kFileExists;
    const std::optional<QString> created = co_await createEntry(std::move(request));
    if (!self || !created) {
        co_return;
    }
    const QString path = *created;
    const auto &open = openInNewTab ? m_dependencies.openFileInNewTab : m_dependencies.openPath;
    if (open) {
        co_await open(path);
        if (!self) {
            co_return;
        }
    }
    MkDocumentPaneController *pane =
        m_dependencies.activePane ? m_dependencies.activePane() : nullptr;
    // Opening may have left another note in the active pane, for example when the user kept it.
    // That note must not be switched to edit mode or given the focus in place of the new file.
    if (pane == nullptr || !pane->filePath() || !MkPathRules::host().equals(*pane->filePath(), path)) {
        co_return;
    }
    if (m_dependencies.showDocumentPage) {
        m_dependencies.showDocumentPage();
    }
    pane->setInteractionMode(NoteInteractionMode::edit);
    pane->requestFocus();
    refreshAfterFileChange();
    // Only names that the Markdown type recognises go to the text index from here.
    if (MkDocTypes::markdown()->matchesFileName(MkPathRules::host().fileName(path))
        && m_dependencies.upsertPath) {
        updateIndex([upsert = m_dependencies.upsertPath, path] { return upsert(path); });
    }
}

QCoro::Task<void> WorkspaceFileActions::createFolder(QString directory)
{
    const QPointer<WorkspaceFileActions> self(this);
    CreationRequest request;
    request.directory = directory;
    request.title = MkViewContext::localizationsOf(
                        m_dependencies.context ? m_dependencies.context() : nullptr)
                        .uiNewFolder();
    request.initialName = QStringLiteral("New folder");
    // Unlike a file name, a folder name is taken as typed, with no extension added.
    request.nameFor = [](const QString &name) { return name; };
    request.create = &createFolderExclusively;
    request.failedMessage = kCreateFolderFailed;
    request.takenMessage = kEntryExists;
    const std::optional<QString> created = co_await createEntry(std::move(request));
    if (!self || !created) {
        co_return;
    }
    refreshAfterFileChange();
    if (m_dependencies.upsertPath) {
        // A new folder has no contents yet, so entering its own path is enough and no subtree is
        // synchronised.
        updateIndex([upsert = m_dependencies.upsertPath, path = *created] { return upsert(path); });
    }
}

bool WorkspaceFileActions::isMounted() const
{
    // Without the callback the page counts as mounted.
    return !m_dependencies.isMounted || m_dependencies.isMounted();
}

void WorkspaceFileActions::indexCreatedPath(const QString &path, bool isDirectory) const
{
    // A folder may bring many entries with it, so its whole subtree is synchronised; a file needs
    // only its own entry. Without the matching callback nothing is done.
    if (isDirectory && m_dependencies.syncSubtree) {
        updateIndex([sync = m_dependencies.syncSubtree, path] { return sync(path); });
    } else if (!isDirectory && m_dependencies.upsertPath) {
        updateIndex([upsert = m_dependencies.upsertPath, path] { return upsert(path); });
    }
}

namespace {

using IndexPathStep = std::function<QCoro::Task<void>(QString path)>;

// The removal first, so the new entries are not removed with the old ones.
QCoro::Task<void> removeThenIndex(std::function<QCoro::Task<void>(QString, bool)> remove,
                                  IndexPathStep index, QString oldPath, QString newPath,
                                  bool recursive)
{
    // An exception from the removal leaves the coroutine here, and the new path is then not
    // indexed.
    if (remove) {
        co_await remove(oldPath, recursive);
    }
    if (index) {
        co_await index(newPath);
    }
}

} // namespace

void WorkspaceFileActions::indexMovedPath(const QString &oldPath, const QString &newPath,
                                          bool isDirectory) const
{
    // A moved folder changes the path of everything below it, hence the subtree step and, further
    // down, the recursive removal.
    IndexPathStep index = isDirectory ? m_dependencies.syncSubtree : m_dependencies.upsertPath;
    if (!m_dependencies.removePath && !index) {
        return;
    }
    updateIndex([remove = m_dependencies.removePath, index, oldPath, newPath, isDirectory] {
        // The coroutine takes its arguments by value, so its frame keeps the paths and callbacks
        // after this closure is destroyed at the end of updateIndex().
        return removeThenIndex(remove, index, oldPath, newPath, isDirectory);
    });
}

QCoro::Task<void> WorkspaceFileActions::renamePath(QString path)
{
    // The questions come first and hold no lease. Only the final check and the move run under the
    // leases, so a dialog left open does not block other work on the folder.
    const QPointer<WorkspaceFileActions> self(this);
    const MkPathRules &rules = MkPathRules::host();
    if (!pathExists(path)) {
        showMessage(kFileNotFound);
        co_return;
    }
    if (m_dependencies.confirmLocalPathMove) {
        const bool mayMove = co_await m_dependencies.confirmLocalPathMove(path);
        if (!self || !mayMove) {
            co_return;
        }
    }
    const QString oldName = rules.fileName(path);
    const QString title = MkViewContext::localizationsOf(
                              m_dependencies.context ? m_dependencies.context() : nullptr)
                              .actionRename();
    const QString confirmLabel = QStringLiteral("Rename");
    const std::optional<QString> answer = co_await promptForFileName(title, oldName, confirmLabel);
    // An unchanged name ends silently; going on would find the entry itself and report that the
    // target exists.
    if (!self || !answer || answer->isEmpty() || *answer == oldName) {
        co_return;
    }
    const QString parent = rules.parent(path);
    QString newPath;
    try {
        // A name that would leave the folder ("../x", "a/b") moves nothing.
        newPath = rules.safeJoinName(parent, *answer);
    } catch (const MkArgumentException &) {
        showMessage(kRenameFailed);
        co_return;
    }
    // Read before the move: afterwards nothing is left at the old path, and a folder would be
    // indexed as a file.
    const bool folder = isDirectory(path);

    enum class Outcome { sourceMissing, targetExists, done };
    // Both names and their common parent are leased, because the move changes all three.
    const QStringList leased = {path, parent, newPath};
    auto rename = [path, newPath]() -> QCoro::Task<Outcome> {
        // The entry may have disappeared while the dialogs were open, so the check at the start is
        // repeated under the leases.
        if (!pathExists(path)) {
            co_return Outcome::sourceMissing;
        }
        // Counts broken links too, so that a rename does not replace one.
        if (entryExists(newPath)) {
            co_return Outcome::targetExists;
        }
        // Throws on failure, which is handled around the await below; the three outcomes cover
        // only the expected endings.
        moveEntry(path, newPath);
        co_return Outcome::done;
    };
    Outcome outcome = Outcome::done;
    try {
        outcome = co_await leases().withPathLeases(leased, rename);
    } catch (const MkFileSystemException &) {
        if (self) {
            showMessage(kRenameFailed);
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    if (outcome == Outcome::sourceMissing) {
        showMessage(kFileNotFound);
        co_return;
    }
    if (outcome == Outcome::targetExists) {
        showMessage(kFileExists);
        co_return;
    }
    // The move has already happened on disk here, so this step follows it up and can no longer
    // prevent it.
    if (m_dependencies.reconcileLocalPathMove) {
        co_await m_dependencies.reconcileLocalPathMove(path, newPath);
        if (!self) {
            co_return;
        }
    }
    refreshAfterFileChange();
    indexMovedPath(path, newPath, folder);
}

QCoro::Task<void> WorkspaceFileActions::deletePath(QString path)
{
    const QPointer<WorkspaceFileActions> self(this);
    const MkPathRules &rules = MkPathRules::host();
    if (!pathExists(path)) {
        showMessage(kFileNotFound);
        co_return;
    }
    // A QPointer because the pane can be closed during the questions and the move to the trash.
    QPointer<MkDocumentPaneController> pane =
        m_dependencies.activePane ? m_dependencies.activePane() : nullptr;
    // Also true for a note deep inside a deleted folder: deleting /w/a concerns the active note
    // /w/a/b/n.md.
    const bool activeNoteInside =
        pane && pane->filePath() && rules.isWithinRoot(*pane->filePath(), path);
    // Unsaved changes are settled before the deletion itself is confirmed; refusing either one
    // leaves the entry in place.
    if (activeNoteInside && m_dependencies.confirmCloseIfDirty) {
        const bool mayClose = co_await m_dependencies.confirmCloseIfDirty(true);
        if (!self || !mayClose) {
            co_return;
        }
    }
    const QString name = rules.fileName(path);
    bool confirmed = false;
    if (m_dependencies.confirmDelete) {
        confirmed = co_await m_dependencies.confirmDelete(name);
    } else {
        QWidget *context = m_dependencies.context ? m_dependencies.context() : nullptr;
        confirmed = co_await MkDeleteConfirmationDialog::confirm(context, name);
    }
    if (!self || !confirmed) {
        co_return;
    }

    // Read while the entry still exists; the index removal at the end needs to know whether it was
    // a folder.
    const bool folder = isDirectory(path);
    const MkSafeFileOperations &files =
        m_dependencies.safeFiles ? *m_dependencies.safeFiles : MkSafeFileOperations::instance();
    const QStringList leased = {path, rules.parent(path)};
    // Three results in one value: none if the entry had already disappeared, true if it was moved
    // to the trash, false if it was not.
    auto trash = [path, &files]() -> QCoro::Task<std::optional<bool>> {
        if (!pathExists(path)) {
            co_return std::nullopt;
        }
        // A named list in the coroutine's frame, which lives until the awaited move has ended.
        const QStringList entities = {path};
        const MkTrashResult result = co_await files.moveToTrash(entities);
        co_return result.allMoved();
    };
    std::optional<bool> moved;
    try {
        moved = co_await leases().withPathLeases(leased, trash);
    } catch (const MkFileSystemException &) {
        if (self) {
            showMessage(kDeleteFailed);
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    if (!moved) {
        showMessage(kFileNotFound);
        co_return;
    }
    // The first test asked whether there was a result at all; this one asks what it was.
    if (!*moved) {
        showMessage(kTrashFailed);
        co_return;
    }
    // Closed only after the move succeeded, so a failed deletion leaves the note open.
    if (activeNoteInside && pane) {
        pane->closeSourceFile();
    }
    refreshAfterFileChange();
    if (m_dependencies.removePath) {
        updateIndex([remove = m_dependencies.removePath, path, folder] {
            // For a folder the removal is recursive and takes the entries below it out of the
            // index as well.
            return remove(path, folder);
        });
    }
}

QCoro::Task<void> WorkspaceFileActions::restoreSaveTemporaryFile(QString path)
{
    const QPointer<WorkspaceFileActions> self(this);
    // The destination follows from the temporary file's own path. No destination means that the
    // path does not name such a file, and nothing is touched.
    const std::optional<QString> destination = mkSaveTemporaryDestinationPath(path);
    if (!destination) {
        showMessage(kFileNotFound);
        co_return;
    }
    const MkSafeFileOperations &files =
        m_dependencies.safeFiles ? *m_dependencies.safeFiles : MkSafeFileOperations::instance();
    try {
        // No question is asked and no lease is taken here; the file operations are handed the
        // temporary path alone.
        co_await files.restoreTemporaryFile(path);
    } catch (const MkFileSystemException &) {
        if (self) {
            showMessage(kRestoreFailed);
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    refreshAfterFileChange();
    if (m_dependencies.upsertPath) {
        // It is the restored file that is indexed, not the temporary path it came from.
        updateIndex([upsert = m_dependencies.upsertPath, target = *destination] {
            return upsert(target);
        });
    }
}

QCoro::Task<void> WorkspaceFileActions::showInExplorer(QString path)
{
    // A file is shown by opening the folder that contains it; a folder is opened itself.
    const QString folder = isDirectory(path) ? path : MkPathRules::host().parent(path);
    try {
#ifdef Q_OS_WIN
        MkProcessLauncher &launcher = m_dependencies.processLauncher
                                          ? *m_dependencies.processLauncher
                                          : MkProcessLauncher::system();
        launcher.startDetached(QStringLiteral("explorer.exe"), {folder});
#else
        MkUrlOpener &opener =
            m_dependencies.urlOpener ? *m_dependencies.urlOpener : MkUrlOpener::system();
        // The opener can report failure by returning false as well as by throwing, and both end in
        // the same message.
        if (!opener.openUrl(QUrl::fromLocalFile(folder))) {
            showMessage(kRevealFailed);
        }
#endif
    } catch (const std::exception &) {
        showMessage(kRevealFailed);
    }
    // Nothing is awaited here; this statement is what makes the function a coroutine, so that it
    // can return a task.
    co_return;
}

QCoro::Task<void> WorkspaceFileActions::openInNewInstance(QString path)
{
    MkProcessLauncher &launcher =
        m_dependencies.processLauncher ? *m_dependencies.processLauncher : MkProcessLauncher::system();
    const QString program = m_dependencies.executablePath ? m_dependencies.executablePath()
                                                          : QCoreApplication::applicationFilePath();
    try {
        // An empty path is turned into an exception, so that it ends in the same message as a
        // launch that fails.
        if (program.isEmpty()) {
            throw MkStateException(QStringLiteral("The program's own executable is unknown"));
        }
        // The path is passed as a separate argument, so spaces in it need no quoting here.
        launcher.startDetached(program, {path});
    } catch (const std::exception &) {
        showMessage(kNewWindowFailed);
    }
    co_return;
}

QCoro::Task<void> WorkspaceFileActions::openLogFolder()
{
    const std::optional<QString> folder = m_dependencies.logDirectoryPath
                                              ? m_dependencies.logDirectoryPath()
                                              : MkAppLogger::logDirectoryPath();
    // A missing and an empty path both mean that there is no log folder to show.
    if (!folder || folder->isEmpty()) {
        showMessage(kLogFolderUnavailable);
        co_return;
    }
    // Creates missing parents too and succeeds if the folder already exists, so opening the logs
    // works before anything was written there.
    if (!QDir().mkpath(*folder)) {
        showMessage(kLogFolderCreateFailed);
        co_return;
    }
    // Runs detached, so this returns without waiting; showInExplorer() shows its own message if
    // the folder cannot be opened.
    mkRunDetached(showInExplorer(*folder), QStringLiteral("Could not open the log folder"),
                  QStringLiteral("workspace"));
}
