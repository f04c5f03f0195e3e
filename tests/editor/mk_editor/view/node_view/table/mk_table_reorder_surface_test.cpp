/*
 * Drives the table's reorder surface with synthetic pointer, hover, timer and key events, and
 * checks the handles it offers, the insertion index it computes and the commands it emits. Each
 * test calls build() first, because surface() dereferences the layout created there. A drag then
 * runs as hover, press on the offered handle, moves, and an explicit release sent by the test.
 * Points are given in viewport coordinates, while the rectangles read back from the surface are in
 * its local ones, which differ once the table is scrolled.
 */
#include "editor/mk_editor/view/node_view/table/mk_table_reorder_surface.h"

#include "editor/mk_editor/view/node_view/table/mk_horizontal_table_scroll_view.h"
#include "editor/mk_editor/view/node_view/table/mk_table_box.h"
#include "editor/mk_editor/view/node_view/table/mk_table_layout_box.h"
#include "editor/mk_editor/view/render/mk_hit_test_result.h"
#include "editor/mk_editor/view/render/mk_render_test_objects.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_table_column_to_insertion_index_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_table_row_to_insertion_index_command.h"
#include "foundation/mk_manual_timer_factory.h"
#include "foundation/mk_time.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Axis = MkTableReorderSurface::Axis;

// A table of `rows` rows 30 px high and four columns 100 px wide, laid out in `width` at the
// viewport's origin, with the drops it runs recorded.
class TableReorderSurfaceTest : public testing::Test
{
protected:
    void build(double width, int rows = 3)
    {
        layout = std::make_shared<MkTableLayoutBox>(std::make_shared<MkHorizontalTableScrollView>(),
                                                    std::make_shared<MkTableReorderSurface>(),
                                                    std::make_shared<MkTableBox>());
        QList<MkTableBox::Row> tableRows;
        for (int row = 0; row < rows; ++row) {
            MkTableBox::Row tableRow;
            tableRow.rowId = QStringLiteral("row%1").arg(row);
            // The four cells per row must match the four widths returned by the column callback
            // below.
            for (int column = 0; column < 4; ++column)
                tableRow.cells.append({std::make_shared<MkTestBox>(30)});
            tableRows.append(tableRow);
        }
        layout->table().setRows(tableRows);
        // The callback ignores the width it is given, so the table stays 400 px wide. A build()
        // width below that makes it scrollable: 250 leaves 150 px of scroll extent.
        layout->setColumnWidths([](double) { return QList<double>{100, 100, 100, 100}; });
        surface().setEnabled(true);
        surface().setTableNodeId(QStringLiteral("table"));
        surface().setTimerFactory(timers);
        surface().setConsumePointer([this](int id) { consumed.append(id); });
        // Commands are recorded instead of run, so the table keeps its order and one test can drag
        // the same column repeatedly. A command of another type leaves no entry.
        surface().setExecuteCommand([this](const MkViewCommand &command) {
            if (const auto *move = dynamic_cast<const MoveTableColumnToInsertionIndexCommand *>(&command))
                drops.append({Axis::column, int(move->columnIndex()), int(move->insertionIndex())});
            else if (const auto *row = dynamic_cast<const MoveTableRowToInsertionIndexCommand *>(&command))
                drops.append({Axis::row, int(row->rowIndex()), int(row->insertionIndex())});
        });
        layout->attachAsRoot(owner);
        layout->layout(MkBoxConstraints{0, width, 0, MkBoxConstraints::kInfinity});
    }

    MkTableReorderSurface &surface() const { return layout->surface(); }

