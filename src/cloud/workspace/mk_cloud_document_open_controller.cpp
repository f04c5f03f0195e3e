/*
 * Opens cached copies of cloud notes in editor panes and remembers which pane shows which note. A
 * pane's reference waits in the opening list while its file loads and enters the tracked list once
 * the pane shows the cache file; lookups drop a tracked reference whose pane has moved to another
 * file. Later syncs, renames and deletes find their panes through the tracked list, re-key, reload
 * or close them, and report the new set of remote paths. The coroutines hold QPointers to the
 * controller and its panes, because either may be destroyed during a co_await.
 */
#include "cloud/workspace/mk_cloud_document_open_controller.h"

#include "editor/doc_type/mk_doc_type_resolver.h"
#include "editor/doc_type/mk_doc_types.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "editor/note_editor/pane/mk_document_save_attempt.h"
#include "foundation/mk_exceptions.h"

#include <QFile>
#include <QStringDecoder>

namespace {

const QString kCloudOpenNotUtf8 = QStringLiteral("Only valid UTF-8 text files can be opened.");

// None when the file is missing or its bytes are not UTF-8.
std::optional<QString> cloudOpenReadUtf8(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString runs the decoder, so hasError() means something only after this
    // line. An empty file decodes to an empty text, which is a value and not none.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

MkCloudDocumentOpenController::MkCloudDocumentOpenController(MkCloudDocumentOpenOperations operations,
                                                             QObject *parent)
    : QObject(parent), m_operations(std::move(operations))
{
}

// ---- entries ----

bool MkCloudDocumentOpenController::showsCacheFile(const MkDocumentPaneController &pane,
                                                   const QString &cachePath)
{
    // A pane without a file path matches nothing, not even an empty cache path.
    return pane.filePath() && *pane.filePath() == cachePath;
}

// An item id counts only within its workspace and account, and an absent account equals only
// another absent one. Name, path and revision are left out, so a renamed or updated note still
// matches.
bool MkCloudDocumentOpenController::matchesItem(const MkCloudDocumentReference &reference,
                                                const QString &itemId,
                                                const std::optional<QString> &providerAccountId,
                                                const QString &workspaceId)
{
    return reference.workspaceId == workspaceId && reference.providerAccountId == providerAccountId
        && reference.itemId == itemId;
}

// Keeps one entry for a pane: an existing one is overwritten in place, otherwise the reference is
// appended. Callers can therefore use it both to start tracking and to re-key.
void MkCloudDocumentOpenController::setEntry(PaneReferences &entries, MkDocumentPaneController &pane,
                                             MkCloudDocumentReference reference)
{
    // The pane shows the note's own name, not that of the cache file it edits.
    pane.setDisplayName(reference.itemName);
    for (PaneReference &entry : entries) {
        if (entry.first == &pane) {
            entry.second = std::move(reference);
            return;
        }
    }
    entries.emplace_back(QPointer<MkDocumentPaneController>(&pane), std::move(reference));
}

// Also sweeps out entries whose pane has been destroyed, so the result can be true although the
// given pane had no entry.
bool MkCloudDocumentOpenController::removeEntry(PaneReferences &entries,
                                                const MkDocumentPaneController &pane)
{
    const auto before = entries.size();
    std::erase_if(entries, [&pane](const PaneReference &entry) {
        return entry.first.isNull() || entry.first.data() == &pane;
    });
    return entries.size() != before;
}

// The entry of a destroyed pane holds a null pointer and so cannot equal the address of a living
// one. The reference is returned as a copy, which stays valid when the list changes.
std::optional<MkCloudDocumentReference>
MkCloudDocumentOpenController::entryOf(const PaneReferences &entries,
                                       const MkDocumentPaneController &pane)
{
    for (const PaneReference &entry : entries) {
        if (entry.first.data() == &pane) {
            return entry.second;
        }
    }
    return std::nullopt;
}

// Hands over the whole set rather than a difference; two panes on one remote path count once. It
// is const because const lookups drop stale entries and must report that too, which is also why
// the signal needs the cast.
void MkCloudDocumentOpenController::publishTrackedPaths() const
{
    QSet<QString> paths;
    for (const PaneReference &entry : m_trackedReferences) {
        if (!entry.first.isNull()) {
            paths.insert(entry.second.remotePath);
        }
    }
    if (m_operations.onTrackedRemotePathsChanged) {
        m_operations.onTrackedRemotePathsChanged(paths);
    }
    Q_EMIT const_cast<MkCloudDocumentOpenController *>(this)->changed();
}

void MkCloudDocumentOpenController::bind(MkDocumentPaneController &pane, bool on) const
{
    if (m_operations.bindCloudDocument) {
        m_operations.bindCloudDocument(pane, on);
    }
}

// Without a callback to ask the user, a dirty pane counts as a refusal, so unsaved edits are not
// dropped silently.
QCoro::Task<bool> MkCloudDocumentOpenController::confirmCloseIfDirty(MkDocumentPaneController &pane)
{
    if (!m_operations.confirmCloseIfDirty) {
        co_return !pane.isDirty();
    }
    co_return co_await m_operations.confirmCloseIfDirty(pane);
}

// Goes through the checking lookup, so asking for the active note can itself drop a stale
// reference and publish the change.
std::optional<MkCloudDocumentReference> MkCloudDocumentOpenController::activeReference() const
{
    MkDocumentPaneController *pane =
        m_operations.activeController ? m_operations.activeController() : nullptr;
    return pane != nullptr ? referenceForController(*pane) : std::nullopt;
}

// Trusts an entry only while the pane still shows its cache file. When the pane has gone to
// another file, the entry is erased, the bindings are taken off and the paths are published, so
// this const lookup can change the tracked list and emit a signal. Callers that loop over the list
// need a copy of it.
std::optional<MkCloudDocumentReference>
MkCloudDocumentOpenController::referenceForController(const MkDocumentPaneController &pane) const
{
    for (auto it = m_trackedReferences.begin(); it != m_trackedReferences.end(); ++it) {
        if (it->first.data() != &pane) {
            continue;
        }
        if (showsCacheFile(pane, it->second.cachePath)) {
            return it->second;
        }
        // Copied before the erase, which invalidates the iterator; the loop is left right
        // afterwards for the same reason.
        const QPointer<MkDocumentPaneController> stale = it->first;
        m_trackedReferences.erase(it);
        // A pane being opened anew keeps the bindings its opening installed.
        if (stale && !entryOf(m_openingReferences, *stale)) {
            bind(*stale, false);
        }
        publishTrackedPaths();
        return std::nullopt;
    }
    return std::nullopt;
}

// The opening reference wins: during a load the pane may still show its former file, and the
// tracked lookup would then return the former note or drop its entry.
std::optional<MkCloudDocumentReference>
MkCloudDocumentOpenController::resourceReferenceForController(const MkDocumentPaneController &pane) const
{
    if (std::optional<MkCloudDocumentReference> opening = entryOf(m_openingReferences, pane)) {
        return opening;
    }
    return referenceForController(pane);
}

// Runs each living entry through the checking lookup and returns those that pass. The result is a
// copy, so callers may re-key or remove tracked entries while they loop over it.
MkCloudDocumentOpenController::PaneReferences MkCloudDocumentOpenController::validTrackedEntries()
{
    PaneReferences valid;
    // The lookup below can erase from the member list, which would invalidate a loop running
    // directly over it.
    const PaneReferences entries = m_trackedReferences;
    for (const PaneReference &entry : entries) {
        if (!entry.first) {
            continue;
        }
        if (std::optional<MkCloudDocumentReference> reference = referenceForController(*entry.first)) {
            valid.emplace_back(entry.first, std::move(*reference));
        }
    }
    // Panes destroyed without a detach leave null entries behind.
    std::erase_if(m_trackedReferences, [](const PaneReference &entry) { return entry.first.isNull(); });
    return valid;
}

// The first pane that matches and still shows its cache file decides the answer. An entry that
// matches but has gone stale is dropped by the lookup and the search goes on, so notOpen also
// covers a pane that has moved to another file.
MkCloudTrackedDocumentState
MkCloudDocumentOpenController::trackedDocumentState(const QString &itemId,
                                                    const std::optional<QString> &providerAccountId,
                                                    const QString &workspaceId) const
{
    const PaneReferences entries = m_trackedReferences;
    for (const PaneReference &entry : entries) {
        if (!entry.first || !matchesItem(entry.second, itemId, providerAccountId, workspaceId)
            || !referenceForController(*entry.first)) {
            continue;
        }
        return entry.first->isDirty() ? MkCloudTrackedDocumentState::dirty
                                      : MkCloudTrackedDocumentState::clean;
    }
    return MkCloudTrackedDocumentState::notOpen;
}

// None has two meanings here: no pane shows the item, or one does but its reference carries no
// revision. Use trackedDocumentState to tell them apart.
std::optional<QString>
MkCloudDocumentOpenController::trackedItemETag(const QString &itemId,
                                               const std::optional<QString> &providerAccountId,
                                               const QString &workspaceId) const
{
    // A copy, so that the entry read after the lookup is still there even if the lookup changed
    // the member list.
    const PaneReferences entries = m_trackedReferences;
    for (const PaneReference &entry : entries) {
        if (entry.first && matchesItem(entry.second, itemId, providerAccountId, workspaceId)
            && referenceForController(*entry.first)) {
            return entry.second.eTag;
        }
    }
    return std::nullopt;
}

// Looks for the pane that already has the note, so that it is not opened twice. Stale entries met
// on the way are dropped; those behind the match are left for a later lookup.
MkDocumentPaneController *
MkCloudDocumentOpenController::paneForReference(const MkCloudDocumentReference &reference)
{
    const PaneReferences entries = m_trackedReferences;
    bool removed = false;
    MkDocumentPaneController *found = nullptr;
    for (const PaneReference &entry : entries) {
        if (!entry.first) {
            continue;
        }
        if (!showsCacheFile(*entry.first, entry.second.cachePath)) {
            removeEntry(m_trackedReferences, *entry.first);
            // A pane in the middle of an opening has already been bound for its new note, and
            // unbinding it here would undo that.
            if (!entryOf(m_openingReferences, *entry.first)) {
                bind(*entry.first, false);
            }
            removed = true;
            continue;
        }
        if (entry.second.identifies(reference)) {
            found = entry.first.data();
            break;
        }
    }
    // Published once after the loop, however many entries were dropped.
    if (removed) {
        publishTrackedPaths();
    }
    // A pane may show the cache file without being tracked. Both callers pass the result to
    // refreshExistingDocument, which then records the reference.
    if (!found && m_operations.controllerForPath) {
        found = m_operations.controllerForPath(reference.cachePath);
    }
    return found;
}

// ---- opening ----

QCoro::Task<void> MkCloudDocumentOpenController::openSourceFile(MkDocumentPaneController &pane,
                                                                const MkCloudDocumentReference &reference,
                                                                std::optional<int> initialLineNumber,
                                                                std::optional<int> initialBlockIndex)
{
    // Read and checked before the pane is touched, so a file that is not UTF-8 leaves the pane as
    // it was.
    const std::optional<QString> text = cloudOpenReadUtf8(reference.cachePath);
    if (!text) {
        throw MkCloudFileCacheException(kCloudOpenNotUtf8);
    }
    // The type is resolved from the text, the note's own name and the MIME type, which may be
    // none. If nothing fits, the note opens as plain text instead of failing.
    std::shared_ptr<const MkDocType> docType;
    if (std::optional<MkResolvedSourceFile> resolved =
            MkDocTypes::resolver().resolveSourceText(*text, reference.itemName, reference.mimeType)) {
        docType = resolved->docType;
    }
    if (!docType) {
        docType = MkDocTypes::text();
    }
    // Decoding errors raised by the pane are turned into the same message as the check above; one
    // kind is recognizable only by its message text. Other file system errors pass through
    // unchanged.
    try {
        co_await pane.openSourceFileAtPath(reference.cachePath, docType, initialLineNumber,
                                           initialBlockIndex, *text);
    } catch (const MkFormatException &) {
        throw MkCloudFileCacheException(kCloudOpenNotUtf8);
    } catch (const MkFileSystemException &error) {
        if (error.message().contains(QStringLiteral("Failed to decode data using encoding"))) {
            throw MkCloudFileCacheException(kCloudOpenNotUtf8);
        }
        throw;
    }
}

// Loads a note into a pane the caller has already cleared of unsaved edits; nothing is asked here.
// True means that the pane shows the cache file and is tracked.
QCoro::Task<bool> MkCloudDocumentOpenController::openIntoPane(QPointer<MkDocumentPaneController> pane,
                                                              MkCloudDocumentReference reference,
                                                              std::optional<int> initialLineNumber,
                                                              std::optional<int> initialBlockIndex)
{
    QPointer<MkCloudDocumentOpenController> self(this);
    // Reference and bindings are set before the load, so that resource lookups made while the text
    // is loading resolve against the new note rather than the former one.
    setEntry(m_openingReferences, *pane, reference);
    bind(*pane, true);
    try {
        co_await openSourceFile(*pane, reference, initialLineNumber, initialBlockIndex);
    } catch (...) {
        if (self && pane) {
            removeEntry(m_openingReferences, *pane);
        }
        throw;
    }
    if (!self || !pane) {
        co_return false;
    }
    removeEntry(m_openingReferences, *pane);
    // The load can end with the pane on another file, for example when a later opening has
    // overtaken it. The note is then not tracked and its bindings are removed.
    if (!showsCacheFile(*pane, reference.cachePath)) {
        bind(*pane, false);
        co_return false;
    }
    setEntry(m_trackedReferences, *pane, std::move(reference));
    // Bound again: a stale tracked reference may have been dropped while the note was opening.
    bind(*pane, true);
    publishTrackedPaths();
    co_return true;
}

// Brings a pane that already has the note up to the given reference, reloading only if needed.
// With tracked revision "1" and incoming "2", a clean pane reloads and is recorded as "2"; a dirty
// one keeps its text and stays at "1". True is returned in both cases.
QCoro::Task<bool>
MkCloudDocumentOpenController::refreshExistingDocument(QPointer<MkDocumentPaneController> pane,
                                                       MkCloudDocumentReference reference,
                                                       std::optional<int> initialLineNumber,
                                                       std::optional<int> initialBlockIndex)
{
    QPointer<MkCloudDocumentOpenController> self(this);
    const std::optional<MkCloudDocumentReference> tracked = referenceForController(*pane);
    const bool pathChanged = !showsCacheFile(*pane, reference.cachePath);
    // A revision missing on either side does not count as a change, so it causes no reload by
    // itself.
    const bool revisionChanged = tracked && tracked->eTag && reference.eTag
        && *tracked->eTag != *reference.eTag;
    const bool reload = pathChanged || (revisionChanged && !pane->isDirty());
    if (reload) {
        // The question matters only when the cache path differs: with just a new revision, a
        // reload is chosen for clean panes alone. The pointers are tested after the wait, before
        // the pane is used again.
        if (!co_await confirmCloseIfDirty(*pane) || !self || !pane) {
            co_return false;
        }
        co_await openSourceFile(*pane, reference, initialLineNumber, initialBlockIndex);
        if (!self || !pane || !showsCacheFile(*pane, reference.cachePath)) {
            co_return false;
        }
    }
    // A reload dropped the edits; edits kept over a new revision keep the revision they came from.
    if (!(revisionChanged && pane->isDirty())) {
        setEntry(m_trackedReferences, *pane, std::move(reference));
        bind(*pane, true);
        publishTrackedPaths();
    }
    // A reload has already received the wanted position through openSourceFile; without one the
    // pane must be scrolled here. A line number takes precedence over a block index.
    if (!reload) {
        if (initialLineNumber) {
            pane->scrollToLineNumber(*initialLineNumber);
        } else if (initialBlockIndex) {
            pane->scrollToBlockIndex(*initialBlockIndex);
        }
    }
    co_return true;
}

// A pane that already has the note is shown and refreshed in preference to loading it again into
// the active one. False covers a refusal by the user, a missing or destroyed pane and a load
// overtaken by another file; load errors are thrown.
QCoro::Task<bool> MkCloudDocumentOpenController::openInActiveTab(MkCloudCachedFile file,
                                                                 std::optional<int> initialLineNumber,
                                                                 std::optional<int> initialBlockIndex)
{
    QPointer<MkCloudDocumentOpenController> self(this);
    MkCloudDocumentReference reference = file.documentReference();
    if (QPointer<MkDocumentPaneController> existing = paneForReference(reference)) {
        if (m_operations.showDocumentInActivePane) {
            m_operations.showDocumentInActivePane(*existing);
        }
        if (!co_await refreshExistingDocument(existing, std::move(reference), initialLineNumber,
                                              initialBlockIndex)
            || !existing) {
            co_return false;
        }
        existing->requestFocus();
        co_return true;
    }
    QPointer<MkDocumentPaneController> pane =
        m_operations.activeController ? m_operations.activeController() : nullptr;
    // Asked before openIntoPane records anything, so a refusal leaves the current note with its
    // reference and bindings intact.
    if (!pane || !co_await confirmCloseIfDirty(*pane) || !self || !pane) {
        co_return false;
    }
    if (!co_await openIntoPane(pane, std::move(reference), initialLineNumber, initialBlockIndex)
        || !self || !pane) {
        co_return false;
    }
    if (m_operations.showDocumentInActivePane) {
        m_operations.showDocumentInActivePane(*pane);
    }
    pane->requestFocus();
    co_return true;
}

// createTarget runs only if no pane has the note, so no empty target is made for one already open.
// The two callbacks let the caller present a new pane and a reused one differently.
QCoro::Task<bool> MkCloudDocumentOpenController::openInNewTarget(
    MkCloudCachedFile file, std::function<MkDocumentPaneController &()> createTarget,
    PaneCallback showNewlyOpened, PaneCallback showExisting)
{
    QPointer<MkCloudDocumentOpenController> self(this);
    MkCloudDocumentReference reference = file.documentReference();
    if (QPointer<MkDocumentPaneController> existing = paneForReference(reference)) {
        if (!co_await refreshExistingDocument(existing, std::move(reference)) || !existing) {
            co_return false;
        }
        if (showExisting) {
            showExisting(*existing);
        }
        existing->requestFocus();
        co_return true;
    }
    // A fresh target is opened without asking about unsaved edits. createTarget must not be empty
    // and must return a pane that outlives the call.
    QPointer<MkDocumentPaneController> pane(&createTarget());
    if (!co_await openIntoPane(pane, std::move(reference), std::nullopt, std::nullopt) || !self
        || !pane) {
        co_return false;
    }
    if (showNewlyOpened) {
        showNewlyOpened(*pane);
    }
    pane->requestFocus();
    co_return true;
}

// Reloads an open note after a remote change while keeping the user's place in it. It returns
// false without loading when no tracked pane has the note or when that pane has unsaved edits.
QCoro::Task<bool> MkCloudDocumentOpenController::refreshRemoteFile(MkCloudCachedFile file,
                                                                   std::optional<QString> previousItemId)
{
    QPointer<MkCloudDocumentOpenController> self(this);
    // The item may have received a new id: with previous id "a1" and file id "b2", the pane is
    // sought under "a1" or by its remote path, and tracked as "b2" afterwards.
    const QString itemId = previousItemId.value_or(file.itemId);
    QPointer<MkDocumentPaneController> pane;
    for (const PaneReference &entry : validTrackedEntries()) {
        const MkCloudDocumentReference &reference = entry.second;
        if (reference.workspaceId == file.workspaceId
            && reference.providerAccountId == file.providerAccountId
            && (reference.itemId == itemId || reference.remotePath == file.remotePath)) {
            pane = entry.first;
            break;
        }
    }
    if (!pane || pane->isDirty()) {
        co_return false;
    }
    // Mode, selection, caret line and scroll position are taken before the load, which replaces
    // the pane's content, and put back after it. The scroll position comes last, so that restoring
    // the selection or mode does not have the final say over it.
    const NoteInteractionMode mode = pane->interactionMode();
    const std::optional<MkSourceSelectionBookmark> bookmark = pane->captureSourceSelectionBookmark();
    const std::optional<int> caretLine = pane->currentCaretLineNumber();
    pane->rememberScrollOffset();
    MkCloudDocumentReference reference = file.documentReference();
    co_await openSourceFile(*pane, reference, caretLine);
    if (!self || !pane || !showsCacheFile(*pane, reference.cachePath)) {
        co_return false;
    }
    if (bookmark) {
        pane->restoreSourceSelectionBookmark(*bookmark);
    }
    pane->setInteractionMode(mode);
    pane->restoreRememberedScrollOffset();
    setEntry(m_trackedReferences, *pane, std::move(reference));
    publishTrackedPaths();
    if (m_operations.showDocumentInActivePane) {
        m_operations.showDocumentInActivePane(*pane);
    }
    co_return true;
}

// ---- re-keying ----

void MkCloudDocumentOpenController::recordSynchronizedVersion(
    const std::optional<QString> &eTag, const QString &itemId, const QString &itemName,
    const std::optional<QString> &providerAccountId, const QString &remotePath,
    const QString &workspaceId, const std::optional<QString> &previousItemId)
{
    // Re-keys the open panes of a synchronized item under either its current or its previous id.
    // Cache path and MIME type stay as they were and no text is loaded, so unsaved edits survive.
    // Nothing is published if no pane matched.
    bool replaced = false;
    for (const PaneReference &entry : validTrackedEntries()) {
        const MkCloudDocumentReference &old = entry.second;
        const bool sameItem = matchesItem(old, itemId, providerAccountId, workspaceId)
            || (previousItemId && matchesItem(old, *previousItemId, providerAccountId, workspaceId));
        if (!sameItem || !entry.first) {
            continue;
        }
        setEntry(m_trackedReferences, *entry.first,
                 {old.workspaceId, old.providerAccountId, itemId, itemName, remotePath, eTag,
                  old.cachePath, old.mimeType});
        replaced = true;
    }
    if (replaced) {
        publishTrackedPaths();
    }
}

// Finds the tracked notes that a rename or delete touches. For a folder the path must be the one
// the references still carry, hence the old path during a rename; for a single note only the id is
// compared.
MkCloudDocumentOpenController::PaneReferences
MkCloudDocumentOpenController::affectedEntries(bool isFolder, const QString &itemId,
                                               const std::optional<QString> &providerAccountId,
                                               const QString &remotePath, const QString &workspaceId)
{
    PaneReferences affected;
    // The slash keeps siblings out: folder "Docs" gives "Docs/", which matches "Docs/a.md" but not
    // "Docs2/a.md".
    const QString folderPrefix = remotePath + u'/';
    for (PaneReference &entry : validTrackedEntries()) {
        const MkCloudDocumentReference &reference = entry.second;
        if (reference.workspaceId != workspaceId || reference.providerAccountId != providerAccountId) {
            continue;
        }
        if (isFolder ? reference.remotePath.startsWith(folderPrefix) : reference.itemId == itemId) {
            affected.push_back(std::move(entry));
        }
    }
    return affected;
}

// Asks pane by pane and stops at the first refusal, so later panes are not asked. The list is
// taken by value and lives in the coroutine's frame across the waits; panes destroyed meanwhile
// are skipped. An empty list gives true.
QCoro::Task<bool> MkCloudDocumentOpenController::confirmAffected(PaneReferences affected)
{
    QPointer<MkCloudDocumentOpenController> self(this);
    for (const PaneReference &entry : affected) {
        if (!entry.first) {
            continue;
        }
        if (!co_await confirmCloseIfDirty(*entry.first) || !self) {
            co_return false;
        }
    }
    co_return true;
}

// Only asks and re-keys nothing; reconcileItemRename does that once the rename is done. The path
// is the one before the rename.
QCoro::Task<bool> MkCloudDocumentOpenController::confirmItemRename(
    bool isFolder, QString itemId, std::optional<QString> providerAccountId, QString remotePath,
    QString workspaceId)
{
    co_return co_await confirmAffected(
        affectedEntries(isFolder, itemId, providerAccountId, remotePath, workspaceId));
}

// The question before a delete. reconcileItemDelete closes the panes without asking again, so it
// relies on this step for unsaved edits.
QCoro::Task<bool> MkCloudDocumentOpenController::confirmItemDelete(
    bool isFolder, QString itemId, std::optional<QString> providerAccountId, QString remotePath,
    QString workspaceId)
{
    co_return co_await confirmAffected(
        affectedEntries(isFolder, itemId, providerAccountId, remotePath, workspaceId));
}

// Carries a finished rename over to the open panes. A folder rename changes only the path of the
// notes below it, while a renamed note is reloaded from its new cached copy if there is one. One
// pane's failure makes the result false but does not stop the others; only the loss of the
// controller ends the loop early.
QCoro::Task<bool> MkCloudDocumentOpenController::reconcileItemRename(
    bool isFolder, QString itemId, std::optional<QString> eTag, QString itemName,
    QString remotePath, QString oldRemotePath, std::optional<QString> providerAccountId,
    QString workspaceId, std::optional<MkCloudCachedFile> renamedCachedFile, bool reportedByWorker)
{
    QPointer<MkCloudDocumentOpenController> self(this);
    bool result = true;
    const PaneReferences affected =
        affectedEntries(isFolder, itemId, providerAccountId, oldRemotePath, workspaceId);
    for (const PaneReference &entry : affected) {
        const QPointer<MkDocumentPaneController> pane = entry.first;
        const MkCloudDocumentReference &old = entry.second;
        if (!pane) {
            continue;
        }
        const NoteInteractionMode mode = pane->interactionMode();
        if (isFolder) {
            // A rename reported by the worker did not pass through that question, so its dirty
            // panes keep their edits and are only re-keyed.
            if (pane->isDirty() && !reportedByWorker) {
                // The user already chose to save or discard; what is left are dropped edits.
                co_await openSourceFile(*pane, old);
                if (!self) {
                    co_return false;
                }
                if (!pane || !showsCacheFile(*pane, old.cachePath)) {
                    result = false;
                    continue;
                }
                if (pane->interactionMode() != mode) {
                    pane->setInteractionMode(mode);
                }
            }
            // Only the leading folder path is exchanged: with "Work" renamed to "Jobs",
            // "Work/a/n.md" leaves "/a/n.md" after the first 4 characters and becomes
            // "Jobs/a/n.md". The remainder begins with the slash, so none is added.
            const QString rest = old.remotePath.mid(oldRemotePath.size());
            setEntry(m_trackedReferences, *pane,
                     {old.workspaceId, old.providerAccountId, old.itemId, old.itemName,
                      remotePath + rest, old.eTag, old.cachePath, old.mimeType});
        } else if (!renamedCachedFile) {
            // Without a new cached copy the pane goes on editing its old cache file under the new
            // name, path and revision. The false result tells the caller that the note was not
            // reloaded.
            setEntry(m_trackedReferences, *pane,
                     {old.workspaceId, old.providerAccountId, old.itemId, itemName, remotePath, eTag,
                      old.cachePath, old.mimeType});
            result = false;
        } else {
            // Made anew for each pane, because it is moved into the tracked list at the end of the
            // round.
            MkCloudDocumentReference renamed = renamedCachedFile->documentReference();
            co_await openSourceFile(*pane, renamed);
            if (!self) {
                co_return false;
            }
            if (!pane || !showsCacheFile(*pane, renamed.cachePath)) {
                result = false;
                continue;
            }
            if (pane->interactionMode() != mode) {
                pane->setInteractionMode(mode);
            }
            setEntry(m_trackedReferences, *pane, std::move(renamed));
        }
    }
    publishTrackedPaths();
    co_return result;
}

// Stops tracking the affected notes and closes their panes at once. For a folder these are the
// notes at any depth below its path.
void MkCloudDocumentOpenController::reconcileItemDelete(bool isFolder, const QString &itemId,
                                                        const std::optional<QString> &providerAccountId,
                                                        const QString &remotePath,
                                                        const QString &workspaceId)
{
    const PaneReferences affected =
        affectedEntries(isFolder, itemId, providerAccountId, remotePath, workspaceId);
    for (const PaneReference &entry : affected) {
        if (!entry.first) {
            continue;
        }
        // Removed before the close callback runs, so a lookup made while the pane closes no longer
        // finds the deleted note.
        removeEntry(m_trackedReferences, *entry.first);
        if (m_operations.closeController) {
            m_operations.closeController(*entry.first);
        }
    }
    publishTrackedPaths();
}

// Moves a tracked pane onto the cached file of a newly created note, using text that has been
// saved already instead of loading it from disk. The reference passes through the opening list as
// in openIntoPane, since the pane's path changes during the wait.
QCoro::Task<bool> MkCloudDocumentOpenController::adoptCreatedDocument(MkDocumentPaneController &target,
                                                                      MkCloudCachedFile file,
                                                                      MkDocumentSaveAttempt saveAttempt)
{
    QPointer<MkCloudDocumentOpenController> self(this);
    QPointer<MkDocumentPaneController> pane(&target);
    // The save attempt must still be the pane's current one. Otherwise nothing is recorded and the
    // pane stays with its former note.
    if (!referenceForController(target) || !target.isCurrentSaveAttempt(saveAttempt)) {
        co_return false;
    }
    MkCloudDocumentReference reference = file.documentReference();
    setEntry(m_openingReferences, target, reference);
    bind(target, true);
    bool adopted = false;
    try {
        // Copied out first because arguments may be evaluated in any order, and reading them from
        // the attempt in the call that moves it could yield emptied values.
        const int revision = saveAttempt.revision;
        const QString source = saveAttempt.source;
        adopted = co_await target.adoptSavedSourceFile(std::move(saveAttempt), revision,
                                                       reference.cachePath, source);
    } catch (...) {
        if (self && pane) {
            removeEntry(m_openingReferences, *pane);
        }
        throw;
    }
    if (!self || !pane) {
        co_return false;
    }
    removeEntry(m_openingReferences, *pane);
    // Adoption must both succeed and leave the pane on the new cache file before the tracked
    // reference is replaced.
    if (!adopted || !showsCacheFile(*pane, reference.cachePath)) {
        co_return false;
    }
    setEntry(m_trackedReferences, *pane, std::move(reference));
    bind(*pane, true);
    publishTrackedPaths();
    if (m_operations.showDocumentInActivePane) {
        m_operations.showDocumentInActivePane(*pane);
    }
    pane->requestFocus();
    co_return true;
}

// Clears both lists, since the pane may be tracked for one note while another is opening in it.
// The paths are published even if it had no entry.
void MkCloudDocumentOpenController::detach(const MkDocumentPaneController &pane)
{
    removeEntry(m_openingReferences, pane);
    removeEntry(m_trackedReferences, pane);
    bind(const_cast<MkDocumentPaneController &>(pane), false);
    publishTrackedPaths();
}

// Empties both lists before publishing, so listeners receive an empty set. The panes are neither
// closed nor unbound here.
void MkCloudDocumentOpenController::dispose()
{
    m_trackedReferences.clear();
    m_openingReferences.clear();
    publishTrackedPaths();
}
