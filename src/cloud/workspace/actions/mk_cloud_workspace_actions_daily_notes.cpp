// The cloud workspace actions: today's daily note of a cloud workspace, found or created through
// the sync worker, opened or added to.
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"

#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/mk_cloud_cached_file_builder.h"
#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "cloud/workspace/mk_cloud_document_reference.h"
#include "cloud/workspace/mk_cloud_workspace_controller.h"
#include "cloud/workspace/mk_cloud_workspace_log.h"
#include "editor/mk_editor/document/daily_notes/mk_append_markdown.h"
#include "editor/mk_editor/document/daily_notes/mk_daily_note_names.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"
#include "logging/mk_detached_task.h"

#include <QFile>
#include <QPointer>

#include <QCoroFuture>

#include <exception>

namespace {

// Log areas: failures to find, open or extend the note go under the first, failures of the index
// update that follows an append go under the second.
const QString kDailyNotesWorkspaceArea = QStringLiteral("cloud workspace");
const QString kDailyNotesIndexArea = QStringLiteral("cloud index");

// The bytes of the worker's cached copy; MkFileSystemException when it cannot be read.
QByteArray dailyNotesReadCachedBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw MkFileSystemException(QStringLiteral("Could not read the file"), path, file.errorString());
    }
    QByteArray bytes = file.readAll();
    // readAll() has no error result of its own and returns whatever it got, so a read that broke
    // off shows up only through error(). Without this check appendToTodayDailyNote would append to
    // a cut-off note and save the result as the whole text.
    if (file.error() != QFileDevice::NoError) {
        throw MkFileSystemException(QStringLiteral("Could not read the file"), path, file.errorString());
    }
    return bytes;
}

} // namespace

// Compares names in lower case, so a listed "Notes" matches a wanted "notes", and the first match
// wins. A missing listing and a listing without the name both give nullopt. The match may be a
// file or a folder, so callers have to test isFolder themselves.
std::optional<MkCloudDirectoryEntry>
MkCloudWorkspaceActions::entryNamed(const std::optional<MkCloudDirectorySnapshot> &listing, const QString &name)
{
    if (!listing) {
        return std::nullopt;
    }
    const QString wanted = name.toLower();
    for (const MkCloudDirectoryEntry &entry : listing->entries) {
        if (entry.itemName.toLower() == wanted) {
            return entry;
        }
    }
    return std::nullopt;
}

// Turns the change in a worker receipt into a directory entry, so that an item created a moment
// ago can be used at once, without listing its folder again.
MkCloudDirectoryEntry MkCloudWorkspaceActions::entryForRemoteChange(const MkCloudRemoteChange &change)
{
    MkCloudDirectoryEntry entry;
    entry.remotePath = change.remotePath;
    entry.itemId = change.itemId;
    entry.itemName = change.itemName;
    entry.isFolder = change.isFolder;
    entry.eTag = change.eTag;
    entry.webUrl = change.webUrl;
    entry.size = change.size;
    entry.lastModifiedAt = change.lastModifiedAt;
    // Fixed value, set even when the receipt carries a cached copy. appendToTodayDailyNote looks
    // at the receipt's cachedSource to learn about that copy, not at this field.
    entry.availability = MkCloudFileAvailability::cloudOnly;
    return entry;
}

// Gives out the shared handle only when the active client serves this workspace and is the very
// client the handle holds, compared by address. Null means that the workspace was switched or has
// no runtime.
std::shared_ptr<MkCloudRuntimeHandle> MkCloudWorkspaceActions::runtimeServing(const QString &workspaceId) const
{
    MkCloudRuntimeClient *runtime = activeCloudRuntime();
    // The order matters: both null tests come before the calls that dereference the pointer they
    // cover.
    if (runtime == nullptr || runtime->workspaceId() != workspaceId || !m_cloudRuntime
        || &m_cloudRuntime->client() != runtime) {
        return nullptr;
    }
    return m_cloudRuntime;
}

