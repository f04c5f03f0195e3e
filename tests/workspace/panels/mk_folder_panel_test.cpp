/*
 * Drives the folder and outline panels the way a user does: feed a panel its inputs, show the
 * window, send mouse or key events, then compare what reached the view model. The fixtures replace
 * view model slots with lambdas that append to string lists, so a click is judged by the path or
 * node id that arrives there. Clicks are aimed at row rectangles, which is why setInputs and
 * showWindow come before them.
 */
#include "workspace/panels/mk_folder_panel.h"

#include "workspace/helpers/mk_end_aligned_scroll_text.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/mk_outline_panel.h"
#include "workspace/panels/mk_panel_header.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QListWidget>
#include <QToolButton>

namespace {

// Keeps a separate list for each slot, so a test can show that the expected slot was called and
// also that the others stayed silent.
class FolderPanelTest : public MkWorkspaceWidgetTest
{
protected:
    FolderPanelTest()
    {
        panel = new FolderPanel(&window);
        layout->addWidget(panel);
        // The co_return makes this lambda a coroutine, as the slot's type requires. It never
        // suspends, so the path is already recorded when the click that caused it returns.
        viewModel.openPath = [this](const QString &path) -> QCoro::Task<void> {
            opened.append(path);
            co_return;
        };
        viewModel.openFileInNewTab = [this](const QString &path) { openedInNewTab.append(path); };
        viewModel.updateFileEntries = [this](const QString &path) { listed.append(path); };
        // The order is mixed on purpose: files stand before folders and zeta before alpha. A panel
        // that kept this order, or sorted by name, would fail the listing test.
        viewModel.setFiles(QStringLiteral("/w"),
                           {file(QStringLiteral("/w/b.md")), folder(QStringLiteral("/w/zeta")),
                            file(QStringLiteral("/w/<i>x.md")), folder(QStringLiteral("/w/alpha")),
                            file(QStringLiteral("/w/.hidden.md"))});
    }

    static WorkspaceFileEntry file(const QString &path)
    {
        return {path, WorkspaceFileEntryType::file};
    }
    static WorkspaceFileEntry folder(const QString &path)
    {
        return {path, WorkspaceFileEntryType::directory};
    }

    QStringList rowTexts() const
    {
        QStringList texts;
        for (int row = 0; row < panel->list()->count(); ++row) {
            texts.append(panel->list()->item(row)->text());
        }
        return texts;
    }

    QListWidgetItem *row(const QString &text) const
    {
        // Needs the whole text to match, case included. With equal texts the first row wins, and
        // with no match the result is nullptr.
        const QList<QListWidgetItem *> found = panel->list()->findItems(text, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }

    MkWorkspaceViewModel viewModel;
    FolderPanel *panel = nullptr;
    QStringList opened;
    QStringList openedInNewTab;
    QStringList listed;
};

TEST_F(FolderPanelTest, ListsFoldersFirstAndLeavesDotFilesOutUntilAsked)
{
    panel->setInputs({&viewModel, QStringLiteral("/w/b.md"), {}, {}, {}, {}});
    showWindow();
    // Folders move ahead of files, but each group keeps the order given to setFiles: zeta stays
    // before alpha, and b.md before <i>x.md.
    EXPECT_EQ(rowTexts(), (QStringList{QStringLiteral("zeta"), QStringLiteral("alpha"),
                                       QStringLiteral("b.md"), QStringLiteral("<i>x.md")}));
    EXPECT_EQ(panel->locationLabel()->text(), QStringLiteral("/w"));

    // No new setInputs follows, so the hidden file can only appear if the panel rebuilds its rows
    // when the view model notifies its listeners.
    viewModel.toggleShowDotFiles();
    viewModel.notifyListeners();
    EXPECT_TRUE(rowTexts().contains(QStringLiteral(".hidden.md")));
}

TEST_F(FolderPanelTest, MarksTheOpenDocumentsEntry)
{
    panel->setInputs({&viewModel, QStringLiteral("/w/b.md"), {}, {}, {}, {}});
    showWindow();
    EXPECT_TRUE(row(QStringLiteral("b.md"))->data(FolderPanel::kCurrentRole).toBool());
    EXPECT_TRUE(row(QStringLiteral("b.md"))->font().bold());
    EXPECT_FALSE(row(QStringLiteral("<i>x.md"))->data(FolderPanel::kCurrentRole).toBool());

    // Without an open document the mark has to go away again. The row is looked up afresh, so the
    // check holds even if the panel has replaced its items.
    panel->setInputs({&viewModel, std::nullopt, {}, {}, {}, {}});
    EXPECT_FALSE(row(QStringLiteral("b.md"))->data(FolderPanel::kCurrentRole).toBool());
}

TEST_F(FolderPanelTest, AFileOpensThroughOpenPathAndAMiddleClickOpensANewTab)
{
    panel->setInputs({&viewModel, std::nullopt, {}, {}, {}, {}});
    showWindow();
    QListWidget *list = panel->list();
    // This point serves both clicks below. It stays valid because the recording slots change no
    // entries, so the rows do not move.
    const QPoint fileRow = list->visualItemRect(row(QStringLiteral("b.md"))).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, fileRow);
    EXPECT_EQ(opened, QStringList{QStringLiteral("/w/b.md")});

