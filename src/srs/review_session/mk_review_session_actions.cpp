// Rating, skipping and retrying the current card: one such action at a time.
#include "srs/review_session/mk_review_session_view_model.h"

#include "foundation/mk_exceptions.h"
#include "logging/mk_app_log_catch.h"
#include "srs/cards/mk_card_parser.h"
#include "srs/cards/mk_srs_card_id.h"
#include "srs/review_session/mk_review_session_source_adapter.h"
#include "srs/scheduling/mk_review_exceptions.h"

#include <QPointer>

namespace {

const QString kReviewLogArea = QStringLiteral("review");

QString modeName(ReviewSessionMode mode)
{
    return mode == ReviewSessionMode::scheduled ? QStringLiteral("scheduled")
                                                : QStringLiteral("customRecall");
}

} // namespace

template <typename Action>
QCoro::Task<void> ReviewSessionViewModel::runReviewAction(Action action)
{
    // A second press while a rating is still being written is dropped, not queued.
    if (m_isReviewActionRunning) {
        co_return;
    }
    QPointer<ReviewSessionViewModel> self(this);
    // Moving to another card waits as well, so that the result lands on the card it belongs to.
    m_isReviewActionRunning = true;
    Q_EMIT changed();
    // Runs on the normal and the throwing path alike, since a flag left set would block later
    // actions. It does nothing once the view model is gone.
    const auto finish = [&self] {
        if (self) {
            self->m_isReviewActionRunning = false;
            Q_EMIT self->changed();
        }
    };
    try {
        co_await action();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

QCoro::Task<void> ReviewSessionViewModel::rate(SrsRating rating)
{
    // The lambda is passed by value into the coroutine frame of runReviewAction(), so its captures
    // live until the action ends, although this plain function returns earlier.
    return runReviewAction([this, rating] { return rateCurrentCard(rating); });
}

QCoro::Task<void> ReviewSessionViewModel::skip()
{
    return runReviewAction([this] { return skipCurrentCard(); });
}

QCoro::Task<void> ReviewSessionViewModel::retry()
{
    return runReviewAction([this] { return retryCurrentCard(); });
}

// Rates only from the back of a card. A custom recall just moves on and leaves the schedule in the
// note as it was.
QCoro::Task<void> ReviewSessionViewModel::rateCurrentCard(SrsRating rating)
{
    if (m_state != ReviewSessionState::showingBack || !currentCard() || isCurrentCardDeleted()) {
        co_return;
    }
    m_statusMessage.reset();
    if (m_mode == ReviewSessionMode::customRecall) {
        advanceAfterReview();
        co_return;
    }
    co_await rateFoundCard(rating);
}

// In a scheduled session a skip from the front is written as a "good" rating; in a custom recall
// it just moves on.
QCoro::Task<void> ReviewSessionViewModel::skipCurrentCard()
{
    QPointer<ReviewSessionViewModel> self(this);
    const std::optional<SrsCard> card = currentCard();
    if (m_state != ReviewSessionState::showingFront || !card || isCurrentCardDeleted()) {
        co_return;
    }
    m_statusMessage.reset();
    if (m_mode == ReviewSessionMode::customRecall) {
        advanceAfterReview();
        co_return;
    }
    if (m_sourceAdapter) {
        // The shared copy keeps the adapter alive over the await even if setSourceAdapter()
        // replaces it meanwhile. The note is acquired here because a skipped card need not have
        // been revealed, which is where that otherwise happens.
        const std::shared_ptr<ReviewSessionSourceAdapter> adapter = m_sourceAdapter;
        QCoro::Task<bool> ensuring = adapter->ensureSourceAvailable(*card);
        const bool available = co_await std::move(ensuring);
        if (!self || !available) {
            co_return;
        }
    }
    co_await rateFoundCard(SrsRating::good);
}

QCoro::Task<void> ReviewSessionViewModel::retryCurrentCard()
{
    const std::optional<SrsCard> card = currentCard();
    if (m_state != ReviewSessionState::showingBack || !card || isCurrentCardDeleted()) {
        co_return;
    }
    m_statusMessage.reset();
    // A card its note no longer holds is dropped and counted as removed, not as reviewed.
    if (!currentSourceCard(*card)) {
        removeCurrentCardFromQueue();
        co_return;
    }
    const qint64 position = m_queuePositions.at(m_currentIndex);
    takeCardAt(m_currentIndex);
    if (!m_completedPositions.contains(position)) {
        m_completedPositions.insert(position);
        ++m_reviewedCount;
    }
    showCurrentQuestionOrSkipUnavailable();
    Q_EMIT changed();
}

// Looks the card up in its source again and computes the new schedule from that copy, not from the
// queue's, which may be older. The write, the event and the step to the next card follow in that
// order, so a rating that was not written is not reported.
QCoro::Task<void> ReviewSessionViewModel::rateFoundCard(SrsRating rating)
{
    QPointer<ReviewSessionViewModel> self(this);
    const std::optional<SrsCard> current = currentCard();
    if (!current) {
        co_return;
    }
    const std::optional<SrsCard> found = currentSourceCard(*current);
    if (!found) {
        removeCurrentCardFromQueue();
        co_return;
    }
    // One instant serves both a newly made id and the rating.
    const MkDateTime now = m_clock.now().toUtc();
    SrsCard card = *found;
    if (m_sourceAdapter && !SrsCardId::isValid(card.id())) {
        // Cloud notes are written by the sync worker, which needs the id with the rating.
        card = card.copyWith(SrsCardId::initialAt(now));
    }
    std::optional<SrsCard> reviewed;
    try {
        reviewed = card.copyWith(std::nullopt,
                                 m_reviewEngine.rate(card.schedule(), rating, now).schedule);
    } catch (const UnsupportedReviewModelException &error) {
        m_statusMessage = error.message();
    } catch (const InvalidReviewStateException &error) {
        m_statusMessage = error.message();
    }
    // When the engine refuses the card's model or state, nothing is written and the card stays
    // where it is with the message shown.
    if (!reviewed) {
        Q_EMIT changed();
        co_return;
    }
    std::optional<SrsReviewEvent> event = scheduledReviewEvent(*found, *reviewed);
    QCoro::Task<PersistOutcome> persisting = persistReview(*reviewed, *found, event);
    const PersistOutcome outcome = co_await std::move(persisting);
    if (!self || outcome.failed) {
        // A failed save leaves the card on its back for another try.
        co_return;
    }
    // Neither failed nor written means that the source turned the card down as stale.
    if (!outcome.written) {
        handleStaleReviewAction();
        co_return;
    }
    // A card without an id gives no event before the write. The written card may carry one, so the
    // event is tried once more from it.
    if (!event) {
        event = scheduledReviewEvent(*found, *outcome.written);
    }
    if (event && m_onReviewEvent) {
        // A copy is called, so that the sink may replace m_onReviewEvent without destroying the
        // function that is running.
        const ReviewEventSink sink = m_onReviewEvent;
        sink(*event);
    }
    m_modifiedFilePaths.insert(absolutePathFor(found->filePath()));
    const std::optional<SrsCard> stillCurrent = currentCard();
    // The session may have been left or the queue changed during the write. Advancing is right
    // only while the rated card is still the current one; otherwise the step would pass over a
    // card that was not rated.
    if (m_state == ReviewSessionState::showingBack || m_state == ReviewSessionState::showingFront) {
        if (stillCurrent && isSameQueuedCard(*stillCurrent, *current)) {
            advanceAfterReview();
            co_return;
        }
    }
    Q_EMIT changed();
}

// Gives none unless the reviewed card has an id, a review time, a due date, a model and a state.
// The path is taken from the card as it was found.
std::optional<SrsReviewEvent>
ReviewSessionViewModel::scheduledReviewEvent(const SrsCard &found, const SrsCard &reviewed) const
{
    const ReviewSchedule &schedule = reviewed.schedule();
    if (!reviewed.id() || reviewed.id()->isEmpty() || !schedule.reviewedAt() || !schedule.due()
        || !schedule.model() || schedule.state().isEmpty()) {
        return std::nullopt;
    }
    return SrsReviewEvent(*reviewed.id(), found.filePath(), *schedule.reviewedAt(),
                          *schedule.due(), schedule.offset(), *schedule.model(), schedule.state());
}

// Ratings of one session share a key because m_startedAt stays fixed; the event time stands in
// when there is no start. The name's length comes first: a scheduled session started at 1000000
// microseconds gives "9:scheduled:1000000".
QString ReviewSessionViewModel::sessionKey(const MkDateTime &eventTime) const
{
    const QString name = modeName(m_mode);
    const qint64 micros = (m_startedAt ? *m_startedAt : eventTime).microsecondsSinceEpoch();
    return QString::number(name.size()) + u':' + name + u':' + QString::number(micros);
}

// Tells three results apart: a written card, no card without failure (stale), and failed. The
// cards and the event are taken by value, so they stay valid in the coroutine frame across the
// awaits.
QCoro::Task<ReviewSessionViewModel::PersistOutcome>
ReviewSessionViewModel::persistReview(SrsCard reviewed, SrsCard found,
                                      std::optional<SrsReviewEvent> event)
{
    QPointer<ReviewSessionViewModel> self(this);
    try {
        if (m_sourceAdapter) {
            if (!event) {
                // Caught below in this same method, so a missing event ends as a failed save with
                // the message shown.
                throw MkStateException(
                    QStringLiteral("Could not create review history for this card."));
            }
            const std::shared_ptr<ReviewSessionSourceAdapter> adapter = m_sourceAdapter;
            QCoro::Task<std::optional<SrsCard>> queueing =
                adapter->persistReview(reviewed, found, *event, sessionKey(event->at()));
            std::optional<SrsCard> written = co_await std::move(queueing);
            co_return PersistOutcome{std::move(written), false};
        }
        const QString key = localSourceSnapshotKey(absolutePathFor(found.filePath()));
        std::optional<SrsCardSourceSnapshot> snapshot;
        if (const auto cached = m_localSourceSnapshots.constFind(key);
            cached != m_localSourceSnapshots.cend()) {
            snapshot = *cached;
        }
        std::optional<QString> root = m_rootDirectory;
        // An empty root is passed on as none, matching absolutePathFor(), which treats the two
        // alike.
        if (root && root->isEmpty()) {
            root.reset();
        }
        QCoro::Task<std::optional<SrsCardSourceUpdate>> writing =
            CardParser::updateCardSnapshotInFile(reviewed, found, std::move(snapshot),
                                                 std::move(root), m_clock);
        std::optional<SrsCardSourceUpdate> update = co_await std::move(writing);
        if (!self || !update) {
            co_return PersistOutcome{};
        }
        // The parse of the text just written replaces the cached one. Passing true keeps the stale
        // flag, so this session's own write does not bring a second stale report for the note.
        rememberLocalSourceSnapshot(key, update->snapshot, true);
        co_return PersistOutcome{update->card, false};
    } catch (...) {
        mkLogCurrentException(kReviewLogArea, QStringLiteral("Could not persist card review"),
                              QStringLiteral("file=") + found.filePath());
    }
    if (self) {
        m_statusMessage = QStringLiteral("Could not save this review. Please try again.");
        Q_EMIT changed();
    }
    co_return PersistOutcome{std::nullopt, true};
}

void ReviewSessionViewModel::handleStaleReviewAction()
{
    // Set before the removal, which emits changed(), so the message and the next card appear
    // together.
    m_statusMessage =
        QStringLiteral("This card was already reviewed in another window and was skipped.");
    removeCurrentCardFromQueue();
}
