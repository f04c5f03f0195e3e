/*
 * Renders tables in a real editor window and judges them by the pixels of a capture as well as by
 * the geometry the views report. Each test shows a note, brings the table into a state with caret,
 * wheel or mouse events, pumps the event loop and only then captures the window. Captured pixels
 * are in the coordinates of the editor widget, while boxes and the reorder surface report other
 * coordinates, so points are mapped before a pixel is read. The last test runs the capture tests
 * again in an X11 child.
 */
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/node_view/table/mk_horizontal_table_scroll_view.h"
#include "editor/mk_editor/view/node_view/table/mk_table_box.h"
#include "editor/mk_editor/view/node_view/table/mk_table_layout_box.h"
#include "editor/mk_editor/view/node_view/table/mk_table_node_view.h"
#include "editor/mk_editor/view/node_view/table/mk_table_reorder_surface.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "editor/mk_editor/view/widget/mk_document_widget.h"
#include "editor/mk_editor/view/widget/mk_table_menu_widget.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "mk_editor_window_fixture.h"
#include "support/mk_window_system_capture.h"
#include "theme/mk_theme_data.h"
#include "ui/mk_view_context.h"

#include <QMouseEvent>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// A note with a table shown in a real window of 720 × 420.
class TableCaptureTest : public MkEditorWindowFixture
{
protected:
    void showTable(const QString &markdown) { showInWindow(markdown, QSize(720, 420)); }

    // Row 0 is the header row, so the first body row is row 1.
    MkNode::Ptr cell(const MkNode::Ptr &table, int row, int column) const
    {
        return table->children().at(row)->children().at(column);
    }
    MkTableNodeView &tableView(const MkNode::Ptr &table) const
    {
        return dynamic_cast<MkTableNodeView &>(
            *editor->documentView().rootNodeView()->getNodeView(table->id()));
    }
    // Moves a box's rectangle from viewport coordinates into those of the editor widget, which the
    // captures and the menu's geometry share. The box must have a viewport rectangle at this
    // point, and fractional edges are rounded outwards to whole pixels.
    QRect viewportRectOf(const MkRenderBox &box) const
    {
        const QPoint origin = widget->surface().viewport()->mapTo(widget.get(), QPoint(0, 0));
        return box.viewportRect().value().toAlignedRect().translated(origin);
    }

};

// Compares red, green and blue separately and ignores alpha. With the default tolerance of 6, a
// channel of 249 matches 255 but 248 does not.
bool isNear(const QColor &color, MkArgb expected, int tolerance = 6)
{
    const QColor target = QColor::fromRgba(expected);
    return std::abs(color.red() - target.red()) <= tolerance
        && std::abs(color.green() - target.green()) <= tolerance
        && std::abs(color.blue() - target.blue()) <= tolerance;
}

