/*
 * Follows one window metrics object through its life: without a window, attached, resized and
 * detached, counting its change signals along the way.
 */
#include "platform/window/mk_window_metrics.h"

#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// The real window's metrics need a GUI application, which the foundation's tests do not start.
TEST(MkQtWindowMetricsTest, FollowsItsWindowsSizeAndReportsNoKeyboardOnTheDesktop)
{
    QWindow window;
    window.resize(480, 800);
    MkQtWindowMetrics metrics;
    EXPECT_EQ(metrics.size(), QSizeF());
    int changes = 0;
    QObject::connect(&metrics, &MkWindowMetrics::changed, [&] { ++changes; });
    metrics.setWindow(&window);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(metrics.size(), QSizeF(480, 800));
    window.resize(800, 480);
    // A lower bound, because both width and height change and the number of signals for one resize
    // is left open.
    EXPECT_GE(changes, 2);
    EXPECT_EQ(metrics.size(), QSizeF(800, 480));
    EXPECT_DOUBLE_EQ(metrics.keyboardInset(), 0);
    EXPECT_DOUBLE_EQ(metrics.viewBottomInset(), 0);

    metrics.setWindow(nullptr);
    // Counted after detaching, so a signal sent by the detaching itself does not disturb the
    // check.
    const int before = changes;
    window.resize(300, 300);
    EXPECT_EQ(changes, before) << "a window it no longer follows";
    EXPECT_EQ(metrics.size(), QSizeF());
}

} // namespace
