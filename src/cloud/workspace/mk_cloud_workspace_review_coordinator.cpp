/*
 * Runs card recall on the active cloud workspace, from choosing the cards to leaving the session.
 * Starting flushes leftover events, filters the cards, refuses duplicated ids and then connects
 * the session's source and event callback. Recorded events raise a pending count, and reaching a
 * threshold, finishing the session or exiting triggers a flush; callers that overlap share one
 * running flush. Resolving duplicate ids is a separate flow that refreshes the index, asks for an
 * owner per id and reports the outcome. Coroutines here can outlive the coordinator, so they test
 * a QPointer after an await before they use members.
 */
#include "cloud/workspace/mk_cloud_workspace_review_coordinator.h"

#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "cloud/workspace/mk_cloud_review_session_source.h"
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "logging/mk_app_log_catch.h"
#include "logging/mk_detached_task.h"
#include "search/cards/mk_srs_card_identity_owner_suggester.h"
#include "srs/review_session/coordinator/mk_review_coordinator_search.h"
#include "srs/review_session/mk_review_session_view_model.h"

#include <QSet>

#include <QCoroFuture>

#include <algorithm>

namespace {

// Both parameters are taken by value because the task runs detached: the coroutine frame keeps the
// source and the cards alive until the prefetch ends.
QCoro::Task<void> cloudReviewPrefetch(std::shared_ptr<MkCloudReviewSessionSource> source,
                                      QList<SrsCard> cards)
{
    // The source reports each note it could not load; the session waits per card.
    co_await source->prefetch(std::move(cards));
}

} // namespace

// State shared between the starter of a flush and its coroutine. It holds the promise outside the
// coordinator, so waiting callers can still be answered after the coordinator is gone.
struct MkCloudWorkspaceReviewCoordinator::FlushRun
{
    QPromise<bool> promise;
    int flushedCount = 0;
    QString workspaceId;
};

MkCloudWorkspaceReviewCoordinator::MkCloudWorkspaceReviewCoordinator(
    MkCloudWorkspaceReviewCoordinatorDependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
    if (ReviewSessionViewModel *session = m_dependencies.reviewSession) {
        m_sessionConnection = connect(
            session, &ReviewSessionViewModel::changed, this,
            mkCatchingAndLogging(kLogArea, QStringLiteral("Could not follow the cloud review"),
                                 [this] { onSessionChanged(); }));
    }
}

MkCloudWorkspaceReviewCoordinator::~MkCloudWorkspaceReviewCoordinator()
{
    dispose();
}

void MkCloudWorkspaceReviewCoordinator::dispose()
{
    // Clearing the handle makes a second call harmless, which matters because the destructor calls
    // this again after an explicit dispose.
    if (m_sessionConnection) {
        disconnect(m_sessionConnection);
        m_sessionConnection = {};
    }
}

std::shared_ptr<MkCloudRuntimeClient> MkCloudWorkspaceReviewCoordinator::activeRuntime() const
{
    MkCloudWorkspaceActions *actions = m_dependencies.cloudWorkspaceActions;
    // Looked up on each call and not cached, since the active workspace can change. The shared
    // pointer lets a caller hold the runtime across an await.
    return actions != nullptr ? actions->sharedCloudRuntime() : nullptr;
}

std::optional<MkCloudWorkspaceConfig> MkCloudWorkspaceReviewCoordinator::activeWorkspace() const
{
    MkCloudWorkspaceActions *actions = m_dependencies.cloudWorkspaceActions;
    return actions != nullptr ? actions->activeCloudWorkspace() : std::nullopt;
}

bool MkCloudWorkspaceReviewCoordinator::isAvailable() const
{
    return activeRuntime() != nullptr && activeWorkspace().has_value();
}

void MkCloudWorkspaceReviewCoordinator::show(const QString &message) const
{
    if (m_dependencies.showMessage) {
        m_dependencies.showMessage(message);
    }
}

QCoro::Task<void> MkCloudWorkspaceReviewCoordinator::startReview(QStringList paths)
{
    // Forwards the task of start without being a coroutine itself. An empty path list means no
    // filter.
    return start(false, std::move(paths));
}

QCoro::Task<void> MkCloudWorkspaceReviewCoordinator::startCustomRecall(QStringList paths)
{
    return start(true, std::move(paths));
}

