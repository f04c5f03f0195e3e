/*
 * Carries out save, Save As, close and open for a pane and keeps the search index in step with
 * what was written. A save gives card tags their ids, captures the text, offers it to a
 * tracked-save hook, writes it and then updates the index; an open first settles unsaved changes.
 * The work runs in coroutines, during whose waits the pane or this object can be destroyed, so
 * QPointers tell whether they still exist. Pane lookup, dialogs, messages and the index come in as
 * callbacks, many of which may be empty.
 */
#include "editor/note_editor/mk_opened_note_actions.h"

#include "editor/doc_type/mk_doc_type_resolver.h"
#include "editor/doc_type/mk_doc_types.h"
#include "editor/mk_editor/view_model/commands/srs/mk_assign_card_ids_command.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"
#include "search/controller/mk_note_search_controller.h"
#include "srs/cards/mk_srs_card_id.h"
#include "srs/cards/mk_srs_card_replacement_ids.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QPointer>
#include <QSet>

#include <exception>

namespace {

const QString kOnlyUtf8Text = QStringLiteral("Only valid UTF-8 text files can be opened");
const QString kIndexUpdateFailed =
    QStringLiteral("Note saved, but the search index could not be updated");

// Compares ids and not pointers; a pane without a document type is not a Markdown pane.
bool isMarkdownPane(const MkDocumentPaneController &pane)
{
    return pane.docType() && pane.docType()->id() == MkDocTypes::markdown()->id();
}

bool fileStatChanged(const WorkspaceEntryStatus &before,
                     const std::optional<WorkspaceEntryStatus> &after)
{
    // A file that is gone now counts as unchanged: there is nothing to reload from.
    return after && (after->modifiedAtMs != before.modifiedAtMs || after->size != before.size);
}

} // namespace

const QString &OpenedNoteActions::onlyUtf8TextMessage()
{
    return kOnlyUtf8Text;
}

// Sorts an exception by rethrowing it and catching it by type. `error` must not be null, because
// rethrowing a null exception_ptr is undefined.
bool OpenedNoteActions::isUndecodableTextError(const std::exception_ptr &error)
{
    // A file system error has no type of its own for a failed decoding, so the text tells it apart
    // from errors such as denied access. Both the message and the system's text are searched.
    static const QString decodeFailure = QStringLiteral("Failed to decode data using encoding");
    try {
        std::rethrow_exception(error);
    } catch (const MkFormatException &) {
        return true;
    } catch (const MkFileSystemException &fileError) {
        return fileError.message().contains(decodeFailure)
               || fileError.osError().contains(decodeFailure);
    } catch (...) {
        return false;
    }
}

// ---- search operations ----

OpenedNoteSearchOperations OpenedNoteSearchOperations::of(NoteSearchController &controller)
{
    OpenedNoteSearchOperations operations;
    // The closures hold a guarded pointer, so they can outlive the controller: once it is
    // destroyed the tasks do nothing, the collision check answers false and the loaders give empty
    // lists.
    QPointer<NoteSearchController> search(&controller);
    operations.upsertMarkdownFile = [search](QString path) -> QCoro::Task<void> {
        // `search` is read before the coroutine suspends and not after it, so the running task
        // does not need the closure's captures later.
        if (search) {
            co_await search->upsertMarkdownFile(std::move(path));
        }
    };
    operations.upsertMarkdownSnapshot =
        [search](WorkspaceEntryStatus expectedStat, QString path, QString source,
                 std::optional<MkMarkdownSemanticSnapshot> snapshot) -> QCoro::Task<void> {
        if (search) {
            co_await search->upsertMarkdownSnapshot(std::move(path), std::move(source),
                                                    expectedStat, std::move(snapshot));
        }
    };
    // The order of the arguments differs from the callback above: here the snapshot comes before
    // the source.
    operations.upsertMarkdownSnapshotAndCheckSrsCardIdCollision =
        [search](WorkspaceEntryStatus expectedStat, QString path,
                 std::optional<MkMarkdownSemanticSnapshot> snapshot,
                 QString source) -> QCoro::Task<bool> {
        if (!search) {
            co_return false;
        }
        co_return co_await search->upsertMarkdownSnapshotAndCheckSrsCardIdCollision(
            std::move(path), std::move(source), expectedStat, std::move(snapshot));
    };
    operations.claimSrsCardIdsForEditedFile = [search](QString path) -> QCoro::Task<void> {
        if (search) {
            co_await search->claimSrsCardIdsForEditedFile(std::move(path));
        }
    };
    operations.loadAllSrsCards = [search] {
        return search ? search->loadAllSrsCards() : QList<SrsCard>();
    };
    operations.loadSrsReviewEventCardIds = [search] {
        return search ? search->loadSrsReviewEventCardIds() : QStringList();
    };
    return operations;
}

