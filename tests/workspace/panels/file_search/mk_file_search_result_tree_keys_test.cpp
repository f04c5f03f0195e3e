/*
 * Drives a real tree widget with synthetic keys, clicks and mouse moves and checks what comes out
 * at the other end. `showTreeFor` sets the query on the view model, builds the tree and shows the
 * window. The input then goes to the tree or its viewport, and the fixture's slots append what
 * they are asked to `calls`. The selection is shared through `viewModel.searchSelectedIndex`, so
 * tests set it there and read it back through the tree. After a change of query or of the fold-all
 * state, `rebuildRows` has to run before the rows are read again.
 */
#include "workspace/panels/file_search/mk_file_search_result_tree.h"

#include "workspace/panels/file_search/mk_file_search_test_fixture.h"

#include <QLineEdit>
#include <QScrollBar>

namespace {

// The tree over the fixture's index and a query field above it.
class FileSearchResultTreeKeysTest : public MkFileSearchTest
{
protected:
    // The base constructor has already opened the index and added its own files. Two files in docs
    // keep that folder as a row of its own, while the single file in sub is folded into one row,
    // "sub/b.md".
    FileSearchResultTreeKeysTest()
    {
        indexFile(QStringLiteral("docs/x.md"), 4);
        indexFile(QStringLiteral("docs/y.md"), 4);
        field = new QLineEdit(&window);
        layout->addWidget(field);
    }

    // The tree for that query, shown with the field focused.
    void showTreeFor(const QString &query)
    {
        // The query comes first, so the tree is created over a view model that already has its
        // results.
        viewModel.setSearchQuery(query);
        tree = new FileSearchResultTree(&viewModel, field, &window);
        layout->addWidget(tree);
        showWindow();
        // Focus starts in the field, which leaves the tree without a selection (-1) and lets a
        // test see the focus enter and leave.
        field->setFocus();
        settleEvents();
    }

    QStringList labels() const
    {
        QStringList texts;
        for (const FileSearchResultTree::SearchTreeRow &row : tree->rows()) {
            texts.append(row.label);
        }
        return texts;
    }

    // Gives -1 for a label that is not shown. The labels are read anew on each call, so the number
    // is right after a toggle, but one kept from before may be stale.
    int rowOf(const QString &label) const
    {
        return static_cast<int>(labels().indexOf(label));
    }

    // `labelRect` counts its height from the top of the row, while a click needs viewport
    // coordinates. The row's top from `visualRect` is therefore added, without which a point for
    // any row would land on the first one.
    QPoint labelPoint(int row) const
    {
        return tree->labelRect(row).center()
               + QPoint(0, tree->visualRect(tree->model()->index(row, 0)).top());
    }

    // Right of the label, inside the row.
    QPoint emptyPoint(int row) const
    {
        // Six pixels from the right edge is past any label, because a label's area ends at least
        // 12 pixels before that edge.
        return QPoint(tree->viewport()->width() - 6,
                      tree->visualRect(tree->model()->index(row, 0)).center().y());
    }

    // The event goes to the viewport, since that is the child widget in which a Qt item view
    // receives the mouse.
    void clickAt(const QPoint &point, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(tree->viewport(), button, {}, point);
        settleEvents();
    }

    // The window is the Qt parent of both and deletes them, so the fixture does not.
    QLineEdit *field = nullptr;
    FileSearchResultTree *tree = nullptr;
};

// The five rows have indices 0 to 4. The test walks to both ends, and `calls` stays empty because
// moving the selection activates nothing.
TEST_F(FileSearchResultTreeKeysTest, ArrowsMoveTheSelectionAndArrowUpOnTheFirstRowReturnsToTheField)
{
    showTreeFor(QStringLiteral("md"));
    ASSERT_EQ(labels(), (QStringList{"a.md", "docs", "x.md", "y.md", "sub/b.md"}));
    EXPECT_EQ(tree->selectedIndex(), -1);
    // Taking the focus enters at the first row.
    tree->setFocus();
    settleEvents();
    EXPECT_EQ(tree->selectedIndex(), 0);
    QTest::keyClick(tree, Qt::Key_Down);
    QTest::keyClick(tree, Qt::Key_Down);
    // Two steps down from row 0 give 2, read here from the view model to show that both sides hold
    // the same number.
    EXPECT_EQ(viewModel.searchSelectedIndex, 2);
    // Five more steps from 2 would reach 7, but the selection stops at the last row, 4, and does
    // not wrap.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(tree, Qt::Key_Down);
    }
    EXPECT_EQ(tree->selectedIndex(), 4);
    QTest::keyClick(tree, Qt::Key_Up);
    EXPECT_EQ(tree->selectedIndex(), 3);
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(tree, Qt::Key_Up);
    }
    EXPECT_EQ(tree->selectedIndex(), 0);
    // Up on row 0 clears the selection as well as handing the focus back, so a later entry starts
    // from -1 again.
    QTest::keyClick(tree, Qt::Key_Up);
    settleEvents();
    EXPECT_EQ(tree->selectedIndex(), -1);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_TRUE(calls.isEmpty());
}

