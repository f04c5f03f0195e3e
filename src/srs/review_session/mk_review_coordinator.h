#pragma once

#include <QCoroTask>

// Starts and ends the local workspace's reviews and writes their events. Until the review
// session is built it binds nothing and buffers nothing.
class ReviewCoordinator
{
public:
    // Binds the review session to the local review sources again.
    void restoreLocalSessionBindings() {}
    // Writes the buffered review events as one batch.
    QCoro::Task<void> flushPendingReviewEvents();
};