// ---- construction and helpers ----

OpenedNoteActions::OpenedNoteActions(OpenedNoteActionsDependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
}

// An explicit target wins; without one the active pane is used. The result can be null, so callers
// have to test it.
MkDocumentPaneController *OpenedNoteActions::resolvePane(MkDocumentPaneController *target) const
{
    if (target) {
        return target;
    }
    return m_dependencies.activePane ? m_dependencies.activePane() : nullptr;
}

// Without the callback no pane counts as part of the workspace, which turns off both the index
// updates and the look at other notes' card ids.
bool OpenedNoteActions::participates(const MkDocumentPaneController &pane) const
{
    return m_dependencies.participatesInWorkspace && m_dependencies.participatesInWorkspace(pane);
}

void OpenedNoteActions::report(const QString &message) const
{
    if (m_dependencies.showMessage) {
        m_dependencies.showMessage(message);
    }
}

// The folder shown in the panel comes before the workspace root. An empty root counts as none, and
// no result leaves the choice of the directory to the pane.
std::optional<QString> OpenedNoteActions::saveInitialDirectory() const
{
    if (m_dependencies.folderPanelDirectory) {
        if (std::optional<QString> folder = m_dependencies.folderPanelDirectory()) {
            return folder;
        }
    }
    if (m_dependencies.workspaceRoot) {
        if (std::optional<QString> root = m_dependencies.workspaceRoot(); root && !root->isEmpty()) {
            return root;
        }
    }
    return std::nullopt;
}

// Meant for comparing and not for opening files: lower-casing can name a different file where the
// file system tells cases apart.
QString OpenedNoteActions::normalizeSearchPath(const QString &path)
{
    QString normalized = path;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return normalized.toLower();
}

// A card's stored path can be absolute, relative to the root or a bare name, so each form is
// produced. "/home/u/Notes/Work/Plan.md" with the root "/home/u/Notes" gives
// "/home/u/notes/work/plan.md", "plan.md" and "work/plan.md".
QStringList OpenedNoteActions::currentSearchPaths(const QString &path,
                                                  const std::optional<QString> &workspaceRoot)
{
    // A note that was never saved has no path, and an empty list then excludes no cards.
    if (path.isEmpty()) {
        return {};
    }
    QStringList paths{normalizeSearchPath(path), normalizeSearchPath(QFileInfo(path).fileName())};
    if (workspaceRoot && !workspaceRoot->isEmpty()) {
        paths.append(normalizeSearchPath(QDir(*workspaceRoot).relativeFilePath(path)));
    }
    return paths;
}

std::optional<WorkspaceEntryStatus> OpenedNoteActions::fileStat(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        return std::nullopt;
    }
    WorkspaceEntryStatus status;
    status.type = info.isDir() ? WorkspaceEntryType::folder : WorkspaceEntryType::file;
    status.modifiedAtMs = info.lastModified().toMSecsSinceEpoch();
    // The size of a folder depends on the platform, so folders report 0.
    status.size = info.isDir() ? 0 : info.size();
    return status;
}

// ---- card ids ----

