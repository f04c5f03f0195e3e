#pragma once

#include <QStringList>

#include <QCoroTask>

class ReviewSessionViewModel;

// Starts and ends the local workspace's reviews and writes their events. Until the queue is built
// from the index it starts nothing and buffers nothing; leaving still saves the pending answer
// and resets the session.
class ReviewCoordinator
{
public:
    // `session` must outlive the coordinator; none leaves nothing to reset.
    explicit ReviewCoordinator(ReviewSessionViewModel *session = nullptr) : m_session(session) {}
    virtual ~ReviewCoordinator() = default;

    // Binds the review session to the local review sources again.
    virtual void restoreLocalSessionBindings() {}
    // A scheduled review of the due cards of the notes (all of them when empty).
    virtual QCoro::Task<void> startReview(QStringList paths);
    // A recall of all cards of the notes, with or without the review exclusions.
    virtual QCoro::Task<void> startCustomRecall(QStringList paths, bool applyExclusions);
    // Saves the pending answer, writes the events and resets the session.
    virtual QCoro::Task<void> exit();
    virtual QCoro::Task<void> resolveCardIdCollisions();
    // Writes the buffered review events as one batch.
    virtual QCoro::Task<void> flushPendingReviewEvents();

private:
    ReviewSessionViewModel *m_session;
};
