// The folder clipboard of the file actions: copy, cut and paste of files and folders.
#include "workspace/actions/mk_workspace_file_actions.h"

#include "coordination/mk_cross_process_lease_service.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"
#include "workspace/helpers/mk_copy_file_failure_dialog.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/mk_folder_panel_model.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace {

// Paste attempts before a destination that others keep taking is given up.
constexpr int kMaxPasteAttempts = 100;
// One mebibyte, 1 << 20 = 1048576 bytes, so memory use stays the same whatever the file's size. A
// file of 2.5 MiB needs at least three filled reads and then one that returns 0.
constexpr qint64 kCopyChunkBytes = 1 << 20;

// The canonical path (links resolved), or the absolute one when it cannot be resolved.
QString canonicalOrAbsolute(const QString &path)
{
    // Qt returns an empty string here when the entry does not exist or is a dangling link. Without
    // the fallback, such paths would all compare as the same empty text.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? MkPathRules::host().absolute(path) : canonical;
}

// The exact-text test of the folder panel, "/" and "\" alike: the path is the folder or below.
bool isPathInPathByText(QString path, QString folder)
{
    path.replace(u'/', u'\\');
    folder.replace(u'/', u'\\');
    if (path == folder) {
        return true;
    }
    // The closing separator keeps siblings apart: "C:\notes2" starts with "C:\notes" but not with
    // "C:\notes\". A drive root such as "C:\" already ends with one and must not get a second.
    if (!folder.endsWith(u'\\')) {
        folder.append(u'\\');
    }
    return path.startsWith(folder);
}

// Also through links: a folder reached through a link to itself is still itself.
bool isPathInFolder(const QString &path, const QString &folder)
{
    // The text test runs first and needs no disk access; the links are resolved only when it finds
    // no match.
    return isPathInPathByText(path, folder)
           || MkPathRules::host().isWithinRoot(canonicalOrAbsolute(path),
                                               canonicalOrAbsolute(folder));
}

} // namespace

// ---- the clipboard ----

void WorkspaceFileActions::copyPath(const QString &path)
{
    if (!pathExists(path)) {
        showMessage(kFileNotFound);
        return;
    }
    // Only the path and the operation are remembered, nothing is read from the entry yet. That is
    // why the paste tests again whether the source exists.
    m_dependencies.viewModel->setFolderClipboard(MkFolderClipboardOperation::copy, path);
}

void WorkspaceFileActions::cutPath(const QString &path)
{
    if (!pathExists(path)) {
        showMessage(kFileNotFound);
        return;
    }
    m_dependencies.viewModel->setFolderClipboard(MkFolderClipboardOperation::cut, path);
}

QString WorkspaceFileActions::uniqueDestinationPath(const QString &directory, bool isDirectory,
                                                    const QString &name)
{
    const MkPathRules &rules = MkPathRules::host();
    const QString first = rules.join(directory, name);
    // The answer holds only for this moment, since another process may take the name right after.
    // Callers therefore create or move under a lease and ask for a new name when that fails.
    if (!entryExists(first)) {
        return first;
    }
    // A file's last extension starts at its last dot, unless that dot leads the name.
    const qsizetype dot = isDirectory ? -1 : name.lastIndexOf(u'.');
    // "report.tar.gz" has its last dot at 10, giving the stem "report.tar" and then "report.tar
    // copy.gz". ".env" has it at 0, so the whole name is the stem and the result is ".env copy".
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    const QString stem = dot > 0 ? name.left(dot) : name;
    // Each candidate is built from the given name, not from the previous candidate. Pasting "a
    // copy.txt" where it is taken thus gives "a copy copy.txt", not "a copy 2.txt".
    for (qint64 number = 1;; ++number) {
        const QString suffix = number == 1 ? QStringLiteral(" copy")
                                           : QStringLiteral(" copy ") + QString::number(number);
        const QString candidate = rules.join(directory, stem + suffix + extension);
        if (!entryExists(candidate)) {
            return candidate;
        }
    }
}

QString WorkspaceFileActions::skippedFilesMessage(int count)
{
    if (count == 1) {
        return QStringLiteral("Copy finished with 1 skipped file");
    }
    return QStringLiteral("Copy finished with ") + QString::number(count)
           + QStringLiteral(" skipped files");
}

// ---- pasting ----