bool OpenedNoteActions::ensureOpenCardIdsBeforeSave(MkDocumentPaneController &pane,
                                                    bool participates)
{
    // The result tells whether the note has cards, not whether ids were added;
    // `updateIndexAfterSave` uses it to choose the index call that checks for collisions.
    if (!isMarkdownPane(pane)) {
        return false;
    }
    const std::optional<MkMarkdownSemanticSnapshot> snapshot =
        pane.completeMarkdownSemantics(std::nullopt, true);
    if (!snapshot || !snapshot->cards() || snapshot->cards()->isEmpty()) {
        return false;
    }
    const QList<SrsCard> &ownCards = *snapshot->cards();
    const bool allValid = std::all_of(ownCards.begin(), ownCards.end(), [](const SrsCard &card) {
        return SrsCardId::isValid(card.id());
    });
    // With valid ids throughout nothing is planned and the note is not edited. A clash with
    // another note is dealt with in `updateIndexAfterSave`.
    if (allValid) {
        return true;
    }

    QList<SrsCard> cards;
    QStringList reservedIds;
    if (participates) {
        const std::optional<QString> root =
            m_dependencies.workspaceRoot ? m_dependencies.workspaceRoot() : std::nullopt;
        const QSet<QString> ownPaths = [&] {
            const QStringList paths = currentSearchPaths(pane.filePath().value_or(QString()), root);
            return QSet<QString>(paths.begin(), paths.end());
        }();
        if (m_dependencies.search.loadAllSrsCards) {
            for (const SrsCard &card : m_dependencies.search.loadAllSrsCards()) {
                // The index still holds this note's earlier cards. Left in the list, they would
                // make the note's own ids look taken by another note.
                if (!ownPaths.contains(normalizeSearchPath(card.filePath()))) {
                    cards.append(card);
                }
            }
        }
        if (m_dependencies.search.loadSrsReviewEventCardIds) {
            reservedIds = m_dependencies.search.loadSrsReviewEventCardIds();
        }
    }
    // Other notes' cards come first and the own ones after them: with 3 foreign and 2 own cards
    // `firstOwn` is 3, and keys 3 and 4 are the own cards.
    const qsizetype firstOwn = cards.size();
    cards.append(ownCards);
    // The planner hands each element of `cards` itself, so its place tells whose card it is.
    const SrsCard *ownBegin = cards.constData() + firstOwn;
    const QMap<qsizetype, QString> replacements = replacementSrsCardIds(
        cards, reservedIds, [ownBegin](const SrsCard &card) { return &card >= ownBegin; },
        m_dependencies.clock ? *m_dependencies.clock : MkClock::system());

    QMap<qsizetype, QString> idsByLine;
    for (auto it = replacements.begin(); it != replacements.end(); ++it) {
        // Changes from list positions to line numbers, because the command edits the note by line.
        // Keys below `firstOwn` belong to other notes and must not touch this one.
        if (it.key() >= firstOwn) {
            idsByLine.insert(cards[it.key()].lineIndex(), it.value());
        }
    }
    // No replacement is needed, but the note still has cards, so the answer stays true and no
    // empty edit is made.
    if (idsByLine.isEmpty()) {
        return true;
    }
    // Goes through the pane's command path and so changes the open document; the text to save has
    // to be captured after this.
    pane.executeCommand(AssignCardIdsCommand(idsByLine));
    report(idsByLine.size() == 1
               ? QStringLiteral("Added an ID to 1 card tag")
               : QStringLiteral("Added IDs to %1 card tags").arg(idsByLine.size()));
    return true;
}

// ---- saving ----

void OpenedNoteActions::reportRefusedSave(const MkDocumentPaneController &pane, bool saveAs) const
{
    // The pane's state after the refusal tells the reason. There is no default, so a compiler that
    // checks switches can point out a state added later.
    switch (pane.openFileState()) {
    case MkOpenFileState::synchronized:
        return; // cancelled by the user, or the pane moved on
    case MkOpenFileState::deletedOnDisk:
        report(saveAs ? QStringLiteral("The file no longer exists on disk; choose a new location "
                                       "to preserve this copy")
                      : QStringLiteral(
                            "The file no longer exists on disk; use Save As to preserve this copy"));
        return;
    case MkOpenFileState::unavailable:
        report(saveAs ? QStringLiteral("The file provider is unavailable; choose a new location to "
                                       "preserve this copy")
                      : QStringLiteral(
                            "The file provider is unavailable; reconnect it or use Save As"));
        return;
    case MkOpenFileState::changedOnDisk:
        report(saveAs ? QStringLiteral(
                            "The file changed on disk; reload it or choose a new location")
                      : QStringLiteral("The file changed on disk; reload it or use Save As"));
        return;
    }
}

OpenedNoteActions::PreparedSave OpenedNoteActions::prepareSave(MkDocumentPaneController &pane,
                                                               bool inWorkspace)
{
    // The ids must be in the document before the capture, or the file would be written without
    // them. The semantics are asked for again afterwards because assigning ids changes the text
    // they were parsed from.
    const bool hasCards = ensureOpenCardIdsBeforeSave(pane, inWorkspace);
    return {pane.captureSaveAttempt(pane.completeMarkdownSemantics(std::nullopt, true)), hasCards};
}