    void send(QEvent::Type type, QPointF viewport, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        MkPointerEvent event;
        event.type = type;
        event.viewportPosition = viewport;
        event.localPosition = surface().viewportToLocal(viewport);
        // Qt's convention: a move names no causing button and reports held ones in buttons.
        // Releases therefore pass Qt::NoButton for buttons, as nothing is held afterwards.
        event.button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        event.buttons = buttons;
        surface().handlePointerEvent(event);
    }
    void hover(QPointF viewport)
    {
        MkPointerEvent event;
        event.type = QEvent::HoverMove;
        event.viewportPosition = viewport;
        event.localPosition = surface().viewportToLocal(viewport);
        surface().handleHoverEvent(event);
    }
    // Hovers to offer a handle, presses it and drags through the points, without releasing.
    void dragFrom(QPointF hoverPoint, const QList<QPointF> &through)
    {
        hover(hoverPoint);
        ASSERT_TRUE(surface().handleRect()) << "a handle is offered";
        // viewportToLocal({}) is the viewport origin in surface coordinates, so subtracting it
        // turns the handle's local centre into a viewport point. Scrolled by 100, a handle centred
        // at 343 is pressed at 243.
        const QPointF press = surface().handleRect()->center() - surface().viewportToLocal({}) ;
        send(QEvent::MouseButtonPress, press);
        for (const QPointF &point : through)
            send(QEvent::MouseMove, point);
    }

    // The insertion index names a boundary counted with the source still in place: 3 is the line
    // between columns 2 and 3, even when column 0 is the one moving.
    struct Drop
    {
        Axis axis;
        int from;
        int insertion;
        bool operator==(const Drop &) const = default;
    };

    // Declared before timers, which is constructed from it. The layout comes after the clock,
    // timers and owner, so its reference is released before they are destroyed.
    MkManualClock clock;
    MkManualTimerFactory timers{clock};
    MkTestRenderOwner owner;
    std::shared_ptr<MkTableLayoutBox> layout;
    QList<int> consumed;
    QList<Drop> drops;
};

TEST_F(TableReorderSurfaceTest, AColumnDroppedBetweenColumnsTwoAndThreeMovesThere)
{
    build(400);
    // Column middles lie at 50, 150, 250 and 350. The last point, 260, is past the third but not
    // the fourth, which gives boundary 3, drawn at x = 300.
    dragFrom({50, 5}, {{120, 20}, {260, 40}});
    EXPECT_EQ(consumed, QList<int>{0}) << "the press on the handle is the surface's";
    EXPECT_EQ(surface().dragAxis(), Axis::column);
    EXPECT_EQ(surface().effectiveInsertionIndex(), 3);
    ASSERT_TRUE(surface().insertionIndicatorRect());
    EXPECT_DOUBLE_EQ(surface().insertionIndicatorRect()->center().x(), 300);
    EXPECT_EQ(surface().sourceHighlightRect(), QRectF(0, 0, 100, 90));
    send(QEvent::MouseButtonRelease, {260, 40}, Qt::NoButton);
    EXPECT_EQ(drops, (QList<Drop>{{Axis::column, 0, 3}}));
    EXPECT_FALSE(surface().dragAxis()) << "the drop ends the drag";
}

TEST_F(TableReorderSurfaceTest, ADropOntoItsOwnBoundaryMovesNothingAndShowsNoLine)
{
    build(400);
    // 20 lies before column 0's middle at 50 and gives boundary 0; 120 lies between 50 and 150 and
    // gives boundary 1. Both touch column 0, so neither would change the order.
    for (const double x : {20.0, 120.0}) {
        drops.clear();
        dragFrom({50, 5}, {{60, 20}, {x, 40}});
        EXPECT_FALSE(surface().effectiveInsertionIndex()) << x;
        EXPECT_FALSE(surface().insertionIndicatorRect()) << x;
        send(QEvent::MouseButtonRelease, {x, 40}, Qt::NoButton);
        EXPECT_TRUE(drops.isEmpty()) << x;
    }
}

TEST_F(TableReorderSurfaceTest, ADropOutsideTheSurfaceRunsNothing)
{
    build(400);
    // The x of 260 would be a valid drop at boundary 3. Only y = 200, below the 90 px high table,
    // rules it out.
    dragFrom({50, 5}, {{260, 40}, {260, 200}});
    send(QEvent::MouseButtonRelease, {260, 200}, Qt::NoButton);
    EXPECT_TRUE(drops.isEmpty());
}