// Activates the workspace, then settles the folder and after it the note in the same order: cached
// listing, refreshed listing, creation, and one more refresh if creation fails. Returns nullopt
// after showing a message, or silently when this object is gone. The result carries a receipt only
// if this call created the note itself.
QCoro::Task<std::optional<MkCloudWorkspaceActions::ResolvedCloudDailyNote>>
MkCloudWorkspaceActions::resolveTodayDailyNote()
{
    // Fixed before the first suspension and taken from the local date, so a call that starts at
    // 23:59 and ends after midnight still works on the day it started with.
    const QString name = mkDailyNoteFileName(mkDailyNoteDateKey(m_clock.now().toLocal().date()));
    const std::optional<MkCloudWorkspaceConfig> active = activeCloudWorkspace();
    if (!active) {
        showMessage(kNoActiveCloudWorkspace);
        co_return std::nullopt;
    }
    const MkCloudWorkspaceConfig workspace = *active;
    // The object can be destroyed while the coroutine is suspended. The guarded pointer turns null
    // then, which is what the later tests of self look for.
    QPointer<MkCloudWorkspaceActions> self(this);
    bool activated = true;
    try {
        co_await activateWorkspace(workspace);
    } catch (...) {
        activated = false;
    }
    if (!self) {
        co_return std::nullopt;
    }
    // A failed activation and a runtime that serves another workspace end in the same message. The
    // handle is held by the coroutine and copied into the result, so the raw client pointer taken
    // from it stays valid across the suspensions here and in the callers.
    const std::shared_ptr<MkCloudRuntimeHandle> handle = activated ? runtimeServing(workspace.id()) : nullptr;
    if (!handle) {
        showMessage(kRecentCacheUnavailable);
        co_return std::nullopt;
    }
    MkCloudRuntimeClient *runtime = &handle->client();
    const auto ready = [this] { return m_controller->status() == MkCloudWorkspaceStatus::ready; };
    const QString folderName = kMkDailyNoteFolderName;
    const QString rootPath;
    const QByteArray noBytes;

    // Besides holding the text for the user, a set message stops the work: the steps below test it
    // and are skipped, and the method ends with nullopt. Errors without a text fit for the user go
    // to failure and are logged at the end.
    std::optional<QString> shownMessage;
    std::exception_ptr failure;
    std::optional<ResolvedCloudDailyNote> resolved;
    try {
        std::optional<MkCloudDirectorySnapshot> root = co_await runtime->cachedDirectorySnapshot(rootPath);
        std::optional<MkCloudDirectoryEntry> folder = entryNamed(root, folderName);
        // A cached listing may predate a folder made elsewhere, so a miss is checked against a
        // refreshed one. When the controller is not ready the refresh is left out and creation is
        // tried directly.
        if (!folder && ready()) {
            root = co_await refreshDirectory(workspace.rootItemId(), rootPath, runtime);
            folder = entryNamed(root, folderName);
        }
        // A plain file that holds the folder's name, in whatever letter case, blocks both lookup
        // and creation, so the work stops here with a message.
        if (folder && !folder->isFolder) {
            shownMessage = QStringLiteral("Could not create the daily note because \"%1\" is a file.").arg(folderName);
        }
        if (!folder && !shownMessage) {
            // co_await is not allowed inside a catch block, so the error is stored and the
            // recovery, which has to await a refresh, runs after the handler.
            std::exception_ptr creationFailure;
            try {
                const MkCloudItemMutationReceipt created =
                    co_await runtime->createItem(true, rootPath, workspace.rootItemId(), folderName, noBytes);
                // The receipt supplies the item id and remote path that the note lookup below
                // needs.
                folder = entryForRemoteChange(created.change);
                if (self) {
                    bumpCloudStateRevision();
                }
            } catch (const MkCloudWorkspaceRuntimeException &) {
                creationFailure = std::current_exception();
            }
            if (creationFailure) {
                // Another window or device may have made it meanwhile.
                if (!self || !ready()) {
                    std::rethrow_exception(creationFailure);
                }
                const MkCloudDirectorySnapshot fresh =
                    co_await refreshDirectory(workspace.rootItemId(), rootPath, runtime);
                folder = entryNamed(fresh, folderName);
                // Only a real folder counts as made by someone else. Otherwise the creation error
                // is reported, since it says more than a missing folder would.
                if (!folder || !folder->isFolder) {
                    std::rethrow_exception(creationFailure);
                }
            }
        }
        // With no message set, folder holds a value here: it was found as a folder, created, or
        // found after a failed creation, and the remaining paths have thrown.
        if (!shownMessage && self) {
            const QString folderPath = folder->remotePath;
            std::optional<MkCloudDirectorySnapshot> listing = co_await runtime->cachedDirectorySnapshot(folderPath);
            std::optional<MkCloudDirectoryEntry> note = entryNamed(listing, name);
            if (!note && self && ready()) {
                listing = co_await refreshDirectory(folder->itemId, folderPath, runtime);
                note = entryNamed(listing, name);
            }
            if (!note && self) {
                std::optional<MkCloudItemMutationReceipt> receipt;
                std::exception_ptr creationFailure;
                try {
                    // Only worker exceptions are kept for the second look below. Other types pass
                    // straight to the outer catch-all and are logged there.
                    receipt.emplace(co_await runtime->createItem(false, folderPath, folder->itemId, name, noBytes));
                } catch (const MkCloudWorkspaceRuntimeException &) {
                    creationFailure = std::current_exception();
                }
                if (receipt) {
                    if (self) {
                        bumpCloudStateRevision();
                    }
                    // Keeping the receipt lets openTodayDailyNote open the new file from it and
                    // lets appendToTodayDailyNote reuse its cached copy.
                    resolved = ResolvedCloudDailyNote {workspace, handle, entryForRemoteChange(receipt->change),
                                                       receipt};
                } else {
                    if (!self || !ready()) {
                        std::rethrow_exception(creationFailure);
                    }
                    const MkCloudDirectorySnapshot fresh = co_await refreshDirectory(folder->itemId, folderPath, runtime);
                    note = entryNamed(fresh, name);
                    // A folder with the note's name found at this point leads to the creation
                    // error, not to the folder message used below for listings read before
                    // creation.
                    if (!note || note->isFolder) {
                        std::rethrow_exception(creationFailure);
                    }
                }
            }
            // Covers a note found in the cached, the refreshed or the last listing. It existed
            // without this call, so it gets no receipt.
            if (!resolved && note) {
                if (note->isFolder) {
                    shownMessage =
                        QStringLiteral("Could not create the daily note because \"%1\" is a folder.").arg(name);
                } else {
                    resolved = ResolvedCloudDailyNote {workspace, handle, *note, std::nullopt};
                }
            }
        }
    } catch (const MkCloudWorkspaceRuntimeException &error) {
        shownMessage = error.message();
    } catch (...) {
        failure = std::current_exception();
    }
    // Comes before the logging and the message, so once the object is gone a failure ends
    // silently.
    if (!self) {
        co_return std::nullopt;
    }
    if (failure) {
        mkLogCloudWorkspaceFailure(QStringLiteral("Could not resolve today's cloud daily note"),
                                   kDailyNotesWorkspaceArea,
                                   QStringLiteral("workspace=%1 file=%2").arg(workspace.id(), name), failure);
        shownMessage = QStringLiteral("Could not prepare today's daily note.");
    }
    if (shownMessage) {
        showMessage(*shownMessage);
        co_return std::nullopt;
    }
    co_return resolved;
}

