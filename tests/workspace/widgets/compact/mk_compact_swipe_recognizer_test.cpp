/*
 * Drives the swipe recognizer with hand-made pointer events and checks when a sideways finger move
 * becomes a swipe and what blocks or forgets it. The fixture's fields are the recognizer's
 * surroundings: its callbacks read them when asked, so a test flips a bool and the next event sees
 * the new value. A committed swipe comes back through two callbacks, one counting cancelled
 * selections and one storing the distance. A finger has to go down before its moves count, and
 * ends with pointerEnd.
 */
#include "workspace/widgets/compact/mk_compact_swipe_recognizer.h"

#include "ui/mk_mobile_touch_coordinator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class MkCompactSwipeRecognizerTest : public testing::Test
{
protected:
    MkMobileTouchCoordinator coordinator;
    bool touchPlatform = true;
    bool labelScrolling = false;
    bool textFieldFocused = false;
    int cancelledSelections = 0;
    // Signed distances from where the finger went down, one entry per committed swipe, so a move
    // from x 200 to 60 gives -140.
    std::vector<double> swipes;
    // Declared last because its lambdas read the fields above; it is therefore destroyed before
    // them.
    MkCompactSwipeRecognizer recognizer{{[this] { return &coordinator; },
                                         [this] { return touchPlatform; },
                                         [this] { return labelScrolling; },
                                         [this] { return textFieldFocused; },
                                         [this] { ++cancelledSelections; },
                                         [this](double dx) { swipes.push_back(dx); }}};

    // A finger that goes down at the start and moves by (dx, dy) in one step.
    void swipe(int pointer, double dx, double dy = 0)
    {
        // No pointerEnd follows, so a test can still look at the recognizer, or move the finger
        // on, while it is down.
        recognizer.pointerDown(pointer, {200, 300});
        recognizer.pointerMove(pointer, QPointF(200 + dx, 300 + dy));
    }
};

struct DistanceCase
{
    double dx;
    double dy;
    bool swipes;
};

class MkCompactSwipeDistanceTest : public MkCompactSwipeRecognizerTest,
                                   public testing::WithParamInterface<DistanceCase>
{
};

