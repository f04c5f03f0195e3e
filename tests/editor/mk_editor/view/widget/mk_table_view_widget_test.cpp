/*
 * Plays a user's mouse and keyboard on tables in a live editor window and checks the resulting
 * document, caret and widgets. Mouse events enter through the document surface's viewport, so they
 * take the editor's own route to the table's reorder surface or cell overlays. The first fixture
 * covers dragging columns and rows and the life of the table menu, with the exported Markdown as
 * proof of what changed. The second conceals cells through a visibility scope whose revealed set
 * and revision notifier belong to the fixture. Events are pumped after a change before its effects
 * on the widgets are checked.
 */
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/mk_content_change_notifier.h"
#include "editor/mk_editor/view/node_view/table/mk_concealed_table_cell_overlay.h"
#include "editor/mk_editor/view/node_view/table/mk_table_cell_content_visibility_scope.h"
#include "editor/mk_editor/view/node_view/table/mk_table_layout_box.h"
#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/view/node_view/table/mk_table_node_view.h"
#include "editor/mk_editor/view/node_view/table/mk_table_reorder_surface.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "editor/mk_editor/view/widget/mk_document_widget.h"
#include "editor/mk_editor/view/widget/mk_table_menu_widget.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "mk_editor_window_fixture.h"

#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// An editable note with a table of three columns in the editing widget, with the mouse driven
// through the widget's viewport as a user's would be.
class TableViewWidgetTest : public MkEditorWindowFixture
{
protected:
    void SetUp() override
    {
        // If the note cannot be shown, SetUp ends here and googletest skips the test body, so the
        // tests never run with a null table.
        ASSERT_NO_FATAL_FAILURE(showInWindow(
            QStringLiteral("Intro\n\n| A | B | C |\n| --- | --- | --- |\n| a1 | b1 | c1 |\n"
                           "| a2 | b2 | c2 |\n\nAfter\n"),
            QSize(640, 400)));
        // The note's blocks are "Intro" at 0, the table at 1 and "After" at 2.
        table = mkTopBlock(*document, 1, true);
    }

    // The view is looked up by node id on every call, so no test holds on to a view while the
    // document changes under it.
    MkTableNodeView &tableView() const
    {
        return dynamic_cast<MkTableNodeView &>(
            *editor->documentView().rootNodeView()->getNodeView(table->id()));
    }
    MkTableReorderSurface &surface() const { return tableView().layoutBox()->surface(); }
    QWidget *viewport() const { return widget->surface().viewport(); }
    // A point of the surface in the viewport.
    QPoint at(QPointF surfacePoint) const
    {
        return surface().localToViewport(surfacePoint).toPoint();
    }
    // The viewport gets the event directly, with a matching global position. The third argument is
    // the set of buttons held after the event, so a release passes none.
    void mouse(QEvent::Type type, QPoint point, Qt::MouseButtons buttons)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, point, viewport()->mapToGlobal(point), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &event);
    }
    QString markdown() const { return document->exportSource(); }

    MkNode::Ptr table;
};

