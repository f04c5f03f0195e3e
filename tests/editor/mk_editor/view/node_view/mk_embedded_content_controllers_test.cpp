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
    ScratchBoardController::Values values;
    controller.setState(values); // the defaults already
    EXPECT_EQ(spy.count(), 0);
    values.penColor = QColor(0xFF, 0, 0);
    values.penWidth = 5;
    controller.setState(values);
    values.showGrid = false;
    controller.setState(values, false);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(controller.penWidth(), 5);
    EXPECT_FALSE(controller.showGrid());
    // Without a preview the commands do nothing.
    controller.undo();
    controller.enterDrawingMode();
    EXPECT_FALSE(controller.isDrawingMode());
    controller.dispose();
    values.showGrid = true;
    controller.setState(values);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(controller.showGrid());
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
