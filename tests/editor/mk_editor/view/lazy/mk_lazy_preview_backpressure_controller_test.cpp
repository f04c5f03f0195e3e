/*
 * Drives the controller through viewport updates, landings and settles, and checks both the switch
 * it holds and the value each call returns. An update can move the switch on or off, a landing is
 * expected only to turn it on, and settling turns it off. Each test builds its own controller,
 * which starts off, so results depend only on the calls made inside that test.
 */
#include "editor/mk_editor/view/lazy/mk_lazy_preview_backpressure_controller.h"

#include <gtest/gtest.h>

namespace {

struct UpdateCase
{
    bool allowLazyPreview;
    bool programmaticMotion;
    bool hasMissingVisibleBlocks;
    bool usesLazyPreview;
};

class LazyPreviewBackpressureUpdateTest : public testing::TestWithParam<UpdateCase>
{
};

TEST_P(LazyPreviewBackpressureUpdateTest, OnlyAllowedUserScrollsThatLackVisibleBlocksShowPreviews)
{
    MkLazyPreviewBackpressureController controller;
    const UpdateCase &update = GetParam();

    // One expected value serves both checks because the controller is new: starting from off, the
    // switch has moved exactly when it ends up on.
    EXPECT_EQ(controller.handleViewportUpdate(update.allowLazyPreview, update.programmaticMotion,
                                              update.hasMissingVisibleBlocks),
              update.usesLazyPreview);
    EXPECT_EQ(controller.usesLazyPreview(), update.usesLazyPreview);
}

INSTANTIATE_TEST_SUITE_P(Updates, LazyPreviewBackpressureUpdateTest,
                         testing::Values(UpdateCase{true, false, true, true},
                                         UpdateCase{false, false, true, false},
                                         UpdateCase{true, true, true, false},
                                         UpdateCase{true, false, false, false}));

TEST(LazyPreviewBackpressureTest, AnswersWhetherTheSwitchMoved)
{
    MkLazyPreviewBackpressureController controller;
    EXPECT_TRUE(controller.handleViewportUpdate(true, false, true));
    EXPECT_FALSE(controller.handleViewportUpdate(true, false, true));
    EXPECT_TRUE(controller.handleViewportUpdate(true, false, false));
    // The update before this already turned previews off, so settling has nothing left to change.
    EXPECT_FALSE(controller.handleViewportSettled());
}

TEST(LazyPreviewBackpressureTest, LandingSwitchesOnButNeverOff)
{
    MkLazyPreviewBackpressureController controller;
    EXPECT_FALSE(controller.handleViewportLanding(false));
    EXPECT_FALSE(controller.usesLazyPreview());
    EXPECT_TRUE(controller.handleViewportLanding(true));

    // Nothing is missing here, yet previews must stay on until the viewport settles.
    EXPECT_FALSE(controller.handleViewportLanding(false));
    EXPECT_TRUE(controller.usesLazyPreview());

    EXPECT_TRUE(controller.handleViewportSettled());
    EXPECT_FALSE(controller.usesLazyPreview());
}

} // namespace