QCoro::Task<std::optional<bool>>
OpenedNoteActions::offerTrackedSave(TrackedSaveHook hook, MkDocumentPaneController *pane,
                                    MkDocumentSaveAttempt attempt)
{
    // An empty answer means that no hook handled the save and the ordinary one has to run; a
    // value, even false, is final.
    if (!hook || !pane) {
        co_return std::nullopt;
    }
    // `hook` is a parameter by value, so the function lives in this coroutine's frame even if the
    // object that supplied it is destroyed meanwhile.
    co_return co_await hook(*pane, std::move(attempt));
}

QCoro::Task<bool> OpenedNoteActions::saveSourceFile(bool refreshSearchIndex,
                                                    MkDocumentPaneController *targetController)
{
    QPointer<MkDocumentPaneController> pane(resolvePane(targetController));
    if (!pane) {
        co_return false;
    }
    QPointer<OpenedNoteActions> self(this);
    // Read before the save, which gives a new note its path.
    const bool wasNew = !pane->filePath().has_value();
    const bool inWorkspace = participates(*pane);
    const PreparedSave prepared = prepareSave(*pane, inWorkspace);
    const MkDocumentSaveAttempt &attempt = prepared.attempt;
    const bool hasCards = prepared.hasCards;
    // When the hook took the save over, its answer is returned at once, so the write, the messages
    // and the index update below are skipped.
    if (const std::optional<bool> tracked =
            co_await offerTrackedSave(m_dependencies.trackedSave, pane.data(), attempt)) {
        co_return *tracked;
    }
    if (!self || !pane) {
        co_return false;
    }

    bool saved = false;
    // Copied before the write, because the message for a failed save must not depend on a pane
    // that may be gone by then. A blank name falls back to a general phrase.
    const QString displayName =
        mkTrim(pane->openedDocumentDisplayName().value_or(QString())).isEmpty()
            ? QStringLiteral("this note")
            : *pane->openedDocumentDisplayName();
    // An exception means that the write failed; a plain false means that it was cancelled or
    // refused and is explained from the pane's state.
    try {
        saved = co_await pane->saveSourceFile(attempt, saveInitialDirectory());
    } catch (...) {
        if (self) {
            report(QStringLiteral("Could not save \"") + displayName
                   + QStringLiteral("\"; changes remain unsaved. Check folder access and available "
                                    "disk space."));
        }
        co_return false;
    }
    if (!self || !pane) {
        // The file may have been written although its pane is gone, so the real result is passed
        // on and not a plain false.
        co_return saved;
    }
    if (!saved) {
        reportRefusedSave(*pane, false);
        co_return false;
    }
    // The index follows Markdown notes of the workspace only. A caller can leave the update out,
    // for instance when it refreshes the index itself.
    if (refreshSearchIndex && inWorkspace && isMarkdownPane(*pane)) {
        co_await updateIndexAfterSave(pane.data(), attempt, hasCards);
        if (!self) {
            co_return true;
        }
    }
    // Saving an existing file adds no entry to the workspace, so a refresh is needed just for a
    // note that had no path before.
    if (wasNew && inWorkspace && m_dependencies.refreshAfterFileChange) {
        m_dependencies.refreshAfterFileChange();
    }
    co_return true;
}

