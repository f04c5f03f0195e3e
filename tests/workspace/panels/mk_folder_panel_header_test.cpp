/*
 * Checks how the folder panel header turns a set of inputs into visible buttons and a menu of
 * further options. A test fills an Inputs value, passes it to setInputs and looks at the buttons,
 * often changing the same value and passing it again to see the header follow. Actions are
 * closures that add a name to a shared list, so the list shows which of them ran and in what
 * order. The menu is mostly read by filling a local one without opening it; the last test opens it
 * through its button.
 */
#include "workspace/panels/mk_folder_panel_header.h"

#include "ui/controls/mk_popup_menu.h"
#include "workspace/helpers/mk_end_aligned_scroll_text.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QLabel>
#include <QToolButton>
#include <QWidgetAction>

namespace {

// A menu entry as the test reads it: its value, or "-" for a divider.
QStringList menuValues(const MkPopupMenu &menu)
{
    QStringList values;
    for (QAction *action : menu.actions()) {
        // A divider is recognised by its lack of data, so an entry added without a value would
        // read as "-" too.
        values.append(action->data().isValid() ? action->data().toString() : QStringLiteral("-"));
    }
    return values;
}

class MkFolderPanelHeaderTest : public MkWorkspaceWidgetTest
{
protected:
    MkFolderPanelHeaderTest()
    {
        header = new MkFolderPanelHeader(&window);
        layout->addWidget(header);
        layout->addStretch(1);
    }

    // Fills a new menu on each call, so the result reflects the inputs set last. Nothing is shown
    // on screen.
    QStringList moreOptions() const
    {
        MkPopupMenu menu(header);
        header->populateMoreOptionsMenu(menu);
        return menuValues(menu);
    }

    // The name is copied into the closure, so the action can run long after the call that made it.
    MkFolderPanelHeader::Action record(const QString &name)
    {
        return [this, name] { ran.append(name); };
    }

    MkFolderPanelHeader::AsyncAction recordAsync(const QString &name)
    {
        // The captures live in the closure and not in the coroutine frame. The name is recorded
        // before any suspension; a co_await placed ahead of it would need the closure to outlive
        // the wait.
        return [this, name]() -> QCoro::Task<void> {
            ran.append(name);
            co_return;
        };
    }