QCoro::Task<QString> WorkspaceFileActions::reserveCopyDestination(bool isDirectory, QString name,
                                                                  QString directory)
{
    // The object may be destroyed while a coroutine waits. The guard lives in the coroutine's
    // frame and can still be tested afterwards, which no member can.
    const QPointer<WorkspaceFileActions> self(this);
    for (int attempt = 0; attempt < kMaxPasteAttempts; ++attempt) {
        // Worked out again on each attempt, so a name lost to another process leads to the next
        // free one instead of the same collision.
        const QString destination = uniqueDestinationPath(directory, isDirectory, name);
        const QStringList leased = {directory, destination};
        // Kept as a named local because a coroutine lambda reads its captures from the closure
        // object, which has to stay alive until the lease call has finished.
        auto reserve = [destination, isDirectory]() -> QCoro::Task<bool> {
            co_return isDirectory ? createFolderExclusively(destination)
                                  : createEmptyFileExclusively(destination);
        };
        bool reserved = false;
        try {
            reserved = co_await leases().withPathLeases(leased, reserve);
        } catch (const MkFileSystemException &) {
            // Another process took the name between the free-name test and the lease.
            if (!entryExists(destination)) {
                // With nothing at the destination the name was not the cause, so trying another
                // one would not help and the error goes to the caller.
                throw;
            }
        }
        if (!self) {
            throw MkStateException(QStringLiteral("The file actions are gone"));
        }
        if (reserved) {
            co_return destination;
        }
    }
    throw MkFileSystemException(QStringLiteral("Could not reserve a copy destination"), directory);
}

QCoro::Task<QString> WorkspaceFileActions::moveToFreeName(QString path, QString directory)
{
    const MkPathRules &rules = MkPathRules::host();
    const QString name = rules.fileName(path);
    // A folder's name is never split at a dot: the folder "v1.2" becomes "v1.2 copy", where a file
    // of that name would become "v1 copy.2".
    const bool folder = isDirectory(path);
    for (int attempt = 0; attempt < kMaxPasteAttempts; ++attempt) {
        const QString destination = uniqueDestinationPath(directory, folder, name);
        // A move changes the listing of two folders, so the source's parent is leased along with
        // the target folder and both end points.
        const QStringList leased = {path, rules.parent(path), directory, destination};
        auto move = [path, destination]() -> QCoro::Task<bool> {
            // Tested again now that the leases are held. A taken name returns false and starts
            // another attempt, while a vanished source raises, because no other name could bring
            // it back.
            if (entryExists(destination)) {
                co_return false;
            }
            if (!pathExists(path)) {
                throw MkFileSystemException(QStringLiteral("Paste source no longer exists"), path);
            }
            moveEntry(path, destination);
            co_return true;
        };
        const bool moved = co_await leases().withPathLeases(leased, move);
        if (moved) {
            co_return destination;
        }
    }
    throw MkFileSystemException(QStringLiteral("Could not reserve a paste destination"), directory);
}