QCoro::Task<bool> OpenedNoteActions::saveSourceFileAs(MkDocumentPaneController *target)
{
    QPointer<MkDocumentPaneController> pane(resolvePane(target));
    if (!pane) {
        co_return false;
    }
    QPointer<OpenedNoteActions> self(this);
    const bool inWorkspace = participates(*pane);
    const PreparedSave prepared = prepareSave(*pane, inWorkspace);
    const MkDocumentSaveAttempt &attempt = prepared.attempt;
    const bool hasCards = prepared.hasCards;
    if (const std::optional<bool> tracked =
            co_await offerTrackedSave(m_dependencies.trackedSaveAs, pane.data(), attempt)) {
        co_return *tracked;
    }
    if (!self || !pane) {
        co_return false;
    }

    bool saved = false;
    try {
        saved = co_await pane->saveSourceFileAs(attempt, saveInitialDirectory());
    } catch (...) {
        if (self) {
            report(QStringLiteral("Could not save the note; changes remain unsaved. Check folder "
                                  "access and available disk space."));
        }
        co_return false;
    }
    if (!self || !pane) {
        co_return saved;
    }
    if (!saved) {
        reportRefusedSave(*pane, true);
        co_return false;
    }
    // Save As always lands at a new path, so the index learns about it whatever the caller asked.
    if (inWorkspace && isMarkdownPane(*pane)) {
        co_await updateIndexAfterSave(pane.data(), attempt, hasCards);
        if (!self) {
            co_return true;
        }
    }
    // Unlike an ordinary save this does not ask whether the note was new, because a file can
    // appear at the chosen path either way.
    if (inWorkspace && m_dependencies.refreshAfterFileChange) {
        m_dependencies.refreshAfterFileChange();
    }
    co_return true;
}

QCoro::Task<void> OpenedNoteActions::updateIndexAfterSave(MkDocumentPaneController *target,
                                                          MkDocumentSaveAttempt attempt,
                                                          bool hasCards)
{
    QPointer<MkDocumentPaneController> pane(target);
    QPointer<OpenedNoteActions> self(this);
    // A copy of the callbacks, so that their closures stay alive across the waits even if this
    // object is destroyed.
    const OpenedNoteSearchOperations search = m_dependencies.search;
    try {
        const std::optional<QString> path = pane->filePath();
        // The caret is remembered before the first wait, because a later reload replaces the
        // editor and its caret.
        const std::optional<int> caretLine = pane->currentCaretLineNumber();
        // Taken right after the save and before any index call, so that a later difference shows
        // that the file was written again during the indexing.
        const std::optional<WorkspaceEntryStatus> status =
            path ? fileStat(*path) : std::nullopt;
        const std::optional<MkMarkdownSemanticSnapshot> snapshot =
            attempt.semanticSnapshot
                ? pane->completeMarkdownSemantics(attempt.semanticSnapshot, true, true)
                : std::nullopt;

        bool collision = false;
        // Without a status there is nothing to tie a snapshot to, so the index is asked to take
        // the file by its path alone. Without a path it is not called.
        if (!path || !status) {
            if (path && search.upsertMarkdownFile) {
                co_await search.upsertMarkdownFile(*path);
            }
        } else if (hasCards) {
            if (search.upsertMarkdownSnapshotAndCheckSrsCardIdCollision) {
                collision = co_await search.upsertMarkdownSnapshotAndCheckSrsCardIdCollision(
                    *status, *path, snapshot, attempt.source);
            }
        } else if (search.upsertMarkdownSnapshot) {
            co_await search.upsertMarkdownSnapshot(*status, *path, attempt.source, snapshot);
        }
        // `collision` can be true only after the branch that had both a path and a status, so
        // `path` holds a value here.
        if (collision && search.claimSrsCardIdsForEditedFile) {
            co_await search.claimSrsCardIdsForEditedFile(*path);
        }

        // Reloads only if the pane still shows the same file, has no unsaved edits and the file
        // has changed since `status`. A file of 1200 bytes that indexing made 1236 bytes long is
        // reloaded; with new typing in the pane it is left alone, since a reload would discard
        // that typing.
        if (!self || !pane || !path || !status || pane->filePath() != path || pane->isDirty()
            || !fileStatChanged(*status, fileStat(*path))) {
            co_return;
        }
        co_await pane->reloadOpenedSourceFile(caretLine);
        if (!self || !pane) {
            co_return;
        }
        // The caret line is also scrolled to, so that the reader stays at the place where the note
        // was saved.
        if (caretLine) {
            pane->scrollToLineNumber(*caretLine);
        }
        report(QStringLiteral("Reloaded note after indexing updated the saved file"));
    } catch (...) {
        // The file is already written, so a failed index update is reported and not passed on; the
        // save still counts as successful.
        if (self) {
            report(kIndexUpdateFailed);
        }
    }
}

// ---- closing ----

QCoro::Task<bool> OpenedNoteActions::confirmCloseIfDirty(bool refreshSearchIndexAfterSave,
                                                         MkDocumentPaneController *targetController)
{
    co_return co_await confirmOn(resolvePane(targetController), refreshSearchIndexAfterSave);
}

