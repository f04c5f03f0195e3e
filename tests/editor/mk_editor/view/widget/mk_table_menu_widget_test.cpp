/*
 * Drives a table's menu widget on a bare host window, without an editor or document behind it. A
 * request supplies the two hooks the widget works through: one hands over the command a button
 * stands for, the other says where the table's anchor is. The fixture turns each command into a
 * short phrase and notes whether the panel was open at that moment, so the tests compare plain
 * lists. Placement is checked by changing the anchor member and calling updatePlacement again.
 */
#include "editor/mk_editor/view/widget/mk_table_menu_widget.h"

#include "editor/mk_editor/view_model/commands/delete/mk_delete_table_column_command.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_table_command.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_table_row_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_table_column_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_table_row_command.h"
#include "editor/mk_editor/view_model/commands/mk_copy_table_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_table_column_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_table_row_command.h"

#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// What a command stands for, as the panel's table says it.
QString describeMenu(const MkViewCommand &command)
{
    // Row insertions and moves are told apart by direction alone, while the column insert, delete
    // and copy phrases also carry the table id, which shows that the id from the request reached
    // the command.
    if (const auto *insert = dynamic_cast<const InsertTableRowCommand *>(&command))
        return insert->direction() == TableRowInsertDirection::above ? "row above" : "row below";
    if (const auto *insert = dynamic_cast<const InsertTableColumnCommand *>(&command))
        return QString(insert->direction() == TableColumnInsertDirection::left ? "column left"
                                                                               : "column right")
            + " of " + insert->tableId();
    if (const auto *remove = dynamic_cast<const DeleteTableRowCommand *>(&command))
        return "delete row of " + remove->tableId();
    if (const auto *remove = dynamic_cast<const DeleteTableColumnCommand *>(&command))
        return "delete column of " + remove->tableId();
    if (const auto *copy = dynamic_cast<const CopyTableCommand *>(&command))
        return "copy " + copy->tableId();
    if (const auto *move = dynamic_cast<const MoveTableRowCommand *>(&command))
        return move->direction() == TableRowMoveDirection::up ? "row up" : "row down";
    if (const auto *move = dynamic_cast<const MoveTableColumnCommand *>(&command))
        return move->direction() == TableColumnMoveDirection::left ? "column to the left"
                                                                   : "column to the right";
    if (const auto *remove = dynamic_cast<const DeleteTableCommand *>(&command))
        return "delete " + remove->tableId();
    // A command of another type ends up as "?", which matches no expected phrase and so fails the
    // list comparison.
    return "?";
}

class TableMenuWidgetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        host.resize(600, 400);
        viewport = new QWidget(&host);
        viewport->setGeometry(0, 40, 600, 360);
        MkTableMenuRequest request;
        request.tableNodeId = QStringLiteral("t1");
        // The menu member is still null when this lambda is made and is read only when a command
        // runs, by which time SetUp has assigned it.
        request.executeCommand = [this](const MkViewCommand &command) {
            ran.append(describeMenu(command));
            panelOpenWhileRunning.append(menu->isPanelOpen());
        };
        // Reads the member on each call, so a test moves the menu by assigning the anchor and then
        // asking for a new placement.
        request.anchor = [this] { return anchor; };
        menu = new MkTableMenuWidget(request, viewport, &host);
        host.show();
        menu->updatePlacement();
    }

    QWidget host;
    QWidget *viewport = nullptr;
    MkTableMenuWidget *menu = nullptr;
    // Given in viewport coordinates. The viewport starts 40 below the top of the host, so y 100
    // here is y 140 in the host, where the menu's geometry is measured.
    std::optional<QPointF> anchor = QPointF(500, 100);
    QStringList ran;
    QList<bool> panelOpenWhileRunning;
};