// Opening a file records two calls in a fixed order: the open itself, then the closing of the
// mobile panel.
TEST_F(FileSearchResultTreeKeysTest, EnterAndNumpadEnterActivateTheSelectedRow)
{
    showTreeFor(QStringLiteral("md"));
    tree->setFocus();
    settleEvents();
    QTest::keyClick(tree, Qt::Key_Return);
    settleEvents();
    EXPECT_EQ(calls, (QStringList{"open " + absolute("a.md"), "closeMobilePanel"}));
    calls.clear();
    // Setting the view model's index is enough to choose the row, as the key handler acts on the
    // selection found there.
    viewModel.searchSelectedIndex = rowOf(QStringLiteral("sub/b.md"));
    QTest::keyClick(tree, Qt::Key_Enter, Qt::KeypadModifier);
    settleEvents();
    EXPECT_EQ(calls, (QStringList{"open " + absolute("sub/b.md"), "closeMobilePanel"}));
    calls.clear();
    // A folder row lists the folder and shows the files tab with its focus request.
    viewModel.searchSelectedIndex = rowOf(QStringLiteral("docs"));
    QTest::keyClick(tree, Qt::Key_Return);
    settleEvents();
    // The list has one entry, so unlike a file, a folder leaves the mobile panel alone.
    EXPECT_EQ(calls, (QStringList{"list " + absolute("docs")}));
    EXPECT_EQ(viewModel.activeRightPanelTab(), MkRightPanelTab::files);
    EXPECT_TRUE(viewModel.consumeFolderListFocusRequest());
}

// Covers two separate states: rows without a selection, where Return must not pick a row by
// itself, and no rows, where Down must not select index 0 of an empty list.
TEST_F(FileSearchResultTreeKeysTest, KeysDoNothingWithoutRowsOrSelection)
{
    showTreeFor(QStringLiteral("md"));
    viewModel.searchSelectedIndex = -1;
    QTest::keyClick(tree, Qt::Key_Return);
    viewModel.setSearchQuery(QStringLiteral("nothing-matches"));
    tree->rebuildRows();
    EXPECT_TRUE(tree->rows().isEmpty());
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(tree->selectedIndex(), -1);
    EXPECT_TRUE(calls.isEmpty());
}

// Folding hides x.md and y.md, so five rows become three and index 4 is lowered to the last valid
// one, 2. Without the clamp the index would point past the end of the rows.
TEST_F(FileSearchResultTreeKeysTest, ASelectionPastTheRowsIsClampedAtTheBuild)
{
    showTreeFor(QStringLiteral("md"));
    viewModel.searchSelectedIndex = 4;
    viewModel.toggleFileSearchFolded();
    tree->rebuildRows();
    EXPECT_EQ(labels(), (QStringList{"a.md", "docs", "sub/b.md"}));
    EXPECT_EQ(tree->selectedIndex(), 2);
}

