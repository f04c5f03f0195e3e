/*
 * Feeds the outline panel three headings in a shown window and checks the list it builds: heading
 * text kept literally, the level stored in a role of the item, and a click that reaches the view
 * model's scrollToNode with the heading's id. Empty inputs then clear the same list.
 */
#include "workspace/panels/mk_outline_panel.h"

#include "workspace/mk_workspace_view_model.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QListWidget>

namespace {

class OutlinePanelTest : public MkWorkspaceWidgetTest
{
protected:
    OutlinePanelTest()
    {
        panel = new OutlinePanel(&window);
        layout->addWidget(panel);
        viewModel.scrollToNode = [this](const QString &id) { scrolledTo.append(id); };
    }

    MkWorkspaceViewModel viewModel;
    OutlinePanel *panel = nullptr;
    QStringList scrolledTo;
};

TEST_F(OutlinePanelTest, ListsHeadingsIndentedByLevelAndScrollsToTheOneActivated)
{
    panel->setInputs({{{QStringLiteral("n1"), 1, QStringLiteral("Intro")},
                       {QStringLiteral("n2"), 2, QStringLiteral("Details")},
                       {QStringLiteral("n3"), 3, QStringLiteral("<b>Deep</b>")}},
                      &viewModel, std::nullopt, std::nullopt, {}});
    showWindow();
    QListWidget *list = panel->list();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("<b>Deep</b>"));
    EXPECT_EQ(list->item(1)->data(OutlinePanel::kLevelRole).toInt(), 2);

    // The click goes to the viewport because visualItemRect() gives viewport coordinates. They
    // depend on a laid-out list, so showWindow() has to come first.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(scrolledTo, QStringList{QStringLiteral("n2")});

    panel->setInputs({{}, &viewModel, std::nullopt, std::nullopt, {}});
    EXPECT_EQ(list->count(), 0);
}

} // namespace