QCoro::Task<void> WorkspaceFileActions::pasteIntoDirectory(QString directory)
{
    const QPointer<WorkspaceFileActions> self(this);
    const MkPathRules &rules = MkPathRules::host();
    MkWorkspaceViewModel &viewModel = *m_dependencies.viewModel;
    if (!isDirectory(directory)) {
        showMessage(kFolderNotFound);
        co_return;
    }
    const MkFolderPanelModel &clipboard = viewModel.folderPanelModel();
    if (!clipboard.clipboardOperation() || !clipboard.clipboardPath()) {
        co_return;
    }
    // Operation and path are copied out before the first wait, so a new copy or cut made in the
    // meantime cannot change what this paste works on.
    const MkFolderClipboardOperation operation = *clipboard.clipboardOperation();
    const QString source = *clipboard.clipboardPath();
    if (!pathExists(source)) {
        viewModel.clearFolderClipboard();
        showMessage(kFileNotFound);
        co_return;
    }
    // Determined while the source still exists. After a cut nothing is left at the old path to
    // ask, yet the index update still needs to know the kind.
    const bool folder = isDirectory(source);
    // Applies to copies and cuts alike, for example "/a/b" pasted into "/a/b/c". The clipboard is
    // kept, so the user can choose another folder.
    if (folder && isPathInFolder(directory, source)) {
        showMessage(kPasteIntoItself);
        co_return;
    }
    const bool cut = operation == MkFolderClipboardOperation::cut;
    // A cut pasted back where it came from is already done. Without this test the entry would
    // collide with itself and be renamed to "<stem> copy".
    if (cut && rules.equals(rules.parent(source), directory)) {
        viewModel.clearFolderClipboard();
        co_return;
    }
    // Asked before the disk is touched: a refusal leaves the entry in place and the cut still on
    // the clipboard.
    if (cut && m_dependencies.confirmLocalPathMove) {
        const bool mayMove = co_await m_dependencies.confirmLocalPathMove(source);
        if (!self || !mayMove) {
            co_return;
        }
    }

    // Declared outside the try block so the failure path can tell whether a destination was
    // already reserved.
    std::optional<QString> destination;
    CopyOperationState state;
    bool cancelled = false;
    bool failed = false;
    try {
        if (cut) {
            destination = co_await moveToFreeName(source, directory);
        } else {
            const QString name = rules.fileName(source);
            destination = co_await reserveCopyDestination(folder, name, directory);
            if (!self) {
                co_return;
            }
            // Resolved only after the reservation, since a path has no canonical form until
            // something exists there. The link test in copyDirectory depends on it.
            state.canonicalDestination = canonicalOrAbsolute(*destination);
            co_await copyEntity(source, *destination, state);
        }
    } catch (const CopyCancelled &) {
        cancelled = true;
    } catch (const MkFileSystemException &) {
        failed = true;
    }
    if (!self) {
        co_return;
    }
    // A cancelled copy shows no message, as the user asked for it. Both cases return before the
    // clipboard is cleared, so the same paste can be tried again.
    if (cancelled || failed) {
        if (failed) {
            showMessage(kPasteFailed);
        }
        // What was copied so far stays on disk, listed and indexed.
        if (!cut && destination) {
            refreshAfterFileChange();
            indexCreatedPath(*destination, folder);
        }
        co_return;
    }
    if (cut) {
        // The remembered path went with the move, so a second paste would only report a missing
        // file.
        viewModel.clearFolderClipboard();
        if (m_dependencies.reconcileLocalPathMove) {
            co_await m_dependencies.reconcileLocalPathMove(source, *destination);
            if (!self) {
                co_return;
            }
        }
    }
    refreshAfterFileChange();
    if (cut) {
        indexMovedPath(source, *destination, folder);
    } else {
        indexCreatedPath(*destination, folder);
    }
    // Only copying raises this count; it stays 0 for a cut.
    if (state.skippedFiles > 0) {
        showMessage(skippedFilesMessage(state.skippedFiles));
    }
}

// ---- copying ----

QCoro::Task<void> WorkspaceFileActions::copyEntity(QString source, QString destination,
                                                   CopyOperationState &state)
{
    // QFileInfo follows links, so a link to a folder is copied as a real folder with its contents,
    // and a link to a file as a file.
    const QFileInfo entry(source);
    if (entry.isDir()) {
        co_await copyDirectory(source, destination, state);
    } else if (entry.isFile()) {
        co_await copyFile(source, destination, state);
    }
}

QCoro::Task<void> WorkspaceFileActions::copyDirectory(QString source, QString destination,
                                                      CopyOperationState &state)
{
    const QPointer<WorkspaceFileActions> self(this);
    const MkPathRules &rules = MkPathRules::host();
    // mkdir also returns false for a folder that exists. That is the normal case at the top level,
    // where the destination was reserved beforehand; deeper levels are created here.
    if (!QDir().mkdir(destination) && !isDirectory(destination)) {
        throw MkFileSystemException(QStringLiteral("Could not create folder"), destination);
    }
    state.walkedFolders.append(canonicalOrAbsolute(source));
    // Listed before anything is written: the destination may lie inside the source's listing.
    QStringList children;
    // Hidden and system entries are requested explicitly because Qt's listing leaves them out
    // otherwise, and the copy would lack files such as ".gitignore".
    QDirIterator listing(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                     | QDir::System);
    while (listing.hasNext()) {
        children.append(listing.next());
    }
    for (const QString &child : std::as_const(children)) {
        const QFileInfo info(child);
        const QString target = rules.join(destination, info.fileName());
        if (info.isDir()) {
            // A link back to a folder being walked, or to the copy or above it, would copy
            // without end.
            const QString resolved = canonicalOrAbsolute(child);
            // While "/a/b" is walked, a link in it to "/a" is skipped because "/a/b" lies within
            // "/a". A link to an unrelated "/c" is entered and its contents are copied.
            const bool loops =
                info.isSymLink()
                && (rules.isWithinRoot(state.canonicalDestination, resolved)
                    || std::any_of(state.walkedFolders.cbegin(), state.walkedFolders.cend(),
                                   [&rules, &resolved](const QString &walked) {
                                       return rules.isWithinRoot(walked, resolved);
                                   }));
            if (loops) {
                ++state.skippedFiles;
                continue;
            }
            co_await copyDirectory(child, target, state);
        } else if (info.isFile()) {
            // An entry that is neither folder nor file, such as a dangling link, is passed over
            // without being counted as skipped.
            co_await copyFile(child, target, state);
        }
        if (!self) {
            throw MkStateException(QStringLiteral("The file actions are gone"));
        }
    }
    // The list holds just the chain of folders from the top down to the current one. Two links to
    // the same outside folder are therefore both copied, since the first has been removed again
    // before the second is tested.
    state.walkedFolders.removeLast();
}