// Opens a note that was already there: the builder obtains a cached file for the entry, and the
// open callback receives it. Both parameters are taken by value so that they live in the
// coroutine's frame. Errors pass to openTodayDailyNote, and the result is true even when no
// callback is set.
QCoro::Task<bool> MkCloudWorkspaceActions::openDailyNoteEntry(MkCloudDirectoryEntry entry,
                                                              MkCloudWorkspaceConfig workspace)
{
    // The builder gets functions instead of values, so authorization and active runtime are looked
    // up at the moment it asks for them.
    const MkCloudCachedFileBuilder builder(
        [this](const QString &workspaceId) { return isWorkspaceAuthorized(workspaceId); },
        [this] { return activeCloudRuntime(); });
    const QString remotePath = entry.remotePath;
    const MkCloudCachedFile file = co_await builder.acquireCachedFile(itemForDirectoryEntry(entry), remotePath,
                                                                      std::move(workspace));
    if (m_dependencies.openCreatedMarkdownFile) {
        co_await m_dependencies.openCreatedMarkdownFile(file);
    }
    co_return true;
}

// False covers both a failure, already reported to the user, and an object that went away while
// waiting.
QCoro::Task<bool> MkCloudWorkspaceActions::openTodayDailyNote()
{
    QPointer<MkCloudWorkspaceActions> self(this);
    const std::optional<ResolvedCloudDailyNote> resolved = co_await resolveTodayDailyNote();
    if (!self || !resolved) {
        co_return false;
    }
    std::optional<QString> shownMessage;
    std::exception_ptr failure;
    bool opened = false;
    try {
        // A receipt without a cached copy makes openCreatedDocumentReceipt throw an
        // MkStateException, which ends in the catch-all below: logged, with a general message
        // shown.
        if (resolved->receipt) {
            opened = co_await openCreatedDocumentReceipt(*resolved->receipt, resolved->workspace);
        } else {
            opened = co_await openDailyNoteEntry(resolved->entry, resolved->workspace);
        }
    } catch (const MkCloudWorkspaceRuntimeException &error) {
        shownMessage = error.message();
    } catch (const MkCloudFileCacheException &error) {
        shownMessage = error.message();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return false;
    }
    if (failure) {
        mkLogCloudWorkspaceFailure(QStringLiteral("Could not open today's cloud daily note"), kDailyNotesWorkspaceArea,
                                   QStringLiteral("workspace=%1 file=%2")
                                       .arg(resolved->workspace.id(), resolved->entry.itemName),
                                   failure);
        shownMessage = QStringLiteral("Could not open today's daily note.");
    }
    if (shownMessage) {
        showMessage(*shownMessage);
        co_return false;
    }
    co_return opened;
}

