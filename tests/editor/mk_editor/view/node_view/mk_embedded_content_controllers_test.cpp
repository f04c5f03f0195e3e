#include "editor/mk_editor/document/model/inline/mk_inline_math_node.h"
#include "editor/mk_editor/view/node_view/mk_inline_math_measurement_controller.h"
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_controller.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_math_node_view_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(ScratchBoardControllerTest, NotifiesRealChangesOnlyAndNothingOnceDisposed)
{
    ScratchBoardController controller;
    QSignalSpy spy(&controller, &ScratchBoardController::changed);
    controller.setGridShown(true); // already shown
    controller.setPenWidth(0);     // refused
    EXPECT_EQ(spy.count(), 0);
    controller.setPenColor(0xFFFF0000);
    controller.setPenWidth(5);
    controller.setGridShown(false);
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(controller.penWidth(), 5);
    controller.dispose();
    controller.setGridShown(true);
    EXPECT_EQ(spy.count(), 3);
    EXPECT_FALSE(controller.gridShown());
}

TEST(InlineMathMeasurementControllerTest, QueuesEachFormulaOnceUntilDisposed)
{
    const auto node = std::make_shared<MkInlineMathNode>(QStringLiteral("m"), QStringLiteral("x^2"));
    const auto viewModel = std::make_shared<MkInlineMathNodeViewModel>(node);
    MkTextStyle style;
    style.fontSize = 19.8;
    MkInlineMathMeasurementController controller;
    controller.request(false, {}, style, viewModel, 1.0);
    controller.request(false, {}, style, viewModel, 1.0);
    EXPECT_EQ(controller.pendingCount(), 1);
    EXPECT_EQ(controller.pendingRequests().first().targets.size(), 1);

    const QString signature = MkInlineMathMeasurementController::signature(node->tex(), style, 1.0, false);
    const auto measured = std::make_shared<MkInlineMathNodeViewModel>(node);
    measured->updateInlineMetrics(MkInlineMathLayoutMetrics{QSizeF(20, 10), 8}, signature);
    controller.request(false, {}, style, measured, 1.0); // known: not queued
    EXPECT_EQ(controller.pendingRequests().first().targets.size(), 1);

    controller.dispose();
    EXPECT_EQ(controller.pendingCount(), 0);
    EXPECT_FALSE(controller.hasPendingMeasurements());
    style.fontSize = 22;
    controller.request(false, {}, style, viewModel, 1.0);
    EXPECT_EQ(controller.pendingCount(), 0);
    EXPECT_FALSE(controller.recordMeasuredMetrics(false, MkInlineMathLayoutMetrics{QSizeF(1, 1), 1},
                                                  {}, node->tex(), style, 1.0, viewModel));
}

} // namespace