QCoro::Task<void> MkCloudWorkspaceReviewCoordinator::start(bool customRecall, QStringList paths)
{
    QPointer<MkCloudWorkspaceReviewCoordinator> self(this);
    if (!isAvailable()) {
        show(kCacheUnavailable);
        co_return;
    }
    // Events left from an earlier recall must be flushed first, because the count is set back to
    // zero further down. A failed flush stops the start and keeps the count.
    if (m_pendingEventCount > 0) {
        // A failed flush reported itself.
        const bool flushed = co_await flushPendingReviewEvents();
        if (!self || !flushed) {
            co_return;
        }
    }
    if (m_dependencies.canStartReview) {
        // A local copy of the callable stays alive while its task is awaited.
        const auto canStart = m_dependencies.canStartReview;
        const bool allowed = co_await canStart();
        if (!self || !allowed) {
            co_return;
        }
    }
    // Read again because the awaits above may have let the workspace or the runtime change since
    // isAvailable() was tested.
    const std::optional<MkCloudWorkspaceConfig> workspace = activeWorkspace();
    const std::shared_ptr<MkCloudRuntimeClient> runtime = activeRuntime();
    if (!workspace || runtime == nullptr) {
        show(kCacheUnavailable);
        co_return;
    }
    QPointer<ReviewSessionViewModel> session(m_dependencies.reviewSession);
    if (!session) {
        co_return;
    }
    ReviewCoordinatorSearch &search = m_dependencies.searchController != nullptr
                                          ? *m_dependencies.searchController
                                          : ReviewCoordinatorSearch::none();
    QList<SrsCard> cards = customRecall ? search.loadAllSrsCards() : search.loadDueSrsCards();
    // Paths must equal the card's file path exactly; with an empty list all loaded cards stay in.
    if (!paths.isEmpty()) {
        const QSet<QString> wanted(paths.cbegin(), paths.cend());
        cards.removeIf([&](const SrsCard &card) { return !wanted.contains(card.filePath()); });
    }
    // Only a chosen card with a duplicated id blocks the start. If X is duplicated but the chosen
    // cards have ids Y and Z, recall begins; cards without an id do not block.
    QSet<QString> duplicated;
    for (const SrsCardIdCollision &collision : search.loadSrsCardIdCollisions()) {
        duplicated.insert(collision.cardId);
    }
    const bool blocked = std::any_of(cards.cbegin(), cards.cend(), [&](const SrsCard &card) {
        return card.id() && duplicated.contains(*card.id());
    });
    if (blocked) {
        show(QStringLiteral("Resolve duplicate card IDs before starting recall."));
        co_return;
    }

    // Set before the session starts, since onSessionChanged ignores signals while m_active is
    // false.
    m_pendingEventCount = 0;
    m_active = true;
    auto source = std::make_shared<MkCloudReviewSessionSource>(
        m_dependencies.cloudWorkspaceActions->localIndexController(), runtime,
        m_dependencies.showMessage, *workspace);
    session->setSourceAdapter(source);
    // The session may keep this callback longer than the coordinator lives, so it goes through the
    // QPointer. It is installed before startWithCards so that events from the first card on are
    // counted.
    session->setOnReviewEvent([self](const SrsReviewEvent &event) {
        if (self) {
            self->recordEvent(event);
        }
    });
    session->startWithCards(cards,
                            customRecall ? ReviewSessionMode::customRecall
                                         : ReviewSessionMode::scheduled,
                            QString());
    // Recall does not wait for the notes to load. The cards may be moved only here, after
    // startWithCards has used them.
    mkRunDetached(cloudReviewPrefetch(std::move(source), std::move(cards)),
                  QStringLiteral("Could not load cloud card sources for recall"), kLogArea);
}

void MkCloudWorkspaceReviewCoordinator::recordEvent(const SrsReviewEvent &event)
{
    // Recorded before it is counted, so a flush triggered by this very event starts with the event
    // already handed over.
    if (m_dependencies.searchController != nullptr) {
        m_dependencies.searchController->recordSrsReviewEvent(event);
    }
    ++m_pendingEventCount;
    // Testing with >= lets a failed flush be retried: the count stays at or above the threshold,
    // so the next event triggers another attempt.
    if (m_pendingEventCount >= kFlushThreshold) {
        // The flush reports its own failure and keeps the count for the next one.
        const QFuture<bool> flush = flushPendingReviewEvents();
        Q_UNUSED(flush);
    }
}

void MkCloudWorkspaceReviewCoordinator::onSessionChanged()
{
    const ReviewSessionViewModel *session = m_dependencies.reviewSession;
    // A finished session leaves m_active set, because only exit() ends the recall. Further signals
    // in the finished state therefore pass this test too, and the pending count decides whether
    // there is anything to flush.
    if (!m_active || session == nullptr || session->state() != ReviewSessionState::finished) {
        return;
    }
    if (const std::shared_ptr<MkCloudRuntimeClient> runtime = activeRuntime()) {
        runtime->setReviewWorkingSet({});
    }
    if (m_pendingEventCount > 0) {
        const QFuture<bool> flush = flushPendingReviewEvents();
        Q_UNUSED(flush);
    }
}