// Reads the cached note, appends the text and hands the result to the worker's save queue. True
// means that the queueing call returned without an error; the index update runs detached and
// cannot change the result.
QCoro::Task<bool> MkCloudWorkspaceActions::appendToTodayDailyNote(QString markdown)
{
    QPointer<MkCloudWorkspaceActions> self(this);
    const std::optional<ResolvedCloudDailyNote> resolved = co_await resolveTodayDailyNote();
    if (!self || !resolved) {
        co_return false;
    }
    // Both references point into resolved, which lives in this coroutine's frame, so they stay
    // usable even after the object is gone.
    const MkCloudWorkspaceConfig &workspace = resolved->workspace;
    const MkCloudDirectoryEntry &entry = resolved->entry;
    // An open note is never changed behind its pane.
    MkCloudDocumentOpenController *open = documentOpenController();
    // Any state other than notOpen refuses the append. The note is looked up by item, account and
    // workspace id, not by path. Without an open controller the test is skipped.
    if (open != nullptr
        && open->trackedDocumentState(entry.itemId, workspace.providerAccountId(), workspace.id())
               != MkCloudTrackedDocumentState::notOpen) {
        showMessage(QStringLiteral("Close today's daily note before adding content to it."));
        co_return false;
    }
    MkCloudRuntimeClient *runtime = &resolved->runtime->client();
    std::optional<QString> shownMessage;
    std::exception_ptr failure;
    try {
        std::optional<MkCloudSourceSnapshot> snapshot;
        // A note created by this call may already come with its cached copy. In the other cases,
        // including a receipt without one, the worker is asked for the file.
        if (resolved->receipt && resolved->receipt->cachedSource) {
            snapshot = resolved->receipt->cachedSource;
        } else {
            snapshot.emplace(co_await runtime->acquireFile(entry.remotePath, entry.itemId, entry.itemName,
                                                           entry.eTag, entry.size, false, false));
        }
        const QByteArray expected = dailyNotesReadCachedBytes(snapshot->cachePath);
        // Decoding is strict because the whole note is encoded again for saving: with lenient
        // decoding, bytes that are not UTF-8 would come back as replacement characters and
        // overwrite the original content.
        const std::optional<QString> existing = mkDecodeUtf8Strict(expected);
        if (!existing) {
            throw MkFormatException(QStringLiteral("The cached daily note is not valid UTF-8."));
        }
        const QString text = mkAppendMarkdown(*existing, markdown);
        // Passes the raw bytes read above along with the new text, so the worker receives both the
        // state the append started from and its result.
        co_await runtime->enqueueBackgroundDocumentSave(*snapshot, expected, text.toUtf8());
        // The save is queued by now whatever happens to the object. Only the index update needs
        // it, for the index controller it owns.
        if (self) {
            const MkCloudDocumentReference reference =
                MkCloudCachedFileBuilder::cachedFileForSnapshot(workspace, *snapshot).documentReference();
            const QString details = QStringLiteral("workspace=%1 item=%2").arg(workspace.id(), entry.itemId);
            // The lambda captures nothing on purpose: captures live in the lambda object, which is
            // gone when this block ends while the detached coroutine may still run. Parameters are
            // copied into the coroutine's own frame.
            auto index = [](MkCloudIndexController *index, MkCloudProviderItem item, QString text,
                            MkCloudDocumentReference reference, QString details) -> QCoro::Task<void> {
                MkCloudUploadIndexing indexing;
                try {
                    co_await index->recordUploadedMarkdown(std::move(item), std::move(text), std::move(reference),
                                                           std::move(indexing));
                } catch (...) {
                    mkLogCloudWorkspaceFailure(QStringLiteral("Could not index an updated cloud daily note"),
                                               kDailyNotesIndexArea, details, std::current_exception());
                }
            };
            mkRunDetached(index(m_localIndexController.get(), itemForDirectoryEntry(entry), text, reference, details),
                          QStringLiteral("Could not index an updated cloud daily note"), kDailyNotesIndexArea);
        }
    } catch (const MkCloudWorkspaceRuntimeException &error) {
        shownMessage = error.message();
    } catch (const MkFileSystemException &) {
        shownMessage = QStringLiteral("Could not update the cached daily note.");
    } catch (const MkFormatException &) {
        shownMessage = QStringLiteral("The cached daily note is not valid UTF-8 Markdown.");
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return false;
    }
    if (failure) {
        mkLogCloudWorkspaceFailure(QStringLiteral("Could not append to today's cloud daily note"),
                                   kDailyNotesWorkspaceArea,
                                   QStringLiteral("workspace=%1 file=%2").arg(workspace.id(), entry.itemName),
                                   failure);
        shownMessage = QStringLiteral("Could not add content to today's daily note.");
    }
    if (shownMessage) {
        showMessage(*shownMessage);
        co_return false;
    }
    co_return true;
}