TEST_F(TableViewWidgetTest, HoveringAColumnTopOffersItsHandleAndDraggingItMovesTheColumn)
{
    const double firstColumn = surface().columnWidths().at(0);
    // Halfway across the first column and six pixels below the top of the surface.
    mouse(QEvent::MouseMove, at({firstColumn / 2, 6}), Qt::NoButton);
    ASSERT_TRUE(surface().handleRect()) << "the hover reached the table";
    EXPECT_EQ(surface().hoverAxis(), MkTableReorderSurface::Axis::column);
    // Kept as a fixed viewport point, since the handle may move once the drag has begun.
    const QPoint handle = at(surface().handleRect()->center());
    mouse(QEvent::MouseMove, handle, Qt::NoButton);
    EXPECT_EQ(viewport()->cursor().shape(), Qt::OpenHandCursor);

    mouse(QEvent::MouseButtonPress, handle, Qt::LeftButton);
    const std::optional<DocumentPosition> &caret =
        editor->documentViewModel().rootNodeViewModel().caretPosition();
    EXPECT_FALSE(caret && caret->containsNode(table->id())) << "the press on the handle places no caret";
    // Boundary 3 is the right edge of the third and last column, and five pixels less keeps the
    // pointer inside the table.
    const double beyondLast = surface().columnBoundary(3) - 5;
    mouse(QEvent::MouseMove, handle + QPoint(10, 0), Qt::LeftButton);
    mouse(QEvent::MouseMove, at({beyondLast, 30}), Qt::LeftButton);
    // Three columns have gaps 0 to 3, and 3 is the one after the last column. Dropping A there
    // turns A, B, C into B, C, A.
    EXPECT_EQ(surface().effectiveInsertionIndex(), 3);
    EXPECT_EQ(viewport()->cursor().shape(), Qt::ClosedHandCursor);
    mouse(QEvent::MouseButtonRelease, at({beyondLast, 30}), Qt::NoButton);
    pump(4);
    // The header and the body are checked separately, because a column move has to carry the cell
    // of every row along.
    EXPECT_TRUE(markdown().contains(QStringLiteral("| B | C | A |"))) << markdown().toStdString();
    EXPECT_TRUE(markdown().contains(QStringLiteral("| b1 | c1 | a1 |")));
    // Either no selection or a collapsed one passes, so only a range of selected text counts as a
    // failure.
    EXPECT_FALSE(editor->documentViewModel().rootNodeViewModel().selection()
                 && !editor->documentViewModel().rootNodeViewModel().selection()->isCollapsed())
        << "the drag selected no text";
}

TEST_F(TableViewWidgetTest, EscapeDuringADragCancelsItWithoutReachingTheEditor)
{
    // Four pixels inside the right boundary the hover offers the row handle, unlike the hover at a
    // column's top.
    const double rowEdge = surface().visibleRightBoundary() - 4;
    mouse(QEvent::MouseMove, at({rowEdge, 40}), Qt::NoButton);
    ASSERT_EQ(surface().hoverAxis(), MkTableReorderSurface::Axis::row);
    const QPoint handle = at(surface().handleRect()->center());
    mouse(QEvent::MouseButtonPress, handle, Qt::LeftButton);
    mouse(QEvent::MouseMove, handle + QPoint(0, 40), Qt::LeftButton);
    // Makes sure a drag is really running, since otherwise Escape would have nothing to cancel and
    // the test would prove nothing.
    ASSERT_TRUE(surface().dragAxis());
    const QString before = markdown();
    // The key goes to the editor widget, not to the viewport that received the mouse events.
    QTest::keyClick(widget.get(), Qt::Key_Escape);
    EXPECT_FALSE(surface().dragAxis());
    // The button is still down after Escape, so its release follows and must not count as a drop.
    mouse(QEvent::MouseButtonRelease, handle + QPoint(0, 40), Qt::NoButton);
    pump(2);
    EXPECT_EQ(markdown(), before) << "nothing moved";
}

TEST_F(TableViewWidgetTest, TheMenuFollowsTheCaretIntoAndOutOfTheTable)
{
    EXPECT_EQ(widget->findChild<MkTableMenuWidget *>(), nullptr);
    // Row 1, column 1 is the cell "b1", with the caret at its start.
    editor->documentViewModel().moveCaretToPosition(
        DocumentPosition(table->children().at(1)->children().at(1), TextNodePosition(0)));
    pump(4);
    ASSERT_NE(widget->findChild<MkTableMenuWidget *>(), nullptr);
    // The caret stays in the table here, so losing the menu is due to the read-only state alone.
    // Making the editor editable again must bring it back without a new caret move.
    editor->setEditable(false);
    pump(4);
    EXPECT_EQ(widget->findChild<MkTableMenuWidget *>(), nullptr) << "read-only";
    editor->setEditable(true);
    pump(4);
    ASSERT_NE(widget->findChild<MkTableMenuWidget *>(), nullptr);
    // Block 2 is the paragraph "After", outside the table.
    editor->documentViewModel().moveCaretToPosition(
        DocumentPosition(mkTopBlock(*document, 2), TextNodePosition(0)));
    pump(4);
    EXPECT_EQ(widget->findChild<MkTableMenuWidget *>(), nullptr) << "the caret left";
}

