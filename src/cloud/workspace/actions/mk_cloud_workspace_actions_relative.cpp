// The cloud workspace actions: relative links, images and inserted media of open cloud notes,
// resolved and stored through the sync worker instead of the cache folder the note lies in.
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"

#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "cloud/workspace/mk_cloud_cached_file_builder.h"
#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "cloud/workspace/mk_cloud_document_reference.h"
#include "cloud/workspace/mk_cloud_workspace_controller.h"
#include "cloud/workspace/mk_cloud_workspace_log.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <QCoroFuture>

#include <algorithm>
#include <exception>

namespace {

// Area label shared by the three failure logs in this file: opening a link, resolving a resource
// and storing media.
const QString kRelativeDocumentArea = QStringLiteral("cloud document");
// Text of the state exceptions thrown while storing media; writeTrackedRelativeMedia catches and
// logs them, so it is not shown from here.
const QString kRelativeMediaNotReady = QStringLiteral("The cloud workspace is not ready.");
// Upper bound on file creations per inserted medium. The listing is refreshed only between
// attempts, so three attempts mean at most two refreshes.
constexpr int kRelativeMediaAttempts = 3;

// Remote paths follow the same rules on every host.
const MkPathRules &relativeRemoteRules()
{
    // Built on the first call and then shared. The posix style is fixed here, so a cloud path is
    // read the same way whatever platform the program runs on.
    static const MkPathRules rules(MkPathStyle::posix, [] { return QStringLiteral("/"); });
    return rules;
}

bool relativeStartsWithDrive(const QString &text)
{
    // The size test comes first so that at(1) is in range. isLetter accepts letters of any script,
    // so the limit of 128 narrows it to ASCII: "C:/x" and "c:" match, "é:" and "1:" do not.
    return text.size() >= 2 && text.at(1) == u':' && text.at(0).isLetter() && text.at(0).unicode() < 128;
}

// The target trimmed, with "/" separators; none when it is no relative path: empty, a URI with
// a scheme, absolute, or on a drive.
std::optional<QString> relativeCleanTarget(const QString &target)
{
    // Separators are unified before the checks below, so a path such as "\\server\x" becomes
    // "//server/x" and is refused as absolute.
    QString cleaned = target.trimmed();
    cleaned.replace(u'\\', u'/');
    if (cleaned.isEmpty() || cleaned.startsWith(u'/') || relativeStartsWithDrive(cleaned)) {
        return std::nullopt;
    }
    const QUrl url(cleaned);
    if (url.isValid() && !url.scheme().isEmpty()) {
        return std::nullopt;
    }
    return cleaned;
}

// The target joined to the folder and normalised; none when it leaves the workspace root.
std::optional<QString> relativeResolve(const QString &folder, const QString &target)
{
    // With folder "notes/trip", the target "../img/a.png" gives "notes/trip/../img/a.png" and
    // normalises to "notes/img/a.png". An empty folder adds no slash: a leading "/" would make the
    // path absolute, and a surplus ".." would no longer show up in the test below.
    const QString joined = folder.isEmpty() ? target : folder + u'/' + target;
    const QString normalized = relativeRemoteRules().normalize(joined);
    // After normalising, a path that climbs out of the root keeps its ".." at the front. The slash
    // in "../" matters: a file named "..draft.md" is still accepted.
    if (normalized == QStringLiteral("..") || normalized.startsWith(QStringLiteral("../"))) {
        return std::nullopt;
    }
    return normalized;
}

QStringList relativeNamesOf(const std::optional<MkCloudDirectorySnapshot> &listing)
{
    // A missing listing yields an empty list, so no name counts as taken; a clash then surfaces
    // only when the file is created.
    QStringList names;
    if (listing) {
        for (const MkCloudDirectoryEntry &entry : listing->entries) {
            names.append(entry.itemName);
        }
    }
    return names;
}

} // namespace

// Media file names -----------------------------------------------------------------------------