TEST_F(TableCaptureTest, AStripedTableWithTheCaretInsideShowsItsOpenMenu)
{
    // A fatal assertion inside a helper only leaves that helper, so this wrapper is what stops the
    // test when the window could not be shown.
    ASSERT_NO_FATAL_FAILURE(showTable(QStringLiteral(
        "A short note with a table.\n\n"
        "| Name | Kind | Notes |\n| --- | --- | --- |\n"
        "| Apple | Fruit | Red and sweet |\n| Carrot | Root | Orange |\n"
        "| Basil | Herb | Fragrant leaves |\n")));
    // Block 0 is the opening paragraph, which makes the table block 1.
    const MkNode::Ptr table = mkTopBlock(*document, 1, true);
    ASSERT_EQ(table->nodeKind(), MkNodeKind::Table);
    EXPECT_EQ(widget->findChild<MkTableMenuWidget *>(), nullptr) << "no menu without the caret";

    // Row 2, column 1 is the cell "Root", so the caret stands in a body row in the middle of the
    // table.
    editor->documentViewModel().moveCaretToPosition(DocumentPosition(cell(table, 2, 1), TextNodePosition(1)));
    pump(6);
    auto *menu = widget->findChild<MkTableMenuWidget *>();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->isVisible());
    QTest::mouseClick(menu->menuButton(), Qt::LeftButton);
    pump(2);
    ASSERT_TRUE(menu->isPanelOpen());
    EXPECT_TRUE(menu->panel()->isVisible());

    const MkTableLayoutBox &layout = *tableView(table).layoutBox();
    const QRect area = viewportRectOf(layout);
    // QRect::right() is the last pixel inside the rectangle, one less than left plus width, so
    // adding 1 on both sides compares the true edges.
    EXPECT_EQ(menu->geometry().right() + 1, area.right() + 1) << "the menu ends at the table's right edge";
    EXPECT_EQ(menu->geometry().top(), area.top() - MkTableMenuWidget::kAnchorLift);

    const MkCapturedWidget captured(*widget, QStringLiteral("table_with_open_menu.png"));
    const AppColors colors = MkViewContext::themeOf(widget.get()).appColors();
    const QList<QRectF> &rows = layout.table().rowRects();
    // The header and three body rows.
    ASSERT_EQ(rows.size(), 4);
    const QRect tableRect = viewportRectOf(layout.table());
    // Four pixels in from the left keeps the samples off the border, which is checked on its own
    // below.
    const int x = tableRect.left() + 4;
    for (int row = 0; row < rows.size(); ++row) {
        // Row rectangles are relative to the table box, so its top on the screen is added, and
        // three more pixels go down into the row.
        const int y = tableRect.top() + int(rows.at(row).top() + 3);
        // Rows 0 and 2 must show the stripe colour, and rows 1 and 3 must not. The comparison
        // works both ways, so a table striped all over fails as well.
        const bool striped = row % 2 == 0;
        EXPECT_EQ(isNear(captured.pixel(x, y), colors.tableStripeBackground), striped) << "row " << row;
    }
    // The border runs down the table's left edge.
    EXPECT_TRUE(isNear(captured.pixel(tableRect.left(), tableRect.center().y()), colors.blockBorder, 24));
    // The panel is painted white over the document.
    const QRect panel(menu->panel()->mapTo(widget.get(), QPoint(0, 0)), menu->panel()->size());
    // Sampled close to the panel's lower left corner. The expected value is opaque white as ARGB.
    EXPECT_TRUE(isNear(captured.pixel(panel.left() + 3, panel.bottom() - 2), 0xFFFFFFFF));
}

