#include "srs/review_session/mk_review_session_view_model.h"

#include <gtest/gtest.h>

namespace {

TEST(ReviewSessionViewModelTest, StartsIdleAndNotifiesOnlyOnChanges)
{
    ReviewSessionViewModel session;
    int notifications = 0;
    QObject::connect(&session, &ReviewSessionViewModel::changed, [&] { ++notifications; });
    EXPECT_EQ(session.state(), ReviewSessionState::idle);
    EXPECT_FALSE(session.isShowingCard());

    session.setState(ReviewSessionState::showingBack);
    session.setState(ReviewSessionState::showingBack);
    session.setCounts(5, 2, 1);
    session.setCounts(5, 2, 1);
    EXPECT_FALSE(session.canGoToPreviousCard());
    session.setNavigation(true, false);
    session.setNavigation(true, false);
    EXPECT_EQ(notifications, 3);
    EXPECT_TRUE(session.canGoToPreviousCard());
    EXPECT_FALSE(session.canGoToNextCard());
    EXPECT_TRUE(session.isShowingCard());
    EXPECT_EQ(session.remainingCount(), 2);
}

TEST(ReviewSessionViewModelTest, TheRemainingCountNeverGoesBelowZero)
{
    ReviewSessionViewModel session;
    session.setCounts(2, 2, 1);
    EXPECT_EQ(session.remainingCount(), 0);
}

} // namespace
