/*
 * Checks the state behind a tools panel that takes the place of the on-screen keyboard. Toggling
 * opens the panel at the keyboard's height and asks the keyboard to hide; toggling again asks for
 * the keyboard and keeps the panel open until the restore ends. That happens when the inset
 * reaches the measured height, or one second after the last metrics change. Tests act through fake
 * metrics, whose signal the fixture forwards to the state, and through a clock moved by hand.
 * Keyboard heights are recorded per orientation and outlive the panel.
 */
#include "workspace/widgets/compact/mk_compact_tools_panel_state.h"

#include "foundation/mk_manual_timer_factory.h"
#include "platform/input/mk_text_input_service.h"
#include "platform/window/mk_window_metrics.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

class MkCompactToolsPanelStateTest : public testing::Test
{
protected:
    MkManualClock clock;
    // Built on the clock above, so the two keep this order; advance() makes the one-second
    // fallback testable without waiting.
    MkManualTimerFactory timers{clock};
    MkFakeWindowMetrics metrics{{400, 800}};
    MkFakeTextInputService keyboard;
    // Counts the state's change callback, which lets tests check that an operation without effect
    // reports nothing.
    int changes = 0;
    MkCompactToolsPanelState state{{metrics, keyboard, timers, [this] { ++changes; }}};

    MkCompactToolsPanelStateTest()
    {
        // The slot runs directly within the signal, so the state has already reacted when
        // setKeyboardInset, setSize or setMetrics returns, and tests can check on the next line.
        QObject::connect(&metrics, &MkWindowMetrics::changed,
                         [this] { state.handleMetricsChanged(); });
    }

    // The panel opened over a 300 px keyboard, which the panel then puts away.
    void openOverKeyboard()
    {
        metrics.setKeyboardInset(300);
        state.toggleMobileToolsPanel();
        // The inset is lowered by hand because hiding is just a request to the fake service.
        metrics.setKeyboardInset(0);
    }
};

TEST_F(MkCompactToolsPanelStateTest, OpeningOverTheKeyboardTakesItsHeightAndHidesIt)
{
    metrics.setKeyboardInset(300);
    state.toggleMobileToolsPanel();
    EXPECT_TRUE(state.isToolsPanelOpen());
    EXPECT_DOUBLE_EQ(state.toolsPanelHeight(), 300);
    // The height left above the keyboard: 800 - 300.
    EXPECT_EQ(state.toolsVisibleHeight(), 500);
    EXPECT_TRUE(state.isToolsHeightMeasured());
    EXPECT_EQ(state.toolsOrientation(), MkWindowOrientation::portrait);
    EXPECT_EQ(keyboard.hideCount, 1);
    // The keyboard going away leaves the panel as it was.
    metrics.setKeyboardInset(0);
    EXPECT_TRUE(state.isToolsPanelOpen());
    EXPECT_FALSE(state.isKeyboardRestorePending());
    EXPECT_DOUBLE_EQ(state.toolsPanelHeight(), 300);
}

TEST_F(MkCompactToolsPanelStateTest, ClosingShowsTheKeyboardAndFinishesWhenItReachesItsHeight)
{
    openOverKeyboard();
    state.toggleMobileToolsPanel();
    EXPECT_TRUE(state.isKeyboardRestorePending());
    EXPECT_EQ(keyboard.showCount, 1);
    // The panel stays while the keyboard rises, so its place is not empty in between.
    EXPECT_TRUE(state.isToolsPanelOpen());

    metrics.setKeyboardInset(200);
    metrics.setKeyboardInset(299.4);
    EXPECT_TRUE(state.isToolsPanelOpen()) << "still below the recorded height";
    // Half a pixel of tolerance: with 300 recorded, 299.5 counts as reached and 299.4 does not.
    metrics.setKeyboardInset(299.5);
    EXPECT_FALSE(state.isToolsPanelOpen());
    EXPECT_FALSE(state.isKeyboardRestorePending());
    EXPECT_DOUBLE_EQ(state.toolsPanelHeight(), 0);
    EXPECT_FALSE(state.isRestoreTimerRunning());
    // The keyboard as it came back is recorded, even a little lower.
    EXPECT_EQ(state.keyboardHeight(MkWindowOrientation::portrait), 299.5);
}