    MkFolderPanelHeader *header = nullptr;
    QStringList ran;
};

TEST_F(MkFolderPanelHeaderTest, WithoutACurrentFolderThereIsNeitherNewFileNorNewFolder)
{
    MkFolderPanelHeader::Inputs inputs;
    inputs.pathLabel = QStringLiteral("No folder");
    inputs.newFile = record(QStringLiteral("newFile"));
    inputs.newFolder = record(QStringLiteral("newFolder"));
    header->setInputs(inputs);
    showWindow();
    EXPECT_FALSE(header->newFileButton()->isVisible());
    EXPECT_FALSE(header->newFolderButton()->isVisible());

    // Both actions were already set above, so the buttons appear because of this flag alone.
    inputs.hasCurrentFolder = true;
    header->setInputs(inputs);
    EXPECT_TRUE(header->newFileButton()->isVisible());
    EXPECT_TRUE(header->newFolderButton()->isVisible());
    header->newFolderButton()->click();
    EXPECT_EQ(ran, QStringList{QStringLiteral("newFolder")});

    // A button whose action is absent stays, disabled.
    inputs.newFile = {};
    header->setInputs(inputs);
    EXPECT_TRUE(header->newFileButton()->isVisible());
    EXPECT_FALSE(header->newFileButton()->isEnabled());
}

TEST_F(MkFolderPanelHeaderTest, PasteShowsOnlyWithSomethingOnTheClipboard)
{
    MkFolderPanelHeader::Inputs inputs;
    inputs.hasCurrentFolder = true;
    inputs.paste = record(QStringLiteral("paste"));
    header->setInputs(inputs);
    showWindow();
    EXPECT_FALSE(header->pasteButton()->isVisible());

    // The paste action and the folder were there from the start, so the clipboard flag is what
    // decides whether the button shows.
    inputs.hasClipboard = true;
    header->setInputs(inputs);
    ASSERT_TRUE(header->pasteButton()->isVisible());
    header->pasteButton()->click();
    EXPECT_EQ(ran, QStringList{QStringLiteral("paste")});
    EXPECT_EQ(header->pasteButton()->toolTip(), QStringLiteral("Paste"));
}

TEST_F(MkFolderPanelHeaderTest, NavigationButtonsFollowTheirActions)
{
    MkFolderPanelHeader::Inputs inputs;
    inputs.pathLabel = QStringLiteral("notes/2024");
    inputs.rootFolder = record(QStringLiteral("root"));
    header->setInputs(inputs);
    showWindow();
    EXPECT_TRUE(header->rootFolderButton()->isVisible());
    // Unlike the new file button, which stays and is disabled, a navigation button without an
    // action is hidden.
    EXPECT_FALSE(header->openedDocumentFolderButton()->isVisible());
    EXPECT_FALSE(header->goUpButton()->isVisible());
    EXPECT_EQ(header->pathText()->text(), QStringLiteral("notes/2024"));
    // No icon name has been set yet, and without one the icon takes no part in the header.
    EXPECT_FALSE(header->leadingIcon()->isVisible());

    inputs.goUp = record(QStringLiteral("up"));
    inputs.openedDocumentFolder = record(QStringLiteral("opened"));
    inputs.leadingIconName = QStringLiteral("folder");
    header->setInputs(inputs);
    EXPECT_TRUE(header->leadingIcon()->isVisible());
    EXPECT_EQ(header->leadingIcon()->toolTip(), QStringLiteral("notes/2024"));
    // Three different names in a known order show that each button runs its own action and runs it
    // once.
    header->goUpButton()->click();
    header->openedDocumentFolderButton()->click();
    header->rootFolderButton()->click();
    EXPECT_EQ(ran, (QStringList{QStringLiteral("up"), QStringLiteral("opened"),
                                QStringLiteral("root")}));
    EXPECT_EQ(header->goUpButton()->toolTip(), QStringLiteral("Go up"));
}

TEST_F(MkFolderPanelHeaderTest, TheAddWorkspaceButtonShowsOnlyWithoutAWorkspace)
{
    MkFolderPanelHeader::Inputs inputs;
    inputs.addWorkspace = record(QStringLiteral("add"));
    header->setInputs(inputs);
    showWindow();
    ASSERT_TRUE(header->addWorkspaceButton()->isVisible());
    EXPECT_EQ(header->addWorkspaceButton()->toolTip(), QStringLiteral("Add workspace..."));
    header->addWorkspaceButton()->click();
    EXPECT_EQ(ran, QStringList{QStringLiteral("add")});

    // The action is still set, so the button goes away because a workspace is active and not for
    // want of something to run.
    inputs.workspaceActive = true;
    header->setInputs(inputs);
    EXPECT_FALSE(header->addWorkspaceButton()->isVisible());
}

TEST_F(MkFolderPanelHeaderTest, TheLocalMenuShowsNoSynchronizationAndOneDividerAfterRefresh)
{
    // One row of the table: which optional actions are set, and the menu values expected from
    // them. The name is printed when the row fails.
    struct Case
    {
        const char *name;
        bool refresh;
        bool synchronization;
        bool logOut;
        QStringList expected;
    };
    // Common ending of the menus that offer a refresh. It starts with a divider, which is missing
    // when synchronization stands alone, as dotFiles then follows it directly. The entries
    // dotFiles and help are listed although no case sets an action for them.
    const QStringList tail = {"-", "dotFiles", "-", "help"};
    const QList<Case> cases = {
        {"local, with refresh", true, false, false, QStringList{"switchWorkspace", "-", "refresh"} + tail},
        {"synchronisation alone", false, true, false,
         QStringList{"switchWorkspace", "-", "configureSynchronization", "dotFiles", "-", "help"}},
        {"cloud", true, true, true,
         QStringList{"switchWorkspace", "-", "configureSynchronization", "refresh", "logOut"} + tail},
        {"nothing to refresh", false, false, false, QStringList{"switchWorkspace", "-", "dotFiles", "-", "help"}},
    };
    for (const Case &entry : cases) {
        // Starts from empty inputs for each case, so that no action is left over from the one
        // before.
        MkFolderPanelHeader::Inputs inputs;
        inputs.switchWorkspace = record(QStringLiteral("switch"));
        if (entry.refresh) {
            inputs.refresh = recordAsync(QStringLiteral("refresh"));
        }
        if (entry.synchronization) {
            inputs.configureSynchronization = recordAsync(QStringLiteral("sync"));
        }
        if (entry.logOut) {
            inputs.logOut = record(QStringLiteral("logOut"));
        }
        header->setInputs(inputs);
        EXPECT_EQ(moreOptions(), entry.expected) << entry.name;
    }
}

TEST_F(MkFolderPanelHeaderTest, TheMenuListsItsEntriesInOrderAndRunsTheChosenOne)
{
    MkFolderPanelHeader::Inputs inputs;
    inputs.hasCurrentFolder = true;
    inputs.newFileInNewTab = recordAsync(QStringLiteral("newFileInNewTab"));
    inputs.addWorkspace = record(QStringLiteral("add"));
    inputs.switchWorkspace = record(QStringLiteral("switch"));
    inputs.closeWorkspace = recordAsync(QStringLiteral("close"));
    inputs.refresh = recordAsync(QStringLiteral("refresh"));
    inputs.combineDailyNotes = record(QStringLiteral("combine"));
    inputs.toggleDotFiles = record(QStringLiteral("dotFiles"));
    inputs.showDotFiles = true;
    QWidget *helpContext = nullptr;
    // Help receives a widget instead of adding a name to the list, so the test keeps the pointer
    // to see which widget was passed.
    inputs.help = [&helpContext](QWidget *context) { helpContext = context; };
    header->setInputs(inputs);
    showWindow();
    EXPECT_EQ(moreOptions(),
              (QStringList{"createFileInNewTab", "-", "addWorkspace", "switchWorkspace",
                           "closeWorkspace", "-", "refresh", "-", "combineDailyNotes", "-",
                           "dotFiles", "-", "help"}));

    MkPopupMenu menu(header);
    header->populateMoreOptionsMenu(menu);
    const QList<QAction *> actions = menu.actions();
    // Position 10 counts the dividers too: createFileInNewTab is 0, refresh is 6,
    // combineDailyNotes is 8 and the divider before dotFiles is 9. Adding an entry further up
    // shifts this index.
    auto *dotFiles = qobject_cast<QWidgetAction *>(actions.at(10));
    ASSERT_NE(dotFiles, nullptr);
    auto *view = qobject_cast<MkPopupMenuItemView *>(dotFiles->defaultWidget());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->label()->text(), QStringLiteral("Show hidden files"));
    ASSERT_NE(view->checkMark(), nullptr);
    // Uses isHidden because this menu is never opened: isVisible would be false for a child of a
    // window that is not shown, whatever the state of the check mark.
    EXPECT_FALSE(view->checkMark()->isHidden());

