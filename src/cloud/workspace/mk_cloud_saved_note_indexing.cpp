/*
 * Follows up a saved cloud note: its text goes to the cloud index, and when the index reports that
 * card ids collide, a claim for them is run. Both steps are callbacks the caller may leave unset,
 * and without the first nothing happens at all. The claim depends on the first step's answer, so
 * an indexing failure ends the run before it. Exceptions from either step are caught and turned
 * into a message, as the save itself has already succeeded.
 */
#include "cloud/workspace/mk_cloud_saved_note_indexing.h"

#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "cloud/workspace/mk_cloud_workspace_log.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"

#include <exception>
#include <optional>
#include <utility>

namespace {

const QString kSavedNoteIndexArea = QStringLiteral("cloud index");

} // namespace

QCoro::Task<void> MkCloudSavedNoteIndexing::indexSavedNote(MkCloudSavedNoteIndexing indexing,
                                                           MkDocumentPaneController &pane,
                                                           MkDocumentSaveAttempt attempt,
                                                           MkCloudProviderItem item,
                                                           MkCloudDocumentReference reference)
{
    if (!indexing.recordUploadedMarkdown) {
        co_return;
    }
    const auto show = [&indexing](const QString &message) {
        if (indexing.showMessage) {
            indexing.showMessage(message);
        }
    };
    // An empty message switches off the log entry only; the user's message is shown separately
    // either way.
    const auto log = [&reference](const QString &message, const std::exception_ptr &failure) {
        if (!message.isEmpty()) {
            mkLogCloudWorkspaceFailure(message, kSavedNoteIndexArea,
                                       QStringLiteral("workspace=%1 item=%2")
                                           .arg(reference.workspaceId, reference.itemId),
                                       failure);
        }
    };
    const std::optional<MkMarkdownSemanticSnapshot> &given = attempt.semanticSnapshot;
    // Judged on the snapshot the attempt brought, not on the completed one: no snapshot, no card
    // list or an empty list all give false.
    const bool checkCollision = given && given->cards() && !given->cards()->isEmpty();
    std::optional<MkMarkdownSemanticSnapshot> snapshot;
    if (given) {
        // Must stay ahead of the first co_await: the pane is held by plain reference, and nothing
        // here keeps it alive while the coroutine is suspended.
        snapshot = pane.completeMarkdownSemantics(given, true, true);
    }
    bool collides = false;
    std::exception_ptr failure;
    // Named, not a temporary: this compiler destroys aggregate temporaries inside co_await twice.
    MkCloudUploadIndexing upload {std::move(snapshot), false, checkCollision};
    try {
        collides = co_await indexing.recordUploadedMarkdown(std::move(item), attempt.source, reference,
                                                            std::move(upload));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log(indexing.indexFailureLog, failure);
        show(QStringLiteral("The note was saved, but the search index could not be updated."));
        co_return;
    }
    if (!collides || !indexing.claimCardIdsForEditedDocument) {
        co_return;
    }
    // The test keeps its own guarded pointer and copies of the ids, so it can be called at any
    // later time; once the controller is gone it answers that no note is open.
    const QPointer<MkCloudDocumentOpenController> open = indexing.openController;
    const MkCloudIndexController::DocumentOpenTest isOpen =
        [open, account = reference.providerAccountId, workspaceId = reference.workspaceId](
            const QString &itemId) {
            return open
                && open->trackedDocumentState(itemId, account, workspaceId)
                       != MkCloudTrackedDocumentState::notOpen;
        };
    try {
        const SrsCardEditIdResult claimed = co_await indexing.claimCardIdsForEditedDocument(isOpen, reference);
        // A claim can also end without an exception and still leave duplicates, which gets its own
        // message.
        if (claimed.hasUnresolvedChanges()) {
            show(QStringLiteral("The note was saved, but some duplicate card IDs still need explicit "
                                "resolution."));
        }
    } catch (...) {
        log(indexing.claimFailureLog, std::current_exception());
        show(QStringLiteral("The note was saved, but its duplicate card IDs could not be fully resolved."));
    }
}
