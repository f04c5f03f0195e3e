#include "srs/review_session/mk_review_coordinator.h"

QCoro::Task<void> ReviewCoordinator::flushPendingReviewEvents()
{
    co_return;
}