QFuture<bool> MkCloudWorkspaceReviewCoordinator::flushPendingReviewEvents()
{
    // A caller that arrives during a flush gets the future of that run, so two runs do not
    // overlap.
    if (m_flushInFlight) {
        return *m_flushInFlight;
    }
    // Nothing pending counts as success, which lets exit() go on without a runtime call.
    if (m_pendingEventCount == 0) {
        return QtFuture::makeReadyFuture(true);
    }
    const std::shared_ptr<MkCloudRuntimeClient> runtime = activeRuntime();
    // The count is left untouched, so the events can still be flushed once a runtime is back.
    if (runtime == nullptr) {
        show(kCacheUnavailable);
        return QtFuture::makeReadyFuture(false);
    }
    auto run = std::make_shared<FlushRun>();
    // A snapshot of the count at the start; events recorded while the flush runs are not part of
    // it.
    run->flushedCount = m_pendingEventCount;
    run->workspaceId = runtime->workspaceId();
    run->promise.start();
    const QFuture<bool> future = run->promise.future();
    // Set before the run starts: a worker that answers at once ends the run right here.
    m_flushInFlight = future;
    m_flushRun = run;
    mkRunDetached(runFlush(QPointer<MkCloudWorkspaceReviewCoordinator>(this), runtime, run),
                  QStringLiteral("Could not stage cloud review-event batch"), kEventsLogArea);
    // The local future is returned because the member may already have been reset if the run ended
    // inside the call above.
    return future;
}

QCoro::Task<void>
MkCloudWorkspaceReviewCoordinator::runFlush(QPointer<MkCloudWorkspaceReviewCoordinator> self,
                                            std::shared_ptr<MkCloudRuntimeClient> runtime,
                                            std::shared_ptr<FlushRun> run)
{
    bool staged = false;
    try {
        co_await runtime->flushStagedReviewEventBatches();
        staged = true;
    } catch (...) {
        mkLogCurrentException(kEventsLogArea, QStringLiteral("Could not stage cloud review-event batch"),
                              QStringLiteral("workspace=") + run->workspaceId);
    }
    if (self) {
        // With 5 events at the start and 2 more during the flush, 7 - 5 leaves 2 pending. The
        // lower bound of 0 covers a count that was reset in the meantime. On failure the count is
        // not reduced.
        if (staged) {
            // Events counted during the flush stay for the next one.
            self->m_pendingEventCount = std::max(0, self->m_pendingEventCount - run->flushedCount);
        } else {
            self->show(QStringLiteral("Could not save this recall session to the local cloud "
                                      "update queue. Try again before leaving recall."));
        }
        // Only the run that is still registered clears the members, so it cannot wipe out the
        // entry of another run.
        if (self->m_flushRun == run) {
            self->m_flushRun.reset();
            self->m_flushInFlight.reset();
        }
    }
    // Finished after the members are cleared, so a waiting caller that flushes again starts a new
    // run and does not receive this one. Failure arrives as false, not as an exception, and the
    // answer is given even if the coordinator is gone.
    run->promise.addResult(staged);
    run->promise.finish();
}

QCoro::Task<void> MkCloudWorkspaceReviewCoordinator::exit()
{
    if (!m_active) {
        co_return;
    }
    QPointer<MkCloudWorkspaceReviewCoordinator> self(this);
    QPointer<ReviewSessionViewModel> session(m_dependencies.reviewSession);
    if (session) {
        const bool saved = co_await session->saveBeforeNavigate();
        // A refused save, like a failed flush below, ends the exit with m_active still set, so the
        // recall stays open and the user can try again.
        if (!self || !saved) {
            co_return;
        }
    }
    const bool flushed = co_await flushPendingReviewEvents();
    if (!self || !flushed) {
        co_return;
    }
    // Cleared before session->exit(), so a change signal raised by that call is ignored by
    // onSessionChanged.
    m_active = false;
    if (const std::shared_ptr<MkCloudRuntimeClient> runtime = activeRuntime()) {
        runtime->setReviewWorkingSet({});
    }
    if (session) {
        session->exit();
    }
    if (m_dependencies.restoreLocalBindings) {
        m_dependencies.restoreLocalBindings();
    }
}

