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
    MkInlineMathMeasurementController controller;
    controller.requestMeasurement(viewModel, QStringLiteral("18px"));
    controller.requestMeasurement(viewModel, QStringLiteral("18px"));
    EXPECT_EQ(controller.pendingCount(), 1);

    viewModel->updateInlineMetrics(MkInlineMathLayoutMetrics{QSizeF(20, 10), 8}, QStringLiteral("18px"));
    const auto measured = std::make_shared<MkInlineMathNodeViewModel>(node);
    measured->updateInlineMetrics(MkInlineMathLayoutMetrics{QSizeF(20, 10), 8}, QStringLiteral("18px"));
    controller.requestMeasurement(measured, QStringLiteral("18px")); // known: not queued
    EXPECT_EQ(controller.pendingCount(), 1);

    controller.dispose();
    EXPECT_EQ(controller.pendingCount(), 0);
    controller.requestMeasurement(viewModel, QStringLiteral("20px"));
    EXPECT_EQ(controller.pendingCount(), 0);
}

} // namespace
