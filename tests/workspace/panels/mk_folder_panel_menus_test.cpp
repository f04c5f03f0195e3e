/*
 * Checks the context menus and header buttons of the folder panel: which entries they offer and
 * which action each one leads to. Some tests fill a menu without opening it and compare its
 * labels, or pass a choice straight to the panel. Others click in a shown window and let a
 * callback choose from the menu that opens. In either case the resulting actions are read as
 * strings from calls, in the order in which they arrived.
 */
#include "workspace/panels/mk_folder_panel_test_fixture.h"

#include "l10n/mk_app_localizations.h"
#include "ui/controls/mk_popup_menu.h"
#include "workspace/helpers/mk_workspace_file_open_menu.h"
#include "workspace/panels/mk_folder_panel_header.h"

#include <QLabel>
#include <QToolButton>
#include <QWidgetAction>

namespace {

// Menu entries carry their action as data, so a choice is made by wrapping the same action in a
// QVariant, independent of label and position.
void choose(MkPopupMenu &menu, MkWorkspaceFileMenuAction action)
{
    menu.select(QVariant::fromValue(action));
}

class FolderPanelMenusTest : public FolderPanelTestBase
{
protected:
    // Fills a menu that is never shown, so the labels can be read without any window or event.
    QStringList fileMenu(const WorkspaceFileEntry &entry) const
    {
        MkPopupMenu menu(panel);
        panel->populateFileContextMenu(menu, entry);
        return menuLabels(menu);
    }