QCoro::Task<void> MkCloudWorkspaceReviewCoordinator::resolveCardIdCollisions()
{
    QPointer<MkCloudWorkspaceReviewCoordinator> self(this);
    MkCloudWorkspaceActions *actions = m_dependencies.cloudWorkspaceActions;
    const std::optional<MkCloudWorkspaceConfig> workspace = activeWorkspace();
    const std::shared_ptr<MkCloudRuntimeClient> runtime = activeRuntime();
    if (!workspace || runtime == nullptr) {
        show(kCacheUnavailable);
        co_return;
    }
    MkCloudIndexController &index = actions->localIndexController();
    // Collisions are read from the search after this refresh, so that edits made since the last
    // indexing are taken into account.
    const QFuture<void> refresh = index.refresh();
    co_await refresh;
    if (!self) {
        co_return;
    }
    // If another workspace or runtime became active during the refresh, the flow stops silently,
    // because the index and collisions may no longer belong together.
    const std::optional<MkCloudWorkspaceConfig> still = activeWorkspace();
    if (!still || still->id() != workspace->id() || activeRuntime() != runtime) {
        co_return;
    }
    ReviewCoordinatorSearch &search = m_dependencies.searchController != nullptr
                                          ? *m_dependencies.searchController
                                          : ReviewCoordinatorSearch::none();
    const QList<SrsCardIdCollision> collisions = search.loadSrsCardIdCollisions();
    if (collisions.isEmpty()) {
        co_return;
    }
    const QPointer<MkCloudDocumentOpenController> open(actions->documentOpenController());
    const QString workspaceId = workspace->id();
    const QString accountId = workspace->providerAccountId();
    // Captures copies and a guarded pointer instead of the coordinator, because the same test is
    // handed to the index later. Without an open controller a note counts as not open.
    const auto isOpen = [open, workspaceId, accountId](const QString &itemId) {
        return open
               && open->trackedDocumentState(itemId, accountId, workspaceId)
                      != MkCloudTrackedDocumentState::notOpen;
    };
    QSet<QString> ids;
    for (const SrsCardIdCollision &collision : collisions) {
        ids.insert(collision.cardId);
        for (const SrsCard &occurrence : collision.occurrences) {
            // One open note stops the whole operation before the dialog appears. Occurrences whose
            // path has no indexed item are passed over.
            const std::optional<MkCloudIndexedItem> item =
                index.indexedItemForPath(occurrence.filePath());
            if (item && isOpen(item->item.id)) {
                show(QStringLiteral("Close affected cloud notes before resolving duplicate card IDs."));
                co_return;
            }
        }
    }
    // The suggestions are based on the collisions and the recorded review events of the affected
    // ids, and serve only as a starting point: the owners the dialog returns are the ones applied.
    const MkInsertionOrderedMap<SrsCard> suggested =
        SrsCardIdentityOwnerSuggester(MkCloudIndexController::logicalPathRules())
            .suggest(collisions, search.loadSrsReviewEventsForCardIds(ids));
    SrsCardIdOwners suggestions;
    for (const auto &[id, owner] : suggested) {
        suggestions.insert(id, owner);
    }
    // The dialog needs a living parent widget; if it is gone, the flow ends without changing
    // anything.
    const QPointer<QWidget> context = m_dependencies.context;
    if (!context || !m_dependencies.showResolutionDialog) {
        co_return;
    }
    const CardIdCollisionResolutionDialog dialog = m_dependencies.showResolutionDialog;
    QCoro::Task<std::optional<SrsCardIdOwners>> choosing =
        dialog(std::move(suggestions), collisions, context.data());
    const std::optional<SrsCardIdOwners> owners = co_await std::move(choosing);
    // No owners returned means no choice was made, and nothing is changed.
    if (!self || !owners) {
        co_return;
    }
    // The open test is passed on because notes may have been opened while the dialog was up, after
    // the check made earlier.
    QCoro::Task<SrsCardIdResolutionResult> resolving =
        index.resolveCardIdCollisions(*owners, MkCloudIndexController::DocumentOpenTest(isOpen));
    const SrsCardIdResolutionResult result = co_await std::move(resolving);
    if (!self) {
        co_return;
    }
    show(resolutionReport(result));
}

QString MkCloudWorkspaceReviewCoordinator::resolutionReport(const SrsCardIdResolutionResult &result)
{
    // With no changed path, the text depends on whether unresolved changes remain, since only then
    // does trying again make sense.
    if (result.changedPaths().isEmpty()) {
        return result.hasUnresolvedChanges()
                   ? QStringLiteral("Duplicate card IDs were not changed. Close or refresh affected "
                                    "notes, then try again.")
                   : QStringLiteral("No duplicate card IDs were changed.");
    }
    // One resolved id with two left over reads "Resolved 1 duplicate card ID group; 2 still need
    // resolution." Three resolved with none left gives "Resolved 3 duplicate card ID groups."
    const int resolved = result.resolvedIdCount();
    QString message = QStringLiteral("Resolved ") + QString::number(resolved)
                      + (resolved == 1 ? QStringLiteral(" duplicate card ID group")
                                       : QStringLiteral(" duplicate card ID groups"));
    if (const qsizetype unresolved = result.unresolvedIds().size(); unresolved > 0) {
        message += QStringLiteral("; ") + QString::number(unresolved)
                   + QStringLiteral(" still need resolution");
    }
    return message + u'.';
}