QCoro::Task<bool> OpenedNoteActions::confirmOn(MkDocumentPaneController *target,
                                               bool refreshSearchIndexAfterSave)
{
    QPointer<MkDocumentPaneController> pane(target);
    // No pane or no unsaved change means that nothing can be lost, so closing goes ahead without a
    // question.
    if (!pane || !pane->isDirty()) {
        co_return true;
    }
    // With nobody to ask, the unsaved text is kept and the close is refused.
    if (!m_dependencies.confirmUnsavedChanges) {
        co_return false;
    }
    QPointer<OpenedNoteActions> self(this);
    // A local copy keeps the function alive while the dialog is open, even if this object and its
    // dependencies go away.
    const auto confirm = m_dependencies.confirmUnsavedChanges;
    const NoteCloseDecision decision = co_await confirm();
    if (!self) {
        co_return false;
    }
    switch (decision) {
    case NoteCloseDecision::save: {
        if (!pane) {
            co_return false;
        }
        // A tab that is not shown, and every tab while a review's page covers them, is
        // suspended and refuses saves: asked to save it, it is brought up to date with its file
        // first (leaving the program mid-review asks about each edited note).
        if (pane->lifecycleState() != MkDocumentPaneLifecycleState::responsive) {
            co_await pane->reactivate();
            if (!self || !pane) {
                co_return false;
            }
        }
        const bool saved = co_await saveSourceFile(refreshSearchIndexAfterSave, pane.data());
        // A successful save is not enough: text typed while it ran leaves the pane dirty, and
        // closing then would lose it.
        co_return saved && pane && !pane->isDirty();
    }
    case NoteCloseDecision::discard:
        // The edits are not cleared here; the caller's next step, such as opening another file,
        // replaces them.
        co_return true;
    case NoteCloseDecision::cancel:
        co_return false;
    }
    co_return false;
}

// ---- opening ----

QCoro::Task<void> OpenedNoteActions::openSourceFile()
{
    QPointer<MkDocumentPaneController> pane(resolvePane(nullptr));
    QPointer<OpenedNoteActions> self(this);
    // The order matters: the pane is tested before it is used, and both pointers are tested again
    // after the wait in the middle.
    if (!pane || !co_await confirmOn(pane.data(), true) || !self || !pane) {
        co_return;
    }
    const MkOpenSourceFileResult result = co_await pane->openSourceFile();
    if (!self || !pane) {
        co_return;
    }
    switch (result) {
    case MkOpenSourceFileResult::opened:
        // The path is read from the pane because the user chose it during the open, so it was not
        // known before.
        if (pane->filePath() && m_dependencies.recordRecentFile) {
            m_dependencies.recordRecentFile(*pane->filePath());
        }
        break;
    case MkOpenSourceFileResult::unsupportedText:
        report(kOnlyUtf8Text);
        break;
    case MkOpenSourceFileResult::cancelled:
        break;
    }
}

QCoro::Task<MkOpenSourceFileResult>
OpenedNoteActions::openSourceFileAtPath(QString path, bool reportUnsupportedText)
{
    QPointer<MkDocumentPaneController> pane(resolvePane(nullptr));
    if (!pane) {
        co_return MkOpenSourceFileResult::cancelled;
    }
    // A file that is already open is just focused. Opening it again would ask about unsaved
    // changes and replace the text being edited.
    if (pane->filePath() == path) {
        pane->requestFocus();
        co_return MkOpenSourceFileResult::opened;
    }
    QPointer<OpenedNoteActions> self(this);
    if (!co_await confirmOn(pane.data(), true) || !self || !pane) {
        co_return MkOpenSourceFileResult::cancelled;
    }
    // The file is read and its type settled before the pane is touched, so an unreadable text
    // leaves the present note open.
    const std::optional<MkResolvedSourceFile> resolved =
        co_await MkDocTypes::resolver().resolveAndReadLocalPath(path);
    if (!self || !pane) {
        co_return MkOpenSourceFileResult::cancelled;
    }
    if (!resolved) {
        if (reportUnsupportedText) {
            report(kOnlyUtf8Text);
        }
        co_return MkOpenSourceFileResult::unsupportedText;
    }
    // The text already read is handed over with the type. The task is awaited in `openAndRecord`,
    // so a failure of it surfaces there.
    co_return co_await openAndRecord(pane.data(), path,
                                     pane->openSourceFileAtPath(path, resolved->docType,
                                                                std::nullopt, std::nullopt,
                                                                resolved->sourceText),
                                     reportUnsupportedText);
}

