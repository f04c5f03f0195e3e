/*
 * Ends a review in a fixed order: the pending answer is saved, buffered events are flushed, and
 * the session is reset last.
 */
#include "srs/review_session/mk_review_coordinator.h"

#include "srs/review_session/mk_review_session_view_model.h"

#include <QPointer>

QCoro::Task<void> ReviewCoordinator::startReview(QStringList)
{
    co_return;
}

QCoro::Task<void> ReviewCoordinator::startCustomRecall(QStringList, bool)
{
    co_return;
}

QCoro::Task<void> ReviewCoordinator::exit()
{
    if (m_session == nullptr) {
        co_return;
    }
    QPointer<ReviewSessionViewModel> session(m_session);
    const bool saved = co_await session->saveBeforeNavigate();
    // A refused save leaves the session running; the guard is tested again because the session can
    // be destroyed during an await.
    if (!session || !saved) {
        co_return;
    }
    co_await flushPendingReviewEvents();
    if (session) {
        session->exit();
    }
}

QCoro::Task<void> ReviewCoordinator::resolveCardIdCollisions()
{
    co_return;
}

QCoro::Task<void> ReviewCoordinator::flushPendingReviewEvents()
{
    co_return;
}