    QTest::mouseClick(list->viewport(), Qt::MiddleButton, {}, fileRow);
    EXPECT_EQ(openedInNewTab, QStringList{QStringLiteral("/w/b.md")});
    // The count is still 1, so the middle click did not also take the ordinary open path.
    EXPECT_EQ(opened.size(), 1);

    // A middle click on a folder opens nothing.
    QTest::mouseClick(list->viewport(), Qt::MiddleButton, {},
                      list->visualItemRect(row(QStringLiteral("alpha"))).center());
    EXPECT_EQ(openedInNewTab.size(), 1);
    EXPECT_TRUE(listed.isEmpty());
}

TEST_F(FolderPanelTest, AFolderListsItsEntries)
{
    panel->setInputs({&viewModel, std::nullopt, {}, {}, {}, {}});
    showWindow();
    QListWidget *list = panel->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(row(QStringLiteral("alpha"))).center());
    EXPECT_EQ(listed, QStringList{QStringLiteral("/w/alpha")});
    EXPECT_TRUE(opened.isEmpty());

    // Making the row current must not list the folder by itself; only Return does. The exact
    // two-entry comparison below would catch an extra call.
    list->setCurrentItem(row(QStringLiteral("zeta")));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(listed, (QStringList{QStringLiteral("/w/alpha"), QStringLiteral("/w/zeta")}));
}

TEST_F(FolderPanelTest, AMarkupLikeNameShowsAsPlainText)
{
    panel->setInputs({&viewModel, std::nullopt, {}, {}, {}, {}});
    showWindow();
    QListWidgetItem *item = row(QStringLiteral("<i>x.md"));
    ASSERT_NE(item, nullptr);
    // Item views draw their texts as plain text: the name reaches the row unescaped and whole.
    EXPECT_EQ(item->data(Qt::DisplayRole).toString(), QStringLiteral("<i>x.md"));
    // Qt tool tips render text that looks like markup as rich text, so a name such as <i>x.md
    // would lose its tag there. The row therefore carries no tool tip.
    EXPECT_TRUE(item->toolTip().isEmpty());
    EXPECT_EQ(item->data(FolderPanel::kPathRole).toString(), QStringLiteral("/w/<i>x.md"));
}

TEST_F(FolderPanelTest, TheHelpButtonOpensTheHelpMenuAtItself)
{
    QWidget *anchor = nullptr;
    panel->setInputs({&viewModel, std::nullopt, {}, {}, {},
                      [&anchor](QWidget *at) -> QCoro::Task<void> {
                          anchor = at;
                          co_return;
                      }});
    showWindow();
    // An unnamed findChild returns the first match, so this relies on the help button being the
    // first tool button found in the header.
    auto *help = panel->header()->findChild<QToolButton *>();
    ASSERT_NE(help, nullptr);
    help->click();
    EXPECT_EQ(anchor, help);
}

// Records the node ids the panel asks to scroll to; the headings themselves come in through
// setInputs, not from the view model.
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
    // The inputs are positional: headings as id, level and text, then the view model, the rules,
    // the rule error and the rules callback. The third heading looks like markup to show that its
    // text is kept whole.
    panel->setInputs({{{QStringLiteral("n1"), 1, QStringLiteral("Intro")},
                       {QStringLiteral("n2"), 2, QStringLiteral("Details")},
                       {QStringLiteral("n3"), 3, QStringLiteral("<b>Deep</b>")}},
                      &viewModel, std::nullopt, std::nullopt, {}});
    showWindow();
    QListWidget *list = panel->list();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("<b>Deep</b>"));
    EXPECT_EQ(list->item(1)->data(OutlinePanel::kLevelRole).toInt(), 2);

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(scrolledTo, QStringList{QStringLiteral("n2")});

    // The list pointer fetched earlier is used again below, so the panel must empty its existing
    // list widget instead of replacing it.
    panel->setInputs({{}, &viewModel, std::nullopt, std::nullopt, {}});
    EXPECT_EQ(list->count(), 0);
}

} // namespace