TEST_F(TableViewWidgetTest, DeletingTheTableFromItsMenuTakesTheMenuAlong)
{
    editor->documentViewModel().moveCaretToPosition(
        DocumentPosition(table->children().at(1)->children().at(1), TextNodePosition(0)));
    pump(4);
    // A QPointer becomes null when its object is destroyed, which lets the last check see that the
    // menu is gone without touching freed memory.
    QPointer<MkTableMenuWidget> menu = widget->findChild<MkTableMenuWidget *>();
    ASSERT_TRUE(menu);
    QTest::mouseClick(menu->menuButton(), Qt::LeftButton);
    // The last button of the panel is "Delete table".
    QTest::mouseClick(menu->panelButtons().last(), Qt::LeftButton);
    pump(4);
    // Deletions requested with deleteLater are not carried out by merely processing events, so
    // they are flushed here before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(markdown().contains(QStringLiteral("| A |"))) << markdown().toStdString();
    EXPECT_FALSE(menu) << "the menu went with its table";
}

// The review session's answer editor: a scope conceals every cell but the first column's, and a
// tap on a concealed cell reveals it.
class ConcealedTableWidgetTest : public MkEditorWindowFixture
{
protected:
    void SetUp() override
    {
        auto scope = std::make_shared<MkTableCellContentVisibilityScope>();
        // Visibility depends on the cell's id alone, and the set starts empty, so a cell asked
        // about counts as concealed until it has been tapped.
        scope->isCellContentVisible = [this](const MkTableNode &, const MkTableCellNode &cell, int, int) {
            return revealed.contains(cell.id());
        };
        scope->onCellTap = [this](const MkTableNode &, const MkTableCellNode &cell, int, int) {
            // The id goes in before the listeners are told, because a listener that asks for the
            // visibility again must already get the new answer.
            revealed.insert(cell.id());
            revision.notifyListeners();
        };
        scope->revision = &revision;
        // The last argument receives the editor while the window is being set up and hands it the
        // scope. The lambda holds a shared pointer of its own, so it does not depend on the local
        // variable.
        ASSERT_NO_FATAL_FAILURE(showInWindow(
            QStringLiteral("| Word | Meaning |\n| --- | --- |\n| chien | dog |\n"), QSize(640, 300),
            [scope](MkDocumentEditor &editor) { editor.documentView().setTableScopes(scope, nullptr); }));
        table = mkTopBlock(*document, 0, true);
    }

    MkTableNodeView &tableView() const
    {
        return dynamic_cast<MkTableNodeView &>(
            *editor->documentView().rootNodeView()->getNodeView(table->id()));
    }

    MkContentChangeNotifier revision;
    QSet<QString> revealed;
    MkNode::Ptr table;
};

TEST_F(ConcealedTableWidgetTest, AClickOnAConcealedCellRevealsItWithoutPlacingTheCaret)
{
    // The cell "dog" in the second column of the only body row.
    const MkNode::Ptr meaning = table->children().at(1)->children().at(1);
    MkConcealedTableCellOverlay *cover = tableView().overlayForCell(meaning->id());
    ASSERT_NE(cover, nullptr);
    EXPECT_FALSE(cover->isContentVisible());
    // The cell "chien" in the first column has no cover at all.
    EXPECT_EQ(tableView().overlayForCell(table->children().at(1)->children().at(0)->id()), nullptr);
    QWidget *viewport = widget->surface().viewport();
    // The cover reports its place in viewport coordinates already, so the click needs no further
    // mapping.
    const QPoint centre = cover->viewportRect()->center().toPoint();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, centre);
    pump(4);
    EXPECT_TRUE(revealed.contains(meaning->id()));
    // This asks the same overlay object that was fetched before the click, so the test also relies
    // on it outliving the refresh.
    EXPECT_TRUE(cover->isContentVisible()) << "the revision rebuilt the table";
    const std::optional<DocumentPosition> &caret =
        editor->documentViewModel().rootNodeViewModel().caretPosition();
    // The tap is used up by revealing the cell. A caret elsewhere in the note would be accepted,
    // but not one in this cell.
    EXPECT_FALSE(caret && caret->containsNode(meaning->id())) << "no caret in the tapped cell";
}

} // namespace