TEST_F(TableMenuWidgetTest, TheTwelveButtonsInFourRowsCloseThePanelAndRunTheirCommand)
{
    QList<int> rowSizes;
    QStringList texts;
    for (const auto &row : MkTableMenuWidget::actionRows()) {
        rowSizes.append(int(row.size()));
        for (const auto &action : row)
            texts.append(action.text);
    }
    EXPECT_EQ(rowSizes, (QList<int>{4, 3, 4, 1}));
    EXPECT_EQ(texts, (QStringList{"Insert row above", "Insert row below", "Insert column left",
                                  "Insert column right", "Delete row", "Delete column", "Copy table",
                                  "Move row up", "Move row down", "Move column left",
                                  "Move column right", "Delete table"}));
    const QList<QToolButton *> buttons = menu->panelButtons();
    ASSERT_EQ(buttons.size(), 12);
    // Buttons and action texts are matched by index, so the panel must list its buttons row by row
    // in the order of actionRows.
    for (qsizetype index = 0; index < buttons.size(); ++index) {
        EXPECT_EQ(buttons.at(index)->toolTip(), texts.at(index));
        // The panel has to be opened again on every pass, because the previous button's click
        // closed it.
        QTest::mouseClick(menu->menuButton(), Qt::LeftButton);
        ASSERT_TRUE(menu->isPanelOpen());
        QTest::mouseClick(buttons.at(index), Qt::LeftButton);
        EXPECT_FALSE(menu->isPanelOpen()) << texts.at(index).toStdString();
    }
    EXPECT_EQ(ran, (QStringList{"row above", "row below", "column left of t1", "column right of t1",
                                "delete row of t1", "delete column of t1", "copy t1", "row up",
                                "row down", "column to the left", "column to the right",
                                "delete t1"}));
    EXPECT_EQ(panelOpenWhileRunning, QList<bool>(12, false)) << "the panel closes first";
}

TEST_F(TableMenuWidgetTest, TheMenuSitsAboveTheAnchorAndFollowsIt)
{
    ASSERT_TRUE(menu->isVisible());
    // The corner is expected 150 to the left of the anchor and 22 above it: 500 - 150 = 350
    // across, and 100 + 40 - 22 = 118 down.
    EXPECT_EQ(menu->geometry().topLeft(), QPoint(500 - 150, 140 - 22));
    EXPECT_EQ(menu->width(), MkTableMenuWidget::kWidth);
    anchor = QPointF(400, 200);
    menu->updatePlacement();
    // The same offsets from the new anchor: 400 - 150 = 250 and 200 + 40 - 22 = 218.
    EXPECT_EQ(menu->geometry().topLeft(), QPoint(250, 218));
    // The viewport is only 360 high, so an anchor at y 900 lies far below its bottom edge.
    anchor = QPointF(400, 900);
    menu->updatePlacement();
    EXPECT_FALSE(menu->isVisible()) << "scrolled out of the viewport";
    // An empty anchor means there is no place to sit, and the menu has to stay hidden.
    anchor.reset();
    menu->updatePlacement();
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(TableMenuWidgetTest, APressOutsideClosesThePanelAndTheButtonTogglesIt)
{
    QTest::mouseClick(menu->menuButton(), Qt::LeftButton);
    ASSERT_TRUE(menu->isPanelOpen());
    // While open, the widget itself must be tall enough to hold the button and the whole panel,
    // with some room to spare.
    EXPECT_GT(menu->height(), menu->menuButton()->height() + menu->panel()->sizeHint().height());
    QTest::mouseClick(menu->menuButton(), Qt::LeftButton);
    EXPECT_FALSE(menu->isPanelOpen());
    QTest::mouseClick(menu->menuButton(), Qt::LeftButton);
    // The press goes to the viewport and not to the menu, at a point well to the left of it, so
    // the menu must notice a press meant for another widget.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_FALSE(menu->isPanelOpen());
    // Neither way of closing the panel may run a command.
    EXPECT_TRUE(ran.isEmpty());
}

} // namespace