    QStringList folderMenu() const
    {
        MkPopupMenu menu(panel);
        panel->populateCurrentFolderContextMenu(menu);
        return menuLabels(menu);
    }
};

TEST_F(FolderPanelMenusTest, TheFileMenuListsItsEntriesAndPasteWaitsForTheClipboard)
{
    viewModel.setFiles(kRoot, {file("/w/a.md")});
    setInputs();
    // A dash stands for a separator. Paste is marked as off because the folder clipboard is still
    // empty; the mark goes away once a path is put there.
    const QStringList plain = {"Open in New Tab", "Open in Split View", "Open in New Window",
                               "Recall cards", "-", "Cut", "Copy", "Paste (off)", "-", "Rename",
                               "Delete", "-", "Show in Explorer"};
    EXPECT_EQ(fileMenu(file("/w/a.md")), plain);
    EXPECT_EQ(fileMenu(folder("/w/notes")), plain);
    EXPECT_EQ(folderMenu(), (QStringList{"Recall cards", "-", "Paste (off)"}));

    // A name of this temporary form puts Restore and a separator in front of the usual entries,
    // which stay the same.
    const WorkspaceFileEntry temporary = file("/w/.a.md.mnemark_123_456_1.tmp");
    EXPECT_EQ(fileMenu(temporary), QStringList({"Restore", "-"}) + plain);

    viewModel.setFolderClipboard(MkFolderClipboardOperation::copy, QStringLiteral("/w/a.md"));
    EXPECT_TRUE(fileMenu(file("/w/a.md")).contains(QStringLiteral("Paste")));
    EXPECT_EQ(folderMenu(), (QStringList{"Recall cards", "-", "Paste"}));
}

TEST_F(FolderPanelMenusTest, EachChoiceGoesToItsSlot)
{
    setInputs();
    const WorkspaceFileEntry note = file("/w/sub/a.md");
    const WorkspaceFileEntry notes = folder("/w/notes");
    using Action = MkWorkspaceFileMenuAction;
    for (const Action action : {Action::openInNewTab, Action::openInSplitView,
                                Action::openInNewInstance, Action::restore, Action::cut,
                                Action::copy, Action::paste, Action::recallAllCards,
                                Action::rename, Action::remove, Action::showInExplorer}) {
        // The actions run in the order of this list, which is also the order of the expected
        // calls.
        panel->runFileMenuChoice(action, note);
    }
    // Paste needs a folder as its target: for the file above it is the parent /w/sub, for a folder
    // it is the folder itself. Recall passes on whether the path is a file or a folder.
    panel->runFileMenuChoice(Action::paste, notes);
    panel->runFileMenuChoice(Action::recallAllCards, notes);
    settleEvents();
    EXPECT_EQ(calls, (QStringList{"newTab /w/sub/a.md", "split /w/sub/a.md",
                                  "newWindow /w/sub/a.md", "restore /w/sub/a.md",
                                  "cut /w/sub/a.md", "copy /w/sub/a.md", "paste /w/sub",
                                  "recall /w/sub/a.md file", "rename /w/sub/a.md",
                                  "delete /w/sub/a.md", "reveal /w/sub/a.md", "paste /w/notes",
                                  "recall /w/notes folder"}));

    calls.clear();
    // The current folder's menu has no entry to work on, so its actions take the listed folder /w.
    viewModel.setFiles(kRoot, {});
    panel->runCurrentFolderMenuChoice(Action::paste);
    panel->runCurrentFolderMenuChoice(Action::recallAllCards);
    settleEvents();
    EXPECT_EQ(calls, (QStringList{"paste /w", "recall /w folder"}));
}

TEST_F(FolderPanelMenusTest, ASecondaryTapSelectsTheRowAndOpensItsMenuAtThePointer)
{
    viewModel.setFiles(kRoot, {folder("/w/notes"), file("/w/a.md")});
    viewModel.setFolderClipboard(MkFolderClipboardOperation::cut, QStringLiteral("/w/x.md"));
    setInputs();
    showWindow();
    QPoint shownAt;
    // Has to be set before the click, because the click is what opens the menu.
    whenMenuOpens([&shownAt](MkPopupMenu &menu) {
        shownAt = menu.pos();
        choose(menu, MkWorkspaceFileMenuAction::paste);
    });
    const QRect row = panel->rowRect(QStringLiteral("a.md"));
    click(QStringLiteral("a.md"), {}, Qt::RightButton);
    EXPECT_EQ(viewModel.folderSelectedIndex(), 1);
    // The clicked row is a file, so the paste goes to /w, the folder around it.
    EXPECT_EQ(calls, QStringList{"paste /w"});
    EXPECT_EQ(shownAt, panel->list()->viewport()->mapToGlobal(row.center()));
}

TEST_F(FolderPanelMenusTest, ASecondaryTapBelowTheRowsOpensTheFolderMenu)
{
    viewModel.setFiles(kRoot, {file("/w/a.md")});
    setInputs();
    showWindow();
    QStringList shown;
    whenMenuOpens([&shown](MkPopupMenu &menu) {
        shown = menuLabels(menu);
        choose(menu, MkWorkspaceFileMenuAction::recallAllCards);
    });
    // The single row is at the top, so a point 5 pixels above the lower edge hits no row.
    QTest::mouseClick(panel->list()->viewport(), Qt::RightButton, {},
                      QPoint(20, panel->list()->viewport()->height() - 5));
    settleEvents();
    EXPECT_EQ(shown, (QStringList{"Recall cards", "-", "Paste (off)"}));
    EXPECT_EQ(calls, QStringList{"recall /w folder"});
}

TEST_F(FolderPanelMenusTest, TheOpenInHandlerTakesItsThreeActionsEvenWithoutSlots)
{
    // Nothing is connected to this view model, so the returned true means that the action belongs
    // to the handler, not that something was opened.
    MkWorkspaceViewModel bare;
    using Action = MkWorkspaceFileMenuAction;
    for (const Action action : {Action::openInNewTab, Action::openInSplitView,
                                Action::openInNewInstance}) {
        EXPECT_TRUE(handleMkWorkspaceFileOpenMenuAction(action, QStringLiteral("/w/a.md"), bare));
    }
    // False tells the caller that it has to deal with the action itself.
    for (const Action action : {Action::rename, Action::remove, Action::paste}) {
        EXPECT_FALSE(handleMkWorkspaceFileOpenMenuAction(action, QStringLiteral("/w/a.md"), bare));
    }
    MkPopupMenu menu(panel);
    mkWorkspaceFileOpenMenuItems(menu, MkViewContext::localizationsOf(panel));
    EXPECT_EQ(menuLabels(menu),
              (QStringList{"Open in New Tab", "Open in Split View", "Open in New Window"}));
    EXPECT_EQ(menu.actions().at(2)->data().value<Action>(), Action::openInNewInstance);
}

TEST_F(FolderPanelMenusTest, HeaderButtonsCreateInTheListedFolder)
{
    // Lists a folder below the root, so the checks can tell the listed folder from the workspace
    // root.
    viewModel.setFiles(QStringLiteral("/w/notes"), {});
    setInputs();
    showWindow();
    panel->header()->newFileButton()->click();
    panel->header()->newFolderButton()->click();
    settleEvents();
    EXPECT_EQ(calls, (QStringList{"createFile /w/notes", "createFolder /w/notes"}));
    EXPECT_FALSE(panel->header()->pasteButton()->isVisible());
    // Filling the clipboard is enough to make the paste button appear, with no new listing.
    viewModel.setFolderClipboard(MkFolderClipboardOperation::copy, QStringLiteral("/w/a.md"));
    ASSERT_TRUE(panel->header()->pasteButton()->isVisible());
    panel->header()->pasteButton()->click();
    settleEvents();
    EXPECT_EQ(calls.constLast(), QStringLiteral("paste /w/notes"));
}

} // namespace