TEST_F(MkCompactToolsPanelStateTest, ARestoreFinishesOneSecondAfterTheLastMetricsChange)
{
    openOverKeyboard();
    state.toggleMobileToolsPanel();
    timers.advance(600ms);
    // Without the restart the fallback would end the restore at 1000 ms, which is 400 ms into the
    // next step. With it the end moves to 1600 ms, so the panel is still open at 1599.
    metrics.setKeyboardInset(100); // restarts the fallback
    timers.advance(999ms);
    EXPECT_TRUE(state.isToolsPanelOpen());
    timers.advance(1ms);
    EXPECT_FALSE(state.isToolsPanelOpen());
    EXPECT_FALSE(state.isKeyboardRestorePending());
    // A smaller keyboard that came back replaces the record.
    EXPECT_EQ(state.keyboardHeight(MkWindowOrientation::portrait), 100);
    EXPECT_EQ(state.visibleHeight(MkWindowOrientation::portrait), 700);
}

TEST_F(MkCompactToolsPanelStateTest, TogglingWhileTheKeyboardComesBackIsIgnored)
{
    openOverKeyboard();
    state.toggleMobileToolsPanel();
    // The second toggle neither cancels the restore nor asks for the keyboard again.
    state.toggleMobileToolsPanel();
    EXPECT_TRUE(state.isToolsPanelOpen());
    EXPECT_TRUE(state.isKeyboardRestorePending());
    EXPECT_EQ(keyboard.showCount, 1);
}

struct EstimateCase
{
    QSizeF window;
    double height;
};

class MkCompactToolsPanelEstimateTest : public MkCompactToolsPanelStateTest,
                                        public testing::WithParamInterface<EstimateCase>
{
};