QString MkCloudWorkspaceActions::cloudMediaFileName(const QString &suggested)
{
    // Reduces a suggested name to its last path part, without forbidden characters. For example
    // "C:\pics\a:b?.png." becomes "a:b?.png.", then "a b .png." and finally "a b .png".
    QString slashed = suggested;
    slashed.replace(u'\\', u'/');
    QString name = slashed.section(u'/', -1).trimmed();
    // Each of these characters is replaced by one space, so the neighbouring parts of the name
    // stay separated.
    static const QString forbidden = QStringLiteral("\"*:<>?/\\|\r\n");
    for (QChar &unit : name) {
        if (forbidden.contains(unit)) {
            unit = u' ';
        }
    }
    // Runs after the replacement because that can leave spaces at the end. Dots and spaces are
    // stripped in one loop to catch mixtures: "why?." turns into "why ." and ends as "why".
    qsizetype end = name.size();
    while (end > 0 && (name.at(end - 1) == u'.' || name.at(end - 1) == u' ')) {
        --end;
    }
    name = name.left(end).trimmed();
    // A suggestion that ends in a slash or holds only dots leaves nothing, and the name falls back
    // to "media" without an extension.
    return name.isEmpty() ? QStringLiteral("media") : name;
}

// Returns the name unchanged if it is free, otherwise the first free numbered variant counting
// from 2. Comparison ignores case but the result keeps the given spelling: "Photo.png" with
// "photo.png" and "photo_2.png" taken gives "Photo_3.png".
QString MkCloudWorkspaceActions::availableCloudMediaName(const QString &name, const QStringList &names)
{
    QSet<QString> taken;
    for (const QString &existing : names) {
        taken.insert(existing.toLower());
    }
    if (!taken.contains(name.toLower())) {
        return name;
    }
    // Only the last dot splits off the extension, so "archive.tar.gz" becomes "archive.tar_2.gz".
    // A dot at position 0 does not count: ".png" is all stem and becomes ".png_2".
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    // The loop needs no upper limit, since the set of taken names is finite and each number gives
    // a new candidate.
    for (int number = 2;; ++number) {
        const QString candidate = stem + u'_' + QString::number(number) + extension;
        if (!taken.contains(candidate.toLower())) {
            return candidate;
        }
    }
}

// Walking remote paths -------------------------------------------------------------------------

QCoro::Task<std::optional<MkCloudDirectoryEntry>>
MkCloudWorkspaceActions::findCloudFileAlongPath(QString path, MkCloudWorkspaceConfig workspace,
                                                std::shared_ptr<MkCloudRuntimeHandle> runtime)
{
    // This object can be destroyed while the coroutine is suspended, so the pointer is tested
    // after each co_await before members are used. Path, workspace and runtime are taken by value
    // and live in the coroutine itself.
    QPointer<MkCloudWorkspaceActions> self(this);
    const QStringList segments = path.split(u'/');
    QString folderPath;
    QString folderItemId = workspace.rootItemId();
    std::optional<MkCloudDirectoryEntry> found;
    for (qsizetype index = 0; index < segments.size(); ++index) {
        // The cached listing is tried first. The folder is refreshed only if the name is missing
        // there and a session is active, so a path fully present in the cache is walked without
        // any refresh.
        std::optional<MkCloudDirectorySnapshot> listing = co_await runtime->client().cachedDirectorySnapshot(folderPath);
        if (!self) {
            co_return std::nullopt;
        }
        found = entryNamed(listing, segments.at(index));
        if (!found && activeSession()) {
            listing = co_await refreshDirectory(folderItemId, folderPath, &runtime->client());
            if (!self) {
                co_return std::nullopt;
            }
            found = entryNamed(listing, segments.at(index));
        }
        // Every segment before the last must be a folder. For "notes/trip/a.md" a file named
        // "trip" ends the walk; the last segment is judged after the loop.
        if (!found || (index + 1 < segments.size() && !found->isFolder)) {
            co_return std::nullopt;
        }
        // The path is built from the entry's own name rather than the requested segment, so the
        // next lookup uses the stored spelling.
        folderPath = folderPath.isEmpty() ? found->itemName : folderPath + u'/' + found->itemName;
        folderItemId = found->itemId;
    }
    // The walk may end on a folder, which is not a result here: callers go on to acquire the entry
    // as a file.
    if (!found || found->isFolder) {
        co_return std::nullopt;
    }
    co_return found;
}

// Links ----------------------------------------------------------------------------------------

