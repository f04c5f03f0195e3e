/*
 * Drives the scratch board and inline math measurement controllers on their own, without any view.
 * Both are checked for the same two rules: a repeated or already known input causes no new work,
 * and after dispose() calls change nothing. The board's work is seen as changed signals, the
 * measurement's as queued requests.
 */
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
    // The false takes the new state without a signal: the grid is off below, yet the count stays
    // at the 1 from the pen change.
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
    MkTextStyle style;
    style.fontSize = 19.8;
    MkInlineMathMeasurementController controller;
    controller.request(false, {}, style, viewModel, 1.0);
    // The same formula, style, scale and view model again: the request joins the pending one and
    // adds no second target.
    controller.request(false, {}, style, viewModel, 1.0);
    EXPECT_EQ(controller.pendingCount(), 1);
    EXPECT_EQ(controller.pendingRequests().first().targets.size(), 1);

    // Made from the same TeX, style and scale as the requests; otherwise the metrics stored under
    // it would not count as known.
    const QString signature = MkInlineMathMeasurementController::signature(node->tex(), style, 1.0, false);
    const auto measured = std::make_shared<MkInlineMathNodeViewModel>(node);
    measured->updateInlineMetrics(MkInlineMathLayoutMetrics{QSizeF(20, 10), 8}, signature);
    controller.request(false, {}, style, measured, 1.0); // known: not queued
    EXPECT_EQ(controller.pendingRequests().first().targets.size(), 1);

    controller.dispose();
    EXPECT_EQ(controller.pendingCount(), 0);
    EXPECT_FALSE(controller.hasPendingMeasurements());
    // A new size makes this a formula not asked for before, so only the disposal can keep it out
    // of the queue.
    style.fontSize = 22;
    controller.request(false, {}, style, viewModel, 1.0);
    EXPECT_EQ(controller.pendingCount(), 0);
    EXPECT_FALSE(controller.recordMeasuredMetrics(false, MkInlineMathLayoutMetrics{QSizeF(1, 1), 1},
                                                  {}, node->tex(), style, 1.0, viewModel));
}

} // namespace