TEST_F(TableReorderSurfaceTest, RowZeroDroppedBetweenTheMiddlesOfRowsOneAndTwoGoesToTwo)
{
    build(400);
    // Row middles are at 15, 45 and 75, so y = 60 gives boundary 2. Its indicator is 3 px thick
    // and centred on y = 60, hence the top at 58.5.
    dragFrom({395, 20}, {{395, 40}, {200, 60}});
    EXPECT_EQ(surface().dragAxis(), Axis::row);
    EXPECT_EQ(surface().effectiveInsertionIndex(), 2);
    EXPECT_EQ(surface().insertionIndicatorRect(), QRectF(0, 58.5, 400, 3));
    send(QEvent::MouseButtonRelease, {200, 60}, Qt::NoButton);
    EXPECT_EQ(drops, (QList<Drop>{{Axis::row, 0, 2}}));
}

TEST_F(TableReorderSurfaceTest, TheTopBandOffersAColumnHandleEvenAtTheRightEdge)
{
    build(400);
    // This point is near both the top and the right edge, and the column handle wins. Six pixels
    // lower the same x offers row 0 instead.
    hover({395, 10});
    EXPECT_EQ(surface().hoverAxis(), Axis::column);
    EXPECT_EQ(surface().hoverIndex(), 3);
    // Column 3 is centred at 350, so a 28 px wide handle starts at 336. The row handle below swaps
    // the dimensions: 400 - 14 = 386, and 15 - 14 = 1.
    EXPECT_EQ(surface().handleRect(), QRectF(336, 0, 28, 14));
    hover({395, 16});
    EXPECT_EQ(surface().hoverAxis(), Axis::row);
    EXPECT_EQ(surface().hoverIndex(), 0);
    EXPECT_EQ(surface().handleRect(), QRectF(386, 1, 14, 28));
    hover({200, 50});
    EXPECT_FALSE(surface().handleRect()) << "the middle of the table offers nothing";
}

TEST_F(TableReorderSurfaceTest, AScrolledTableShowsRowHandlesAtItsVisibleRightEdge)
{
    build(250);
    ASSERT_TRUE(layout->scrollView().isScrollable());
    ASSERT_TRUE(layout->scrollView().jumpTo(100));
    EXPECT_DOUBLE_EQ(surface().visibleRightBoundary(), 350);
    // With 100 px scrolled, viewport x 245 is 345 in the table, just inside the visible edge at
    // 350. The handle starts at 350 - 14 = 336, not at the table's own edge of 400.
    hover({245, 45});
    EXPECT_EQ(surface().hoverAxis(), Axis::row);
    EXPECT_EQ(surface().hoverIndex(), 1);
    EXPECT_EQ(surface().handleRect(), QRectF(336, 31, 14, 28));
}

TEST_F(TableReorderSurfaceTest, AColumnDragNearTheVisibleRightEdgeScrollsEverySixteenMilliseconds)
{
    build(250);
    MkHorizontalTableScrollView &scroll = layout->scrollView();
    ASSERT_DOUBLE_EQ(scroll.maxScrollExtent(), 150);
    // The pointer rests 10 px from the visible edge at 250, so it is 32 - 10 = 22 px into the
    // scrolling zone. The offset stays 0 until the manual timers advance.
    dragFrom({50, 5}, {{120, 20}, {240, 20}});
    EXPECT_DOUBLE_EQ(scroll.scrollOffset(), 0);
    timers.advance(std::chrono::milliseconds(16));
    EXPECT_DOUBLE_EQ(scroll.scrollOffset(), 8.25) << "12 x 22 / 32 per step";
    timers.advance(std::chrono::milliseconds(16));
    EXPECT_DOUBLE_EQ(scroll.scrollOffset(), 16.5);
    // The insertion index follows the table under the resting pointer: 240 + 16.5 in the table.
    EXPECT_EQ(surface().effectiveInsertionIndex(), 3);
    // The remaining 133.5 px need 17 steps of 8.25, so 40 intervals run well past the end and show
    // that the offset is clamped.
    timers.advance(std::chrono::milliseconds(16 * 40));
    EXPECT_DOUBLE_EQ(scroll.scrollOffset(), 150) << "until the extent ends";
    send(QEvent::MouseButtonRelease, {240, 20}, Qt::NoButton);
    EXPECT_FALSE(surface().isAutoScrolling());
}