QCoro::Task<bool> MkCloudWorkspaceActions::openTrackedRelativeMarkdownLink(MkDocumentPaneController &pane,
                                                                          QString target, QString anchor)
{
    MkCloudDocumentOpenController *open = documentOpenController();
    const std::optional<MkCloudDocumentReference> reference =
        open != nullptr ? open->referenceForController(pane) : std::nullopt;
    // False leaves the link to the caller, here because the pane shows no tracked cloud note. True
    // means the link has been dealt with, even if nothing was opened.
    if (!reference) {
        co_return false;
    }
    const std::optional<MkCloudWorkspaceConfig> active = activeCloudWorkspace();
    // A runtime is used only when the note's own workspace is the active one; otherwise the link
    // ends here without a message.
    const std::shared_ptr<MkCloudRuntimeHandle> runtime =
        active && active->id() == reference->workspaceId ? runtimeServing(active->id()) : nullptr;
    if (!runtime) {
        co_return true;
    }
    const std::optional<QString> cleaned = relativeCleanTarget(target);
    if (!cleaned) {
        co_return false;
    }
    // Once the target is a relative cloud path, a failed lookup never falls through to a local
    // path.
    const std::optional<QString> resolved = relativeResolve(parentRemotePathOf(reference->remotePath), *cleaned);
    if (!resolved) {
        co_return true;
    }
    const QString lower = resolved->toLower();
    // Only Markdown notes are opened by this path. Other targets are consumed before any lookup
    // takes place.
    if (!lower.endsWith(QStringLiteral(".md")) && !lower.endsWith(QStringLiteral(".markdown"))) {
        co_return true;
    }
    const MkCloudWorkspaceConfig workspace = *active;
    QPointer<MkCloudWorkspaceActions> self(this);
    std::optional<QString> shownMessage;
    // The exception is kept and handled after the try block, so that the check for a destroyed
    // object comes before both the log entry and the message.
    std::exception_ptr failure;
    try {
        const std::optional<MkCloudDirectoryEntry> entry = co_await findCloudFileAlongPath(*resolved, workspace, runtime);
        if (!entry) {
            shownMessage = QStringLiteral("Cloud note was not found.");
        } else if (self) {
            // The entry found along the path supplies the id, tag and size for the request. The
            // snapshot that comes back is then turned into the cached file handed to the open
            // callback.
            const MkCloudSourceSnapshot snapshot = co_await runtime->client().acquireFile(
                entry->remotePath, entry->itemId, entry->itemName, entry->eTag, entry->size, false, false);
            const MkCloudCachedFile file = MkCloudCachedFileBuilder::cachedFileForSnapshot(workspace, snapshot);
            // Acquiring the file suspends, so the object is tested again before its dependencies
            // are read. The callback is optional; without it nothing is opened and no message
            // appears.
            if (self && m_dependencies.openCachedMarkdownFileAtAnchor) {
                co_await m_dependencies.openCachedMarkdownFileAtAnchor(file, anchor);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return true;
    }
    if (failure) {
        mkLogCloudWorkspaceFailure(QStringLiteral("Could not open a relative cloud note link"), kRelativeDocumentArea,
                                   QStringLiteral("workspace=%1 file=%2 target=%3")
                                       .arg(workspace.id(), reference->remotePath, target),
                                   failure);
        // Only a thrown failure is logged and given this text. A note that simply was not found
        // keeps the message set above and leaves no log entry.
        shownMessage = QStringLiteral("Could not open this %1 note.").arg(providerDisplayName(workspace.provider()));
    }
    if (shownMessage) {
        showMessage(*shownMessage);
    }
    co_return true;
}

// Resources ------------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>>
MkCloudWorkspaceActions::resolveTrackedRelativeResource(MkDocumentPaneController &target, QString resource)
{
    MkCloudDocumentOpenController *open = documentOpenController();
    // The opening reference too, so images show while the note is still being opened.
    const std::optional<MkCloudDocumentReference> reference =
        open != nullptr ? open->resourceReferenceForController(target) : std::nullopt;
    const std::optional<MkCloudWorkspaceConfig> active = activeCloudWorkspace();
    // A missing reference, a missing workspace and a mismatch all collapse into a null runtime.
    // Past the check below, both reference and active therefore hold values and may be
    // dereferenced.
    const std::shared_ptr<MkCloudRuntimeHandle> runtime =
        reference && active && active->id() == reference->workspaceId ? runtimeServing(active->id()) : nullptr;
    if (!runtime) {
        co_return std::nullopt;
    }
    // Fragment and query are cut off before the lookup: "img/a.png?w=200#top" becomes "img/a.png".
    // A bare "#top" becomes empty and is refused by relativeCleanTarget.
    const std::optional<QString> cleaned = relativeCleanTarget(resource.section(u'#', 0, 0).section(u'?', 0, 0));
    const std::optional<QString> resolved =
        cleaned ? relativeResolve(parentRemotePathOf(reference->remotePath), *cleaned) : std::nullopt;
    // "." stands for the workspace root, for example "img/.." in a note at the top level, and
    // cannot be a resource file.
    if (!resolved || *resolved == QStringLiteral(".")) {
        co_return std::nullopt;
    }
    const MkCloudWorkspaceConfig workspace = *active;
    QPointer<MkCloudWorkspaceActions> self(this);
    // The pane can be closed during the awaits below, so it is tracked separately from this
    // object, and the target reference is not used after them.
    QPointer<MkDocumentPaneController> pane(&target);
    try {
        const std::optional<MkCloudDirectoryEntry> entry = co_await findCloudFileAlongPath(*resolved, workspace, runtime);
        if (!entry || !self) {
            co_return std::nullopt;
        }
        const MkCloudSourceSnapshot snapshot = co_await runtime->client().acquireFile(
            entry->remotePath, entry->itemId, entry->itemName, entry->eTag, entry->size, false, false);
        if (!self) {
            co_return std::nullopt;
        }
        // The worker keeps the resource current while the note is open.
        if (pane) {
            // The getter returns a copy, so the extended set has to be written back. No co_await
            // lies between reading and writing, and a path resolved twice is held once. If the
            // pane is gone, the cache path is still returned.
            QSet<QString> paths = resourceRemotePaths(*pane);
            paths.insert(snapshot.remotePath);
            setResourceRemotePaths(*pane, std::move(paths));
        }
        const QString cachePath = snapshot.cachePath;
        co_return cachePath;
    } catch (...) {
        // Only local values are used here, so logging works even if this object was destroyed
        // meanwhile. The caller just receives no path.
        mkLogCloudWorkspaceFailure(QStringLiteral("Could not resolve a cloud document resource"), kRelativeDocumentArea,
                                   QStringLiteral("workspace=%1 file=%2 resource=%3")
                                       .arg(workspace.id(), reference->remotePath, resource),
                                   std::current_exception());
    }
    co_return std::nullopt;
}

// Looks the pane up by its address and returns a copy of its set. A pane without an entry gives an
// empty set, so callers need no separate test.
QSet<QString> MkCloudWorkspaceActions::resourceRemotePaths(const MkDocumentPaneController &pane) const
{
    const auto found = std::find_if(m_resourceRemotePathsByPane.begin(), m_resourceRemotePathsByPane.end(),
                                    [&pane](const auto &entry) { return entry.first == &pane; });
    return found != m_resourceRemotePathsByPane.end() ? found->second : QSet<QString>();
}

// Media ----------------------------------------------------------------------------------------

QCoro::Task<MkCloudWorkspaceActions::CloudMediaFolder>
MkCloudWorkspaceActions::ensureCloudMediaDirectory(QString path, std::shared_ptr<MkCloudRuntimeHandle> runtime,
                                                   MkCloudWorkspaceConfig workspace)
{
    // The walk starts at the workspace root, and an empty path means the media goes there
    // directly. For "notes/media/img" the loop runs three times, each round looking up or creating
    // one folder inside the previous one.
    CloudMediaFolder current {workspace.rootItemId(), QString()};
    if (path.isEmpty()) {
        co_return current;
    }
    QPointer<MkCloudWorkspaceActions> self(this);
    MkCloudRuntimeClient *client = &runtime->client();
    const QByteArray noBytes;
    for (const QString &segment : path.split(u'/')) {
        std::optional<MkCloudDirectorySnapshot> listing = co_await client->cachedDirectorySnapshot(current.remotePath);
        // Unlike findCloudFileAlongPath, this refreshes only when there is no cached listing at
        // all. If an existing listing merely lacks the folder, creation is tried and a name
        // conflict reveals it.
        if (!listing && self && activeSession()) {
            listing = co_await refreshDirectory(current.itemId, current.remotePath, client);
        }
        // Failures are thrown rather than returned, because writeTrackedRelativeMedia turns any
        // exception into a log entry and an empty insertion.
        if (!self) {
            throw MkStateException(kRelativeMediaNotReady);
        }
        std::optional<MkCloudDirectoryEntry> found = entryNamed(listing, segment);
        if (found && !found->isFolder) {
            throw MkCloudWorkspaceRuntimeException(QStringLiteral("\"%1\" is a file, not a media folder.").arg(segment));
        }
        if (!found) {
            // C++ does not allow co_await inside a catch handler, and recovery needs a refresh.
            // The exception and its text are therefore saved and dealt with after the handler;
            // both are set together.
            std::exception_ptr creationFailure;
            std::optional<QString> workerText;
            try {
                const MkCloudItemMutationReceipt created =
                    co_await client->createItem(true, current.remotePath, current.itemId, segment, noBytes);
                // The receipt already describes the new folder, so the walk continues without
                // listing the parent again.
                found = entryForRemoteChange(created.change);
            } catch (const MkCloudWorkspaceRuntimeException &error) {
                creationFailure = std::current_exception();
                workerText = error.message();
            }
            if (creationFailure) {
                // Made meanwhile by another window or device.
                if (!self || !isNameConflictMessage(*workerText)
                    || m_controller->status() != MkCloudWorkspaceStatus::ready) {
                    // Only a name conflict with the controller in the ready state can be recovered
                    // from. The test for a destroyed object stands first in the condition, so
                    // m_controller is not touched once this object is gone.
                    std::rethrow_exception(creationFailure);
                }
                // After a conflict the fresh listing should show the folder. If the name is still
                // absent or belongs to a file, the original creation error is passed on, since it
                // names the real cause.
                const MkCloudDirectorySnapshot fresh = co_await refreshDirectory(current.itemId, current.remotePath, client);
                found = entryNamed(fresh, segment);
                if (!found || !found->isFolder) {
                    std::rethrow_exception(creationFailure);
                }
            }
        }
        // The folder's own name, which may differ in case from the setting.
        current.remotePath = current.remotePath.isEmpty() ? found->itemName : current.remotePath + u'/' + found->itemName;
        // Path and id advance together, as the next round needs both to list this folder and
        // create inside it.
        current.itemId = found->itemId;
    }
    co_return current;
}

QCoro::Task<MkRelativeMediaWriteResult>
MkCloudWorkspaceActions::writeTrackedRelativeMedia(MkDocumentPaneController &target, QByteArray bytes,
                                                   QString fileName, QString mimeType)
{
    MkCloudDocumentOpenController *open = documentOpenController();
    const std::optional<MkCloudDocumentReference> reference =
        open != nullptr ? open->referenceForController(target) : std::nullopt;
    if (!reference) {
        co_return MkRelativeMediaWriteResult {};
    }
    // Returned for every refusal and failure once the pane is known to show a cloud note: the flag
    // is set but there is no Markdown source. A pane without a reference gets the default result
    // instead.
    const MkRelativeMediaWriteResult nothingInserted {true, std::nullopt};
    const std::optional<MkCloudWorkspaceConfig> active = activeCloudWorkspace();
    if (!active || active->id() != reference->workspaceId) {
        co_return nothingInserted;
    }
    QString folderName = target.mediaFolderName();
    folderName.replace(u'\\', u'/');
    if (folderName.isEmpty() || folderName.startsWith(u'/') || relativeStartsWithDrive(folderName)) {
        co_return nothingInserted;
    }
    const QString noteFolder = parentRemotePathOf(reference->remotePath);
    // The folder setting is read relative to the note: "../media" for a note in "notes/trip" means
    // "notes/media". A setting that climbs above the root inserts nothing.
    const std::optional<QString> mediaPath = relativeResolve(noteFolder, folderName);
    if (!mediaPath) {
        co_return nothingInserted;
    }
    const MkCloudWorkspaceConfig workspace = *active;
    QPointer<MkCloudWorkspaceActions> self(this);
    std::exception_ptr failure;
    std::optional<QString> markdownSource;
    try {
        // A failed activation is reduced to a flag, so it ends in the same not-ready exception as
        // a missing runtime. The runtime is requested only after activation has finished.
        bool activated = true;
        try {
            co_await activateWorkspace(workspace);
        } catch (...) {
            activated = false;
        }
        const std::shared_ptr<MkCloudRuntimeHandle> runtime =
            self && activated ? runtimeServing(workspace.id()) : nullptr;
        if (!runtime) {
            throw MkStateException(kRelativeMediaNotReady);
        }
        MkCloudRuntimeClient *client = &runtime->client();
        // ensureCloudMediaDirectory recognises the root by an empty path. Passing "." on would
        // make it look for, or create, a folder of that name.
        const QString folderPath = *mediaPath == QStringLiteral(".") ? QString() : *mediaPath;
        const CloudMediaFolder folder = co_await ensureCloudMediaDirectory(folderPath, runtime, workspace);
        const std::optional<MkCloudDirectorySnapshot> listing = co_await client->cachedDirectorySnapshot(folder.remotePath);
        const QString cleanName = cloudMediaFileName(fileName);
        // The cleaned name is kept apart from the chosen one, so each retry numbers the original
        // again: "a.png" moves on to "a_2.png" and "a_3.png", not to "a_2_2.png".
        QString name = availableCloudMediaName(cleanName, relativeNamesOf(listing));
        std::optional<MkCloudItemMutationReceipt> receipt;
        // The listing may be out of date, so a free name is only a guess until the creation
        // succeeds. A conflict refreshes the folder and picks another name.
        for (int attempt = 1; attempt <= kRelativeMediaAttempts && !receipt; ++attempt) {
            std::exception_ptr creationFailure;
            std::optional<QString> workerText;
            try {
                receipt.emplace(co_await client->createItem(false, folder.remotePath, folder.itemId, name, bytes));
            } catch (const MkCloudWorkspaceRuntimeException &error) {
                creationFailure = std::current_exception();
                workerText = error.message();
            }
            if (receipt) {
                break;
            }
            if (!self || !isNameConflictMessage(*workerText)
                || m_controller->status() != MkCloudWorkspaceStatus::ready) {
                // Errors other than a name conflict end the loop at once, as another name would
                // not help. The outer handler logs the original exception.
                std::rethrow_exception(creationFailure);
            }
            // After the last attempt a new name would not be used, so the refresh is skipped.
            if (attempt < kRelativeMediaAttempts) {
                const MkCloudDirectorySnapshot fresh = co_await refreshDirectory(folder.itemId, folder.remotePath, client);
                name = availableCloudMediaName(cleanName, relativeNamesOf(fresh));
            }
        }
        // Reached without a receipt only when every attempt ended in a name conflict.
        if (!receipt) {
            throw MkStateException(QStringLiteral("Could not reserve a unique cloud media filename."));
        }
        // The file is stored by now, so a destroyed object skips just this member call, while the
        // link is still worked out from local values.
        if (self) {
            bumpCloudStateRevision();
        }
        // Both paths get a leading slash so they are compared from the same root. A note in
        // "notes/trip" and a medium at "notes/media/a.png" give "../media/a.png".
        const QString base = noteFolder.isEmpty() ? QStringLiteral("/") : u'/' + noteFolder;
        markdownSource = relativeRemoteRules().relativePath(u'/' + receipt->change.remotePath, base);
        if (!markdownSource) {
            throw MkStateException(QStringLiteral("The stored medium lies outside the cloud workspace."));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Failures are logged here without a message to the user. The MIME type serves only this log
    // entry and does not influence the file name.
    if (failure) {
        mkLogCloudWorkspaceFailure(QStringLiteral("Could not store relative media for a cloud document"),
                                   kRelativeDocumentArea,
                                   QStringLiteral("workspace=%1 file=%2 media=%3 type=%4")
                                       .arg(workspace.id(), reference->remotePath, fileName, mimeType),
                                   failure);
        co_return nothingInserted;
    }
    const MkRelativeMediaWriteResult stored {true, markdownSource};
    co_return stored;
}