QCoro::Task<void> WorkspaceFileActions::copyFile(QString source, QString destination,
                                                 CopyOperationState &state)
{
    const QPointer<WorkspaceFileActions> self(this);
    for (;;) {
        // The text is carried out of the handler because C++ does not allow co_await inside a
        // catch block, and the question to the user has to be awaited.
        QString error;
        try {
            copyFileContents(source, destination);
            co_return;
        } catch (const MkFileSystemException &failure) {
            error = failure.osError().isEmpty()
                        ? failure.message()
                        : failure.message() + QStringLiteral(": ") + failure.osError();
        }
        // Tested after the attempt, not before it: "skip all" silences the questions, but every
        // later file is still tried and copied when possible.
        if (state.skipAll) {
            ++state.skippedFiles;
            co_return;
        }
        const CopyFileFailureDecision decision =
            co_await promptForCopyFileFailure(source, error);
        if (!self) {
            throw CopyCancelled();
        }
        switch (decision) {
        case CopyFileFailureDecision::retry:
            // Continues the enclosing loop, not the switch, so the same file is copied again from
            // its start.
            continue;
        case CopyFileFailureDecision::skipAll:
            // Falls through so that the file which prompted the choice is counted too.
            state.skipAll = true;
            [[fallthrough]];
        case CopyFileFailureDecision::skip:
            ++state.skippedFiles;
            co_return;
        case CopyFileFailureDecision::cancel:
            throw CopyCancelled();
        }
    }
}

QCoro::Task<CopyFileFailureDecision>
WorkspaceFileActions::promptForCopyFileFailure(QString path, QString error)
{
    // Cancelling ends the whole paste, where a skip would go on to the next file with nobody left
    // to answer.
    if (!isMounted()) {
        co_return CopyFileFailureDecision::cancel;
    }
    QWidget *context = m_dependencies.context ? m_dependencies.context() : nullptr;
    const QString name = MkPathRules::host().fileName(path);
    co_return co_await MkCopyFileFailureDialog::ask(context, name, error);
}

void WorkspaceFileActions::copyFileContents(const QString &source, const QString &destination) const
{
    if (m_dependencies.copyFileContents) {
        m_dependencies.copyFileContents(source, destination);
        return;
    }
    // The source is opened before the destination, so an unreadable source fails without the
    // destination having been truncated.
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) {
        throw MkFileSystemException(QStringLiteral("Could not read the file"), source,
                                    input.errorString());
    }
    // Over the reserved empty file: QFile::copy refuses a destination that exists.
    QFile output(destination);
    // Truncating also drops what an earlier failed attempt wrote, which a retry relies on.
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw MkFileSystemException(QStringLiteral("Could not write the copy"), destination,
                                    output.errorString());
    }
    QByteArray buffer;
    buffer.resize(kCopyChunkBytes);
    for (;;) {
        const qint64 read = input.read(buffer.data(), buffer.size());
        // A negative count is a read error and 0 is the end of the file. Treating them alike would
        // pass off a cut-off copy as complete.
        if (read < 0) {
            throw MkFileSystemException(QStringLiteral("Could not read the file"), source,
                                        input.errorString());
        }
        if (read == 0) {
            break;
        }
        if (output.write(buffer.constData(), read) != read) {
            throw MkFileSystemException(QStringLiteral("Could not write the copy"), destination,
                                        output.errorString());
        }
    }
    // QFile buffers its writes, so a full disk may show only here. Left to the destructor, the
    // same failure would go unreported.
    if (!output.flush()) {
        throw MkFileSystemException(QStringLiteral("Could not write the copy"), destination,
                                    output.errorString());
    }
}