    for (const char *value : {"createFileInNewTab", "addWorkspace", "switchWorkspace",
                                 "closeWorkspace", "refresh", "combineDailyNotes", "dotFiles"}) {
        // Passes the value directly, as if the entry had been chosen. Values and recorded names
        // differ on purpose here: createFileInNewTab has to run the action recorded as
        // newFileInNewTab.
        header->runMoreOptionsChoice(QString::fromLatin1(value));
    }
    // Some of these actions are coroutines, so events are settled before the list is compared.
    settleEvents();
    EXPECT_EQ(ran, (QStringList{"newFileInNewTab", "add", "switch", "close", "refresh", "combine",
                                "dotFiles"}));
    header->runMoreOptionsChoice(MkFolderPanelHeader::kHelp);
    EXPECT_EQ(helpContext, header);
}

TEST_F(MkFolderPanelHeaderTest, TheMoreOptionsButtonOpensTheMenuBelowItself)
{
    MkFolderPanelHeader::Inputs inputs;
    inputs.toggleDotFiles = record(QStringLiteral("dotFiles"));
    header->setInputs(inputs);
    showWindow();
    QPoint shownAt;
    // Has to be registered before the click, since it acts on the menu that the click opens. It
    // notes the position first, while the menu is still open, and then selects an entry.
    whenMenuOpens([&](MkPopupMenu &menu) {
        shownAt = menu.pos();
        for (QAction *action : menu.actions()) {
            if (action->data().toString() == MkFolderPanelHeader::kDotFiles) {
                menu.select(action->data());
            }
        }
    });
    header->moreOptionsButton()->click();
    settleEvents();
    EXPECT_EQ(ran, QStringList{QStringLiteral("dotFiles")});
    // The lower left corner of the button in screen coordinates, the same system in which a popup
    // window reports its position.
    const QPoint below = header->moreOptionsButton()->mapToGlobal(
        QPoint(0, header->moreOptionsButton()->height()));
    // Allows one pixel of overlap with the button's lower edge and checks the height only, so a
    // menu shifted sideways to fit the screen still passes.
    EXPECT_GE(shownAt.y(), below.y() - 1);
}

} // namespace
