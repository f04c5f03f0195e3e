/*
 * Checks the contents, layout and callbacks of the bar that leads back to an earlier place. Each
 * test passes a target with or without a subtitle through setInputs() and reads positions only
 * after the window is shown or pending events have settled, because the layout has not run before
 * then.
 */
#include "workspace/widgets/mk_workspace_return_bar.h"

#include "ui/controls/mk_elided_label.h"
#include "ui/controls/mk_plain_tool_tip.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace {

class WorkspaceReturnBarTest : public MkWorkspaceWidgetTest
{
protected:
    WorkspaceReturnBarTest()
    {
        bar = new WorkspaceReturnBar(&window);
        layout->addWidget(bar);
        layout->addStretch();
    }

    // The inner braces hold the target with its label, icon, return callback and subtitle; the
    // last lambda is the dismiss callback. The two counters show which button ran which.
    WorkspaceReturnBar::Inputs inputs(QString subtitle)
    {
        return {{QStringLiteral("Agenda"), QIcon(), [this] { ++returns; }, std::move(subtitle)},
                [this] { ++dismissals; }};
    }

    WorkspaceReturnBar *bar = nullptr;
    int returns = 0;
    int dismissals = 0;
};

TEST_F(WorkspaceReturnBarTest, ATargetWithASubtitleShowsTheSeparatorAndTheSubtitle)
{
    // The angle brackets would be lost if the text were treated as markup.
    bar->setInputs(inputs(QStringLiteral("Due <today>")));
    showWindow();
    EXPECT_EQ(bar->height(), 40);
    EXPECT_EQ(bar->targetLabel()->text(), QStringLiteral("Agenda"));
    EXPECT_EQ(bar->targetLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(bar->separator()->isVisible());
    EXPECT_EQ(bar->separator()->size(), QSize(1, 18));
    EXPECT_TRUE(bar->subtitleLabel()->isVisible());
    EXPECT_EQ(bar->subtitleLabel()->text(), QStringLiteral("Due <today>"));
    // QRect::right() is x + width - 1, so a separator 1 wide at x = 100 ends at 100 and the
    // subtitle starts at 100 + 1 + 10 = 111.
    EXPECT_EQ(bar->subtitleLabel()->x(), bar->separator()->geometry().right() + 1 + 10);
    EXPECT_GT(bar->subtitleLabel()->width(), 0);
    EXPECT_EQ(bar->closeButton()->toolTip(),
              mkPlainToolTip(QStringLiteral("Dismiss return shortcut")));

    bar->returnButton()->click();
    bar->closeButton()->click();
    EXPECT_EQ(returns, 1);
    EXPECT_EQ(dismissals, 1);
}

TEST_F(WorkspaceReturnBarTest, WithoutASubtitleThereIsNoSeparatorAndCloseStaysAtTheRight)
{
    bar->setInputs(inputs(QStringLiteral("Overdue")));
    showWindow();
    const int closeRight = bar->closeButton()->geometry().right();

    bar->setInputs(inputs(QString()));
    // Lets the layout react to the removed subtitle before positions are compared.
    settleEvents();
    EXPECT_FALSE(bar->separator()->isVisible());
    EXPECT_FALSE(bar->subtitleLabel()->isVisible());
    EXPECT_EQ(bar->closeButton()->geometry().right(), closeRight);
    EXPECT_GT(closeRight, bar->width() - 40);
    EXPECT_GT(bar->closeButton()->x(), bar->returnButton()->geometry().right());
}

TEST_F(WorkspaceReturnBarTest, ALongSubtitleIsCutAndLeavesTheCloseButtonInPlace)
{
    // 21 characters repeated 20 times make 420, which forces the label to end in an ellipsis.
    bar->setInputs(inputs(QStringLiteral("A very long subtitle ").repeated(20)));
    showWindow();
    EXPECT_TRUE(bar->subtitleLabel()->shownText().endsWith(QChar(0x2026)));
    EXPECT_LE(bar->closeButton()->geometry().right(), bar->width() - 1);
    EXPECT_LT(bar->subtitleLabel()->geometry().right(), bar->closeButton()->x());
}

} // namespace