QCoro::Task<MkOpenSourceFileResult>
OpenedNoteActions::openAndRecord(MkDocumentPaneController *target, QString path,
                                 QCoro::Task<void> opening, bool reportUnsupportedText)
{
    QPointer<MkDocumentPaneController> pane(target);
    QPointer<OpenedNoteActions> self(this);
    std::exception_ptr error;
    try {
        co_await opening;
    } catch (...) {
        error = std::current_exception();
    }
    // An undecodable text becomes an ordinary result, while other errors go on to the caller. The
    // test comes before the look at the pane, so an error is not hidden by a closed pane.
    if (error) {
        if (!isUndecodableTextError(error)) {
            std::rethrow_exception(error);
        }
        if (self && reportUnsupportedText) {
            report(kOnlyUtf8Text);
        }
        co_return MkOpenSourceFileResult::unsupportedText;
    }
    if (!self || !pane) {
        co_return MkOpenSourceFileResult::cancelled;
    }
    pane->requestFocus();
    // A missing file opens nothing, and nothing is recorded for it.
    if (pane->filePath() == path && m_dependencies.recordRecentFile) {
        m_dependencies.recordRecentFile(path);
    }
    co_return MkOpenSourceFileResult::opened;
}

QCoro::Task<void> OpenedNoteActions::openMarkdown(QString path, std::optional<int> line,
                                                  std::optional<int> blockIndex,
                                                  bool scrollToBlock)
{
    QPointer<MkDocumentPaneController> pane(resolvePane(nullptr));
    if (!pane) {
        co_return;
    }
    if (pane->filePath() == path) {
        pane->requestFocus();
        // A line wins over a block index. The block is used here only if the caller asks for it,
        // while an open below passes it to the pane regardless.
        if (line) {
            pane->scrollToLineNumber(*line);
        } else if (scrollToBlock && blockIndex) {
            pane->scrollToBlockIndex(*blockIndex);
        }
        co_return;
    }
    QPointer<OpenedNoteActions> self(this);
    if (!co_await confirmOn(pane.data(), true) || !self || !pane) {
        co_return;
    }
    // The result is not used: a failed decoding has been reported by then, and other errors go on
    // to the caller as exceptions.
    co_await openAndRecord(pane.data(), path,
                           pane->openMarkdownFileAtPath(path, line, blockIndex));
}

QCoro::Task<void> OpenedNoteActions::openMarkdownFileAtPath(QString path)
{
    co_await openMarkdown(std::move(path), std::nullopt, std::nullopt, false);
}

QCoro::Task<void> OpenedNoteActions::openMarkdownFileAtLine(QString path, int line)
{
    co_await openMarkdown(std::move(path), line, std::nullopt, false);
}

QCoro::Task<void> OpenedNoteActions::openMarkdownFileAtSearchBlock(QString path,
                                                                   std::optional<int> blockIndex,
                                                                   QString searchText)
{
    // `path` is copied into the call and not moved, because it is compared again after the open.
    QPointer<OpenedNoteActions> self(this);
    co_await openMarkdown(path, std::nullopt, blockIndex, true);
    if (!self || searchText.trimmed().isEmpty()) {
        co_return;
    }
    MkDocumentPaneController *pane = resolvePane(nullptr);
    // The user may have cancelled the open or switched panes, so the search text is revealed only
    // where the requested file is really shown.
    if (pane && pane->filePath() == path) {
        pane->revealSearchText(searchText, blockIndex);
    }
}

QCoro::Task<void> OpenedNoteActions::openMarkdownFileAtAnchor(QString path,
                                                              std::optional<QString> anchor)
{
    co_await openMarkdown(path, std::nullopt, std::nullopt, false);
    MkDocumentPaneController *pane = resolvePane(nullptr);
    // The active pane is looked up again after the wait, and its path is compared so that a
    // cancelled open does not scroll another note. A blank anchor leaves the note at the place
    // where it opened.
    if (!pane || pane->filePath() != path || !anchor || mkTrim(*anchor).isEmpty()) {
        co_return;
    }
    pane->scrollToHeadingAnchor(*anchor);
}