// The estimate is 0.34 of the window's height, held between 180 and 280. It is no measurement, so
// there is no visible height to go with it.
TEST_P(MkCompactToolsPanelEstimateTest, WithoutAKeyboardEverSeenTheHeightIsEstimated)
{
    // The size has to be set before the toggle, since opening is what takes the height.
    metrics.setSize(GetParam().window);
    state.toggleMobileToolsPanel();
    EXPECT_DOUBLE_EQ(state.toolsPanelHeight(), GetParam().height);
    EXPECT_FALSE(state.isToolsHeightMeasured());
    EXPECT_EQ(state.toolsVisibleHeight(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Windows, MkCompactToolsPanelEstimateTest,
                         testing::Values(EstimateCase{{400, 900}, 280},  // 306 capped
                                         EstimateCase{{400, 500}, 180},  // 170 raised
                                         EstimateCase{{400, 700}, 238})); // 0.34 × 700

TEST_F(MkCompactToolsPanelStateTest, AKeyboardSeenBeforeGivesItsHeightWhenItIsDownNow)
{
    metrics.setKeyboardInset(250);
    metrics.setKeyboardInset(320);
    // Lower than the 320 before it, so the record stays. This differs from the end of a restore,
    // where the height that came back replaces the record even when it is smaller.
    metrics.setKeyboardInset(280);
    metrics.setKeyboardInset(0);
    // The largest inset per orientation is kept.
    EXPECT_EQ(state.keyboardHeight(MkWindowOrientation::portrait), 320);
    EXPECT_EQ(state.visibleHeight(MkWindowOrientation::portrait), 480);
    state.toggleMobileToolsPanel();
    EXPECT_DOUBLE_EQ(state.toolsPanelHeight(), 320);
    EXPECT_EQ(state.toolsVisibleHeight(), 480);
    EXPECT_TRUE(state.isToolsHeightMeasured());
}

TEST_F(MkCompactToolsPanelStateTest, RotatingWhileOpenTakesTheOtherOrientationsRecord)
{
    // Leaves a landscape record of 150 before the portrait one of 300 is made; the panel is still
    // closed, so these changes do nothing but record.
    metrics.setMetrics({800, 400}, 150); // a landscape keyboard
    metrics.setMetrics({800, 400}, 0);
    metrics.setMetrics({400, 800}, 300);
    state.toggleMobileToolsPanel();
    metrics.setKeyboardInset(0);
    ASSERT_DOUBLE_EQ(state.toolsPanelHeight(), 300);

    // The inset stays 0 through the rotation, so it is not taken for a keyboard coming up.
    metrics.setMetrics({800, 400}, 0);
    EXPECT_EQ(state.toolsOrientation(), MkWindowOrientation::landscape);
    EXPECT_DOUBLE_EQ(state.toolsPanelHeight(), 150);
    // Worked out from the landscape window: 400 - 150.
    EXPECT_EQ(state.toolsVisibleHeight(), 250);
    EXPECT_TRUE(state.isToolsHeightMeasured());

    metrics.setMetrics({400, 800}, 0);
    EXPECT_DOUBLE_EQ(state.toolsPanelHeight(), 300);
    EXPECT_EQ(state.toolsVisibleHeight(), 500);
}

TEST_F(MkCompactToolsPanelStateTest, RotatingToAnOrientationWithoutRecordEstimates)
{
    openOverKeyboard();
    // The record of 300 belongs to portrait and is not borrowed for landscape.
    metrics.setMetrics({800, 400}, 0);
    EXPECT_DOUBLE_EQ(state.toolsPanelHeight(), 180); // 136 raised
    EXPECT_EQ(state.toolsVisibleHeight(), std::nullopt);
    EXPECT_FALSE(state.isToolsHeightMeasured());
    EXPECT_TRUE(state.isToolsPanelOpen());
}

TEST_F(MkCompactToolsPanelStateTest, OnlyARiseOfMoreThanHalfAPixelBeginsARestore)
{
    openOverKeyboard();
    metrics.setKeyboardInset(0.5);
    EXPECT_FALSE(state.isKeyboardRestorePending());
    metrics.setKeyboardInset(1.0);
    EXPECT_FALSE(state.isKeyboardRestorePending()) << "0.5 above the last inset";
    metrics.setKeyboardInset(1.6);
    EXPECT_TRUE(state.isKeyboardRestorePending());
    EXPECT_TRUE(state.isRestoreTimerRunning());
    EXPECT_EQ(keyboard.showCount, 0) << "the keyboard comes up by itself";
}

TEST_F(MkCompactToolsPanelStateTest, AnEstimatedHeightNeverEndsARestoreEarly)
{
    state.toggleMobileToolsPanel(); // estimated 272
    // Above the estimated 272, which would end the restore if estimates counted; now the fallback
    // timer has to do it.
    metrics.setKeyboardInset(400);
    EXPECT_TRUE(state.isKeyboardRestorePending());
    EXPECT_TRUE(state.isToolsPanelOpen()) << "the estimate is no measured height";
    timers.advance(1s);
    EXPECT_FALSE(state.isToolsPanelOpen());
    EXPECT_EQ(state.keyboardHeight(MkWindowOrientation::portrait), 400);
}

TEST_F(MkCompactToolsPanelStateTest, ClearingClosesAtOnceAndKeepsTheRecords)
{
    openOverKeyboard();
    state.toggleMobileToolsPanel();
    // Called in the middle of a restore, so it has to stop the running timer as well as close the
    // panel.
    state.clearMobileToolsPanelState();
    EXPECT_FALSE(state.isToolsPanelOpen());
    EXPECT_FALSE(state.isKeyboardRestorePending());
    EXPECT_FALSE(state.isRestoreTimerRunning());
    EXPECT_EQ(state.toolsOrientation(), std::nullopt);
    EXPECT_EQ(state.keyboardHeight(MkWindowOrientation::portrait), 300);
    const int before = changes;
    state.clearMobileToolsPanelState();
    EXPECT_EQ(changes, before) << "clearing a clear state changes nothing";
}

TEST_F(MkCompactToolsPanelStateTest, AFailingKeyboardRequestIsIgnored)
{
    // The requests are still counted, and the state moves on as if they had worked: the panel
    // opens and the restore begins.
    keyboard.failing = true;
    metrics.setKeyboardInset(300);
    state.toggleMobileToolsPanel();
    EXPECT_TRUE(state.isToolsPanelOpen());
    state.toggleMobileToolsPanel();
    EXPECT_TRUE(state.isKeyboardRestorePending());
    EXPECT_EQ(keyboard.hideCount, 1);
    EXPECT_EQ(keyboard.showCount, 1);
}

TEST_F(MkCompactToolsPanelStateTest, NothingRunsAfterDispose)
{
    openOverKeyboard();
    state.toggleMobileToolsPanel();
    // Disposing freezes the state rather than clearing it, which is why the restore is still
    // pending at the end. Either step below would have finished it: two seconds exceed the
    // fallback, and an inset of 300 reaches the recorded height.
    state.dispose();
    const int before = changes;
    timers.advance(2s);
    metrics.setKeyboardInset(300);
    EXPECT_EQ(changes, before);
    EXPECT_TRUE(state.isKeyboardRestorePending());
    EXPECT_EQ(timers.activeTimerCount(), 0);
}

} // namespace