TEST_F(TableCaptureTest, AWideTableScrollsSidewaysUnderTheWheel)
{
    QString header = QStringLiteral("|");
    QString rule = QStringLiteral("|");
    QString row = QStringLiteral("|");
    // Eight columns of one long unbreakable word each need more width than the 720 pixel window
    // offers, which is what makes the table scrollable.
    for (int column = 0; column < 8; ++column) {
        header += QStringLiteral(" Heading%1 |").arg(column);
        rule += QStringLiteral(" --- |");
        row += QStringLiteral(" Incomprehensibilities%1 |").arg(column);
    }
    ASSERT_NO_FATAL_FAILURE(showTable(QStringLiteral("A wide table:\n\n") + header + u'\n' + rule + u'\n'
                                         + row + u'\n' + row + u'\n'));
    const MkNode::Ptr table = mkTopBlock(*document, 1, true);
    MkTableLayoutBox &layout = *tableView(table).layoutBox();
    MkHorizontalTableScrollView &scroll = layout.scrollView();
    ASSERT_TRUE(scroll.isScrollable());
    EXPECT_GT(scroll.tableWidth(), scroll.size().width());

    const QRect area = viewportRectOf(scroll);
    // The area is in widget coordinates but the event is delivered to the viewport, so the centre
    // has to be mapped back.
    const QPoint inViewport = widget->surface().viewport()->mapFrom(widget.get(), area.center());
    // Only the angle delta is set and the pixel delta is left null, as with an ordinary mouse
    // wheel. Qt counts 120 per notch, so -240 across is two notches, and the negative sign moves
    // the view towards the right-hand columns.
    QWheelEvent wheel(inViewport, widget->surface().viewport()->mapToGlobal(inViewport), QPoint(),
                      QPoint(-240, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget->surface().viewport(), &wheel);
    pump(4);
    EXPECT_GT(scroll.scrollOffset(), 0);
    // The thumb's rectangle is relative to the scroll view, so it is shifted by the view's corner
    // to be compared with the area and found in the capture.
    const QRect thumb = scroll.thumbRect().value().toAlignedRect().translated(area.topLeft());
    EXPECT_GT(thumb.left(), area.left()) << "the thumb moved along";

    const MkCapturedWidget captured(*widget, QStringLiteral("wide_table_scrolled.png"));
    // The thumb is drawn in the band under the table.
    EXPECT_LT(captured.pixel(thumb.center().x(), thumb.center().y()).lightness(), 235);
}

TEST_F(TableCaptureTest, ADraggedRowIsTintedWithItsHandleAndTheLineWhereItWouldLand)
{
    ASSERT_NO_FATAL_FAILURE(showTable(QStringLiteral(
        "Rows to reorder:\n\n| Step | What |\n| --- | --- |\n| 1 | Mix |\n| 2 | Bake |\n"
        "| 3 | Serve |\n")));
    const MkNode::Ptr table = mkTopBlock(*document, 1, true);
    MkTableReorderSurface &surface = tableView(table).layoutBox()->surface();
    QWidget *viewport = widget->surface().viewport();
    // Sends a mouse event at a point given in surface coordinates. As Qt expects, a move names no
    // button of its own, and a button held during it appears only in the set of buttons.
    const auto send = [&](QEvent::Type type, QPointF surfacePoint, Qt::MouseButtons buttons) {
        const QPoint point = surface.localToViewport(surfacePoint).toPoint();
        QMouseEvent event(type, point, viewport->mapToGlobal(point),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    };
    // A copy taken before the drag, so the points below all refer to the original row positions.
    const QList<QRectF> rows = surface.rowRects();
    ASSERT_EQ(rows.size(), 4);
    const double right = surface.visibleRightBoundary();
    // Hovering five pixels inside the right boundary at the height of row 1 must bring up that
    // row's handle, whose centre is then pressed.
    send(QEvent::MouseMove, {right - 5, rows.at(1).center().y()}, Qt::NoButton);
    ASSERT_TRUE(surface.handleRect());
    const QPointF handle = surface.handleRect()->center();
    send(QEvent::MouseButtonPress, handle, Qt::LeftButton);
    const std::optional<DocumentPosition> &caret =
        editor->documentViewModel().rootNodeViewModel().caretPosition();
    EXPECT_FALSE(caret && caret->containsNode(table->id())) << "the press on the handle places no caret";
    send(QEvent::MouseMove, handle + QPointF(0, 5), Qt::LeftButton);
    send(QEvent::MouseMove, {right - 7, rows.at(3).center().y() + 4}, Qt::LeftButton);
    pump(4);
    // Insertion indexes count the gaps between rows. Rows 0 to 3 have gaps 0 to 4, so 4 is the one
    // after the last row.
    ASSERT_EQ(surface.effectiveInsertionIndex(), 4);

    const MkCapturedWidget captured(*widget, QStringLiteral("table_row_drag.png"));
    const QPoint origin = viewport->mapTo(widget.get(), QPoint(0, 0));
    // The viewport's origin in the widget is added because the capture covers the whole editor
    // widget.
    const auto onScreen = [&](QPointF surfacePoint) {
        return surface.localToViewport(surfacePoint).toPoint() + origin;
    };
    const MkArgb primary = MkViewContext::themeOf(widget.get()).colorScheme.primary;
    const QColor tint = captured.pixel(onScreen({right / 2, rows.at(1).top() + 3}).x(),
                                       onScreen({right / 2, rows.at(1).top() + 3}).y());
    // White and grey have equal blue and green, so a gap of more than 3 between the two shows that
    // colour was laid over the row.
    EXPECT_GT(tint.blue() - tint.green(), 3) << "the dragged row is tinted with the primary colour";
    // The line belongs at the bottom edge of row 3, the gap with index 4.
    const QPoint line = onScreen({right / 3, rows.at(3).bottom()});
    EXPECT_TRUE(isNear(captured.pixel(line.x(), line.y()), primary, 40)) << "the line under the last row";
    send(QEvent::MouseButtonRelease, {right - 7, rows.at(3).center().y() + 4}, Qt::NoButton);
    pump(4);
    // Row "1" left its place and came to stand after "3", giving the order 2, 3, 1.
    EXPECT_TRUE(document->exportSource().contains(QStringLiteral("| 3 | Serve |\n| 1 | Mix |")))
        << document->exportSource().toStdString();
}

TEST(TableWindowSystemCaptureTest, TheCapturesHoldInAnX11Window)
{
    // The pattern has to match the whole test name, so it picks the capture tests above but not
    // this one, which would otherwise start itself again.
    mkRunCaptureInX11Child(QStringLiteral("TableCaptureTest.*"), 3);
}

} // namespace