TEST_F(FileSearchResultTreeKeysTest, LabelsActivateAndTheRestOfAFolderRowToggles)
{
    // An image goes to `showInExplorer` instead of `openPath`, which the two notes cannot show.
    indexFile(QStringLiteral("photo.png"), 4);
    // With "*" the indexed folder sub is itself a hit, so it keeps its own row above b.md. For
    // "md" only its file matches and both share the row "sub/b.md".
    showTreeFor(QStringLiteral("*"));
    ASSERT_EQ(labels(), (QStringList{"a.md", "c.txt", "photo.png", "docs", "x.md", "y.md", "sub",
                                     "b.md"}));

    clickAt(labelPoint(rowOf(QStringLiteral("photo.png"))));
    EXPECT_EQ(calls, (QStringList{"explorer " + absolute("photo.png"), "closeMobilePanel"}));
    calls.clear();
    clickAt(labelPoint(rowOf(QStringLiteral("x.md"))));
    EXPECT_EQ(calls, (QStringList{"open " + absolute("docs/x.md"), "closeMobilePanel"}));
    calls.clear();
    // Clicks never move the selection or take the focus.
    EXPECT_EQ(tree->selectedIndex(), -1);
    EXPECT_FALSE(tree->hasFocus());

    // The space beside a file's label is dead: a file has nothing to toggle, and only its label
    // opens it.
    clickAt(emptyPoint(rowOf(QStringLiteral("x.md"))));
    EXPECT_TRUE(calls.isEmpty());

    // Row 3 stays the row of docs through both toggles, because they only remove and add rows
    // below it.
    const int docs = rowOf(QStringLiteral("docs"));
    clickAt(emptyPoint(docs));
    EXPECT_EQ(labels(), (QStringList{"a.md", "c.txt", "photo.png", "docs", "sub", "b.md"}));
    // `chevronRect` is relative to its row like `labelRect`, so it needs the same shift by the
    // row's top.
    clickAt(tree->chevronRect(docs).center()
            + QPoint(0, tree->visualRect(tree->model()->index(docs, 0)).top()));
    EXPECT_EQ(labels(), (QStringList{"a.md", "c.txt", "photo.png", "docs", "x.md", "y.md", "sub",
                                     "b.md"}));
    EXPECT_TRUE(calls.isEmpty());

    // The label of the same folder does not toggle it but lists it and switches to the files tab.
    clickAt(labelPoint(rowOf(QStringLiteral("docs"))));
    EXPECT_EQ(calls, (QStringList{"list " + absolute("docs")}));
    EXPECT_EQ(viewModel.activeRightPanelTab(), MkRightPanelTab::files);
    EXPECT_EQ(tree->selectedIndex(), -1);
}