// A swipe needs at least 80 sideways, and the sideways part must exceed 1.6 times the vertical
// part. With dy 62 the bound is 99.2, so 100 passes.
TEST_P(MkCompactSwipeDistanceTest, OnlyALongClearlySidewaysMoveSwipes)
{
    swipe(1, GetParam().dx, GetParam().dy);
    EXPECT_EQ(swipes.size(), GetParam().swipes ? 1U : 0U);
    // The guard also keeps front() from being called on an empty vector after a failed count.
    if (GetParam().swipes) {
        EXPECT_DOUBLE_EQ(swipes.front(), GetParam().dx);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moves, MkCompactSwipeDistanceTest,
    testing::Values(DistanceCase{79, 0, false}, DistanceCase{-79.9, 0, false},
                    DistanceCase{80, 0, true}, DistanceCase{-80, 0, true},
                    DistanceCase{100, 70, false},  // 100 < 112
                    DistanceCase{100, 62.5, false}, // exactly 1.6 times is not enough
                    DistanceCase{100, 62, true}, DistanceCase{0, 200, false}));

TEST_F(MkCompactSwipeRecognizerTest, ACommittedSwipeCancelsTheSelectionAndRunsOncePerPointer)
{
    recognizer.pointerDown(1, {200, 300});
    recognizer.pointerMove(1, {60, 300});
    // Now 200 from the start, also long enough, yet the pointer has had its swipe, so the vector
    // keeps its single entry.
    recognizer.pointerMove(1, {0, 300});
    EXPECT_EQ(swipes, std::vector<double>{-140});
    EXPECT_EQ(cancelledSelections, 1);
    EXPECT_TRUE(recognizer.isSwipeCommitted());
    recognizer.pointerEnd(1);
    EXPECT_FALSE(recognizer.isSwipeCommitted());
    EXPECT_EQ(recognizer.swipePointer(), std::nullopt);
    // A new finger can swipe once the committed one has ended.
    swipe(2, 120);
    EXPECT_EQ(swipes.size(), 2U);
}

TEST_F(MkCompactSwipeRecognizerTest, APointerClaimedByAnotherViewForgetsTheSwipe)
{
    // The test uses nothing but its address, which names the owner at the coordinator; the release
    // has to pass the same one.
    int dial = 0;
    recognizer.pointerDown(1, {200, 300});
    coordinator.claimPointer(1, &dial, MkMobilePointerDomain::local,
                             MkMobilePointerIntent::workspaceControl);
    recognizer.pointerMove(1, {400, 300});
    EXPECT_TRUE(swipes.empty());
    EXPECT_EQ(recognizer.swipePointer(), std::nullopt);
    // The claim going away does not bring the swipe back.
    coordinator.releasePointer(1, &dial);
    // The finger is 220 from its start here, so the distance alone would be enough for a swipe.
    recognizer.pointerMove(1, {420, 300});
    EXPECT_TRUE(swipes.empty());
}

TEST_F(MkCompactSwipeRecognizerTest, APointerCommittedElsewhereIsRefusedAndForgotten)
{
    int documentView = 0;
    recognizer.pointerDown(1, {200, 300});
    // Asserted because the rest means nothing unless the other view really holds the pointer.
    ASSERT_TRUE(coordinator.tryCommit(1, &documentView, MkMobilePointerDomain::document,
                                      MkMobilePointerIntent::documentSelection));
    recognizer.pointerMove(1, {400, 300});
    EXPECT_TRUE(swipes.empty());
    // The selection must stay when the commit is refused, so cancelling may not come before the
    // coordinator has agreed.
    EXPECT_EQ(cancelledSelections, 0);
    EXPECT_EQ(recognizer.swipePointer(), std::nullopt);
}

TEST_F(MkCompactSwipeRecognizerTest, TheLocationLabelOrAFocusedTextFieldStopsASwipe)
{
    labelScrolling = true;
    swipe(1, 150);
    EXPECT_TRUE(swipes.empty());
    labelScrolling = false;
    // Lifting finger 1 lets finger 2 become the one that swipes in the second half.
    recognizer.pointerEnd(1);

    textFieldFocused = true;
    swipe(2, 150);
    EXPECT_TRUE(swipes.empty());
    // The swipe is not forgotten: once the field loses the focus the finger may still swipe.
    textFieldFocused = false;
    // No new pointerDown: the distance is still measured from x 200, giving 160.
    recognizer.pointerMove(2, {360, 300});
    EXPECT_EQ(swipes.size(), 1U);
}

TEST_F(MkCompactSwipeRecognizerTest, AHorizontalScrollInsideTheEditorBlocksUntilAllFingersLift)
{
    MkScrollNotification scroll;
    scroll.kind = MkScrollNotification::Kind::start;
    scroll.byDrag = true;
    recognizer.pointerDown(1, {200, 300});
    // The result is false although the notification does block, so callers have to ask
    // isSwipeBlocked for the effect.
    EXPECT_FALSE(recognizer.handleDocumentScrollNotification(scroll));
    EXPECT_TRUE(recognizer.isSwipeBlocked());
    recognizer.pointerMove(1, {400, 300});
    EXPECT_TRUE(swipes.empty());
    recognizer.pointerEnd(1);
    EXPECT_FALSE(recognizer.isSwipeBlocked());
    swipe(2, 150);
    EXPECT_EQ(swipes.size(), 1U);
}

TEST_F(MkCompactSwipeRecognizerTest, ScrollNotificationsBlockAndUnblockByKind)
{
    using Kind = MkScrollNotification::Kind;
    using Direction = MkScrollNotification::Direction;
    // No finger is down here, so the block changes through the notifications alone. The steps
    // share one recognizer: the end notification lifts what the overscroll set, and the idle user
    // scroll lifts what the reverse one set.
    const auto notify = [this](Kind kind, bool byDrag, Direction direction = Direction::idle,
                               bool horizontal = true) {
        recognizer.handleDocumentScrollNotification({kind, horizontal, byDrag, direction});
        return recognizer.isSwipeBlocked();
    };
    EXPECT_FALSE(notify(Kind::update, false)) << "an animated scroll is no drag";
    EXPECT_FALSE(notify(Kind::start, true, Direction::idle, false)) << "vertical scrolls pass";
    EXPECT_TRUE(notify(Kind::overscroll, true));
    EXPECT_FALSE(notify(Kind::end, false));
    EXPECT_TRUE(notify(Kind::userScroll, false, Direction::reverse));
    EXPECT_FALSE(notify(Kind::userScroll, false, Direction::idle));
}

TEST_F(MkCompactSwipeRecognizerTest, WithoutTouchTrackingNoSwipeEverStarts)
{
    touchPlatform = false;
    swipe(1, 300);
    EXPECT_TRUE(swipes.empty());
    // The finger is turned away at pointerDown already and not merely at the move.
    EXPECT_TRUE(recognizer.pointersDown().isEmpty());
    EXPECT_EQ(recognizer.swipePointer(), std::nullopt);
}

TEST_F(MkCompactSwipeRecognizerTest, TheFirstFingerDownIsTheOneThatSwipes)
{
    recognizer.pointerDown(1, {200, 300});
    recognizer.pointerDown(2, {100, 300});
    // Finger 2 travels 200 without effect because finger 1 went down first; finger 1 then needs
    // its own 120.
    recognizer.pointerMove(2, {300, 300});
    EXPECT_TRUE(swipes.empty());
    recognizer.pointerMove(1, {320, 300});
    EXPECT_EQ(swipes.size(), 1U);
}

} // namespace
