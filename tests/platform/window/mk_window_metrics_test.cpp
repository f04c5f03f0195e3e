/*
 * Checks two test doubles: window metrics that signal a change only when a stored value really
 * differs, and a text input service that counts requests and throws on demand.
 */
#include "platform/input/mk_text_input_service.h"
#include "platform/window/mk_window_metrics.h"

#include "foundation/mk_exceptions.h"

#include <gtest/gtest.h>

namespace {

TEST(MkFakeWindowMetricsTest, SignalsOnlyRealChanges)
{
    MkFakeWindowMetrics metrics({400, 800});
    int changes = 0;
    QObject::connect(&metrics, &MkWindowMetrics::changed, [&] { ++changes; });
    metrics.setKeyboardInset(300);
    metrics.setKeyboardInset(300);
    metrics.setSize({400, 800});
    metrics.setViewBottomInset(24);
    // Size and inset both change here but must signal once; with the repeated inset and the equal
    // size silent, the total is 3.
    metrics.setMetrics({800, 400}, 120);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(metrics.size(), QSizeF(800, 400));
    EXPECT_DOUBLE_EQ(metrics.keyboardInset(), 120);
    EXPECT_DOUBLE_EQ(metrics.viewBottomInset(), 24);
}

TEST(MkFakeTextInputServiceTest, CountsRequestsAndFailsWhenAsked)
{
    MkFakeTextInputService service;
    service.show();
    service.hide();
    service.failing = true;
    EXPECT_THROW(service.hide(), MkStateException);
    EXPECT_EQ(service.showCount, 1);
    EXPECT_EQ(service.hideCount, 2);
}

} // namespace