TEST_F(TableReorderSurfaceTest, ARowDragDoesNotScroll)
{
    build(250);
    // x = 245 is only 5 px from the visible edge, close enough to scroll in a column drag, so the
    // axis makes the difference. 64 ms spans four scroll intervals.
    dragFrom({245, 20}, {{245, 40}, {245, 60}});
    timers.advance(std::chrono::milliseconds(64));
    EXPECT_DOUBLE_EQ(layout->scrollView().scrollOffset(), 0);
}

// Records the key events that reach it.
class KeyTarget : public QObject
{
public:
    QList<QEvent::Type> received;

protected:
    // Events stopped by an application-wide event filter never get here, because Qt runs such
    // filters before the receiver's event(). An empty list thus means the key was intercepted.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)
            received.append(event->type());
        return QObject::event(event);
    }
};

TEST_F(TableReorderSurfaceTest, EscapeCancelsADragAndNeverReachesTheEditor)
{
    build(400);
    KeyTarget editor;
    QKeyEvent idleEscape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&editor, &idleEscape);
    EXPECT_EQ(editor.received, QList<QEvent::Type>{QEvent::KeyPress}) << "without a drag it passes";

    editor.received.clear();
    dragFrom({50, 5}, {{260, 40}});
    ASSERT_TRUE(surface().dragAxis());
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
    // Qt events start out accepted, so the flag is cleared first; otherwise the check below would
    // pass even if nobody handled the event.
    override.ignore();
    QCoreApplication::sendEvent(&editor, &override);
    EXPECT_TRUE(override.isAccepted()) << "no window shortcut takes the key first";
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&editor, &other);
    EXPECT_TRUE(surface().dragAxis()) << "other keys leave the drag alone";
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&editor, &escape);
    EXPECT_FALSE(surface().dragAxis());
    EXPECT_EQ(editor.received, QList<QEvent::Type>{QEvent::KeyPress}) << "only the letter arrived";
    // The button is still held after Escape, so the rest of the gesture arrives as usual and must
    // neither revive the drag nor emit a command.
    send(QEvent::MouseMove, {300, 40});
    send(QEvent::MouseButtonRelease, {300, 40}, Qt::NoButton);
    EXPECT_TRUE(drops.isEmpty()) << "the cancelled drag drops nothing";
    // Delivers posted events, so that any cleanup deferred to the event loop has finished before
    // the last Escape is sent.
    QCoreApplication::processEvents();

    editor.received.clear();
    QKeyEvent after(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&editor, &after);
    EXPECT_EQ(editor.received, QList<QEvent::Type>{QEvent::KeyPress}) << "the filter went with the drag";
}

TEST_F(TableReorderSurfaceTest, ADisabledSurfaceOffersNoHandleAndDropsItsDrag)
{
    build(400);
    dragFrom({50, 5}, {{260, 40}});
    // Disabling happens in mid-drag, with no release sent, so the surface itself has to end the
    // drag.
    surface().setEnabled(false);
    EXPECT_FALSE(surface().dragAxis());
    hover({50, 5});
    EXPECT_FALSE(surface().handleRect());
}

TEST_F(TableReorderSurfaceTest, TheHandleTakesHitsAboveTheCells)
{
    build(400);
    hover({50, 5});
    MkHitTestResult onHandle;
    // (50, 5) also lies over the first cell, so the front entry shows which box wins. At (150, 50)
    // no handle is shown and the hit goes to the cell.
    ASSERT_TRUE(layout->hitTest(onHandle, {50, 5}));
    EXPECT_EQ(onHandle.entries().front().target.get(), &surface());
    EXPECT_EQ(surface().toolTipAt({50, 5}), QStringLiteral("Drag column"));
    EXPECT_EQ(surface().cursorAt({50, 5}), Qt::OpenHandCursor);
    MkHitTestResult onCell;
    ASSERT_TRUE(layout->hitTest(onCell, {150, 50}));
    EXPECT_NE(dynamic_cast<MkTestBox *>(onCell.entries().front().target.get()), nullptr);
}

} // namespace