// Row 0 is the file a.md and row 1 the folder docs. The cursor and `hoveredLabelRow` are checked
// apart because they differ on a folder row.
TEST_F(FileSearchResultTreeKeysTest, OnlyTheLabelHovers)
{
    showTreeFor(QStringLiteral("md"));
    QTest::mouseMove(tree->viewport(), labelPoint(0));
    settleEvents();
    EXPECT_EQ(tree->hoveredLabelRow(), 0);
    EXPECT_EQ(tree->viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(tree->viewport(), emptyPoint(0));
    settleEvents();
    EXPECT_EQ(tree->hoveredLabelRow(), -1);
    EXPECT_NE(tree->viewport()->cursor().shape(), Qt::PointingHandCursor);
    // A folder row shows the hand all over.
    QTest::mouseMove(tree->viewport(), emptyPoint(1));
    settleEvents();
    // The hand is there because a click toggles the folder, yet no label counts as hovered.
    EXPECT_EQ(tree->hoveredLabelRow(), -1);
    EXPECT_EQ(tree->viewport()->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(FileSearchResultTreeKeysTest, ArrowDownScrollsTheSelectedRowIntoView)
{
    for (int i = 0; i < 30; ++i) {
        // Padding to two digits gives n00 to n29, so the order by name is also the order by
        // number.
        indexFile(QStringLiteral("many/n%1.md").arg(i, 2, 10, QLatin1Char('0')), 4);
    }
    showTreeFor(QStringLiteral("n"));
    tree->setFocus();
    settleEvents();
    // Integer division counts whole rows only. If 10 fit, 13 steps down from row 0 select row 13,
    // which must have been scrolled to.
    const int visibleRows = tree->viewport()->height() / FileSearchResultTree::kRowHeight;
    for (int i = 0; i < visibleRows + 3; ++i) {
        QTest::keyClick(tree, Qt::Key_Down);
    }
    const int selected = tree->selectedIndex();
    // The lower edge of the selected row in content pixels, for row 13 that is 14 row heights.
    // Equality with the viewport's lower edge means the tree scrolled just far enough and no
    // further.
    const int bottom = (selected + 1) * FileSearchResultTree::kRowHeight;
    EXPECT_EQ(tree->verticalScrollBar()->value() + tree->viewport()->height(), bottom);
    // Exactly `selected` steps end on row 0. One more would leave the tree for the field.
    for (int i = 0; i < selected; ++i) {
        QTest::keyClick(tree, Qt::Key_Up);
    }
    EXPECT_EQ(tree->verticalScrollBar()->value(), 0);
}

TEST_F(FileSearchResultTreeKeysTest, LocalMenusOfferOpenInItemsForFilesAndShowInExplorerForFolders)
{
    showTreeFor(QStringLiteral("md"));
    MkPopupMenu fileMenu;
    tree->populateContextMenu(fileMenu, tree->rows()[rowOf(QStringLiteral("sub/b.md"))]);
    EXPECT_EQ(menuLabels(fileMenu), (QStringList{"Open in New Tab", "Open in Split View",
                                                 "Open in New Window", "Open folder"}));
    MkPopupMenu folderMenu;
    tree->populateContextMenu(folderMenu, tree->rows()[rowOf(QStringLiteral("docs"))]);
    EXPECT_EQ(menuLabels(folderMenu), QStringList{"Show in Explorer"});

    // A copy, so the row stays the same whatever the choices below do to the tree.
    const FileSearchResultTree::SearchTreeRow note = tree->rows()[rowOf("sub/b.md")];
    tree->runContextMenuChoice(MkWorkspaceFileMenuAction::openInNewTab, note);
    tree->runContextMenuChoice(MkWorkspaceFileMenuAction::openFolder, note);
    tree->runContextMenuChoice(MkWorkspaceFileMenuAction::openFolder,
                               tree->rows()[rowOf(QStringLiteral("a.md"))]);
    tree->runContextMenuChoice(MkWorkspaceFileMenuAction::showInExplorer,
                               tree->rows()[rowOf(QStringLiteral("docs"))]);
    settleEvents();
    // "Open folder" lists the folder that holds the file: sub for sub/b.md, and the root itself
    // for a.md, which has no folder in its path.
    EXPECT_EQ(calls, (QStringList{"newTab " + absolute("sub/b.md"), "list " + absolute("sub"),
                                  "list " + root, "explorer " + absolute("docs")}));
}

TEST_F(FileSearchResultTreeKeysTest, TheRightButtonOpensTheMenuWithoutMovingTheSelection)
{
    showTreeFor(QStringLiteral("md"));
    QStringList shown;
    // Has to be in place before the click that opens the menu. It takes the labels while the menu
    // is open and then closes it.
    whenMenuOpens([&](MkPopupMenu &menu) {
        shown = menuLabels(menu);
        menu.close();
    });
    clickAt(emptyPoint(rowOf(QStringLiteral("docs"))), Qt::RightButton);
    EXPECT_EQ(shown, QStringList{"Show in Explorer"});
    EXPECT_EQ(tree->selectedIndex(), -1);
    EXPECT_TRUE(calls.isEmpty());
}

// The row is made by hand, with an index path that climbs out of the root through "..".
TEST_F(FileSearchResultTreeKeysTest, APathThatWouldLeaveTheRootHasNoAbsolutePath)
{
    showTreeFor(QStringLiteral("md"));
    FileSearchResultTree::SearchTreeRow escaping;
    escaping.item = FileSystemIndexItem{QStringLiteral("../outside.md"), QStringLiteral("outside.md")};
    escaping.label = QStringLiteral("../outside.md");
    EXPECT_FALSE(tree->absolutePathFor(escaping).has_value());
    // Nothing is recorded for this call, not even the closing of the panel, as the check of
    // `calls` at the end shows.
    tree->openFile(escaping);
    MkPopupMenu menu;
    tree->populateContextMenu(menu, escaping);
    EXPECT_EQ(menuLabels(menu), QStringList{"Open folder"});
    EXPECT_TRUE(calls.isEmpty());
}

// The workspace is switched before the tree is made. The tree is never shown, and hand-made rows
// go straight to its methods, which need only `item` or `directoryPath`.
TEST_F(FileSearchResultTreeKeysTest, ACloudWorkspaceOpensByIndexPathAndListsOnlyTheSetEntries)
{
    viewModel.setCloudWorkspaces(
        QStringLiteral("c"), {MkCloudWorkspaceConfig(QStringLiteral("c"), QStringLiteral("dropbox"),
                                                     QStringLiteral("Cloud"), QStringLiteral("me"),
                                                     QStringLiteral("acc"), QStringLiteral("root"),
                                                     QStringLiteral("/c"))});
    ASSERT_TRUE(viewModel.activeCloudWorkspace());
    ASSERT_FALSE(viewModel.activeLocalWorkspace());
    tree = new FileSearchResultTree(&viewModel, field, &window);
    FileSearchResultTree::SearchTreeRow note;
    note.item = FileSystemIndexItem{QStringLiteral("docs/n.md"), QStringLiteral("n.md")};
    FileSearchResultTree::SearchTreeRow top;
    top.item = FileSystemIndexItem{QStringLiteral("t.txt"), QStringLiteral("t.txt")};
    FileSearchResultTree::SearchTreeRow folder;
    folder.directoryPath = QStringLiteral("docs");

    MkPopupMenu noteMenu;
    tree->populateContextMenu(noteMenu, note);
    EXPECT_EQ(menuLabels(noteMenu),
              (QStringList{"Open in New Tab", "Open in Split View", "Open folder"}));
    MkPopupMenu textMenu;
    tree->populateContextMenu(textMenu, top);
    EXPECT_EQ(menuLabels(textMenu), QStringList{"Open folder"});
    MkPopupMenu folderMenu;
    tree->populateContextMenu(folderMenu, folder);
    EXPECT_EQ(menuLabels(folderMenu), QStringList{"Open folder"});
    // An entry is offered only while its slot is set, so clearing this one removes "Open in Split
    // View" and leaves the others.
    viewModel.openIndexedDocumentInSplitView = nullptr;
    MkPopupMenu fewerMenu;
    tree->populateContextMenu(fewerMenu, note);
    EXPECT_EQ(menuLabels(fewerMenu), (QStringList{"Open in New Tab", "Open folder"}));

    tree->openFile(note);
    tree->navigateToFolder(folder);
    tree->runContextMenuChoice(MkWorkspaceFileMenuAction::openInNewTab, note);
    tree->runContextMenuChoice(MkWorkspaceFileMenuAction::openFolder, note);
    tree->runContextMenuChoice(MkWorkspaceFileMenuAction::openFolder, top);
    settleEvents();
    // Paths stay relative to the workspace here. "none" means that no location was passed, and the
    // last entry ends in a space because t.txt lies at the top, so its folder path is empty.
    EXPECT_EQ(calls, (QStringList{"indexed docs/n.md none", "closeMobilePanel",
                                  "indexedFolder docs", "indexedNewTab docs/n.md",
                                  "indexedFolder docs", "indexedFolder "}));
}

} // namespace

namespace {

TEST_F(FileSearchResultTreeKeysTest, OnlyALabelThatDoesNotFitIsCut)
{
    indexFile(QStringLiteral("a very long note name that cannot fit in a narrow panel.md"), 4);
    // The window is narrowed before it is shown, so the rows are laid out in the small width from
    // the start.
    window.resize(220, 400);
    showTreeFor(QStringLiteral("md"));
    const int longRow =
        rowOf(QStringLiteral("a very long note name that cannot fit in a narrow panel.md"));
    // Stops the test if the row is missing, since -1 is no row to ask about.
    ASSERT_GE(longRow, 0);
    EXPECT_TRUE(tree->isLabelElided(longRow));
    EXPECT_FALSE(tree->isLabelElided(rowOf(QStringLiteral("a.md"))));
    // The label's hit area ends where the row's space does.
    EXPECT_LE(tree->labelRect(longRow).right(), tree->viewport()->width() - 12);
}

} // namespace
