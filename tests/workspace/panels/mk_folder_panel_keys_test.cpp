/*
 * Drives the folder panel with keys, clicks and view model changes, and checks which rows it
 * shows, which row is selected and which actions it asks for. A test puts a listing into the view
 * model, passes the inputs to the panel and, where clicks or focus matter, shows the window. The
 * selected index is read from the view model, while requested actions arrive as strings in calls.
 * That list keeps growing during a test, so later checks repeat the earlier entries or look only
 * at the last one.
 */
#include "workspace/panels/mk_folder_panel_test_fixture.h"

#include "workspace/helpers/mk_end_aligned_scroll_text.h"
#include "workspace/panels/mk_folder_panel_header.h"
#include "workspace/panels/mk_folder_panel_placeholder.h"
#include "workspace/panels/mk_folder_panel_row.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QToolButton>

namespace {

class FolderPanelKeysTest : public FolderPanelTestBase
{
protected:
    // Sends a key to the list; true when nothing passed it on to the window.
    bool press(Qt::Key key)
    {
        int reachedWindow = 0;
        // A key the list does not accept travels on to its parent widgets, so a filter on the
        // window sees just the keys that were left over. It sits on the window for this one key
        // only.
        KeyCounter counter(reachedWindow);
        window.installEventFilter(&counter);
        QTest::keyClick(panel->list(), key);
        window.removeEventFilter(&counter);
        return reachedWindow == 0;
    }

    struct KeyCounter : QObject
    {
        // Keeps a reference, so the counted int must outlive the counter; press declares it first.
        explicit KeyCounter(int &count) : count(count) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            // A key click also sends a release, which is not counted.
            if (event->type() == QEvent::KeyPress) {
                ++count;
            }
            // Returning false lets the event go on, so that counting does not change how the key
            // is handled.
            return false;
        }
        int &count;
    };

    // Gives row 0 the folder notes, row 1 the note a.md and row 2 the text file b.txt. The tests
    // rely on these indexes.
    void listThree()
    {
        viewModel.setFiles(kRoot, {folder("/w/notes"), file("/w/a.md"), file("/w/b.txt")});
    }
};

TEST_F(FolderPanelKeysTest, DotEntriesShowOnlyWhenAskedAndTheMetadataFolderNever)
{
    const QList<WorkspaceFileEntry> root = {folder("/w/.git"), folder("/w/.mnemark"),
                                            folder("/w/notes"), file("/w/a.md")};
    viewModel.setFiles(kRoot, root);
    setInputs();
    showWindow();
    EXPECT_EQ(panel->rowNames(), (QStringList{"notes", "a.md"}));

    // The switch reveals .git but not .mnemark, and it stays on for the listings below.
    viewModel.toggleShowDotFiles();
    EXPECT_EQ(panel->rowNames(), (QStringList{".git", "notes", "a.md"}));
    // Inside the workspace's own folder nothing is listed.
    viewModel.setFiles(QStringLiteral("/w/.mnemark"),
                       {folder("/w/.mnemark/review-events"), file("/w/.mnemark/x.md")});
    EXPECT_TRUE(panel->rowNames().isEmpty());
    // A folder of that name further down is reserved too, in any letter case.
    viewModel.setFiles(QStringLiteral("/w/notes"),
                       {folder("/w/notes/.Mnemark"), file("/w/notes/.mnemark.md")});
    // The file is listed although its name begins like the reserved one, and only because dot
    // entries are still switched on.
    EXPECT_EQ(panel->rowNames(), QStringList{".mnemark.md"});

    // Without a local workspace nothing is reserved.
    viewModel.setLocalWorkspaces(std::nullopt, {}, true, false);
    viewModel.setFiles(kRoot, root);
    EXPECT_EQ(panel->rowNames(), (QStringList{".git", ".mnemark", "notes", "a.md"}));
}

TEST_F(FolderPanelKeysTest, TheSelectionSurvivesAReListingResetsForAnotherFolderAndClamps)
{
    listThree();
    setInputs();
    showWindow();
    click(QStringLiteral("b.txt"));
    EXPECT_EQ(viewModel.folderSelectedIndex(), 2);
    // Listing the same folder again keeps index 2, as three rows are still there.
    listThree();
    EXPECT_EQ(viewModel.folderSelectedIndex(), 2);

    // Index 2 no longer exists with one row, so it is clamped to 0. With no rows at all it becomes
    // -1.
    viewModel.setFiles(kRoot, {folder("/w/notes")});
    EXPECT_EQ(viewModel.folderSelectedIndex(), 0);
    viewModel.setFiles(kRoot, {});
    EXPECT_EQ(viewModel.folderSelectedIndex(), -1);

    listThree();
    viewModel.setFolderSelectedIndex(1);
    // Index 1 would be valid among these two rows, so the -1 comes from the change of folder and
    // not from clamping.
    viewModel.setFiles(QStringLiteral("/w/notes"), {file("/w/notes/c.md"), file("/w/notes/d.md")});
    EXPECT_EQ(viewModel.folderSelectedIndex(), -1);
}

TEST_F(FolderPanelKeysTest, ArrowKeysStayInsideTheRowsAndEnterIsAlwaysConsumed)
{
    listThree();
    setInputs();
    showWindow();
    panel->list()->setFocus();
    // The list took focus before there was a selection and selected the first row.
    viewModel.setFolderSelectedIndex(-1);
    // With nothing selected the key is still consumed, but no action follows.
    EXPECT_TRUE(press(Qt::Key_Return));
    EXPECT_TRUE(calls.isEmpty());

    // From -1 the Down key goes to the first row, and Up then stays there instead of going back to
    // -1.
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(viewModel.folderSelectedIndex(), 0);
    EXPECT_TRUE(press(Qt::Key_Up));
    EXPECT_EQ(viewModel.folderSelectedIndex(), 0);
    // Three presses from row 0 give 1, 2 and again 2, since the last row is the end.
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(viewModel.folderSelectedIndex(), 2);
    viewModel.setFolderSelectedIndex(-1);
    // Up without a selection also starts at the first row, not at the last.
    EXPECT_TRUE(press(Qt::Key_Up));
    EXPECT_EQ(viewModel.folderSelectedIndex(), 0);

    // Key_Enter is the keypad key and Key_Return above is the main one. Row 0 is a folder, so it
    // is listed and not opened.
    EXPECT_TRUE(press(Qt::Key_Enter));
    EXPECT_EQ(calls, QStringList{"list /w/notes"});
}

TEST_F(FolderPanelKeysTest, ATapListsAFolderOpensAFileAndWithControlOpensANewWindow)
{
    listThree();
    setInputs();
    showWindow();
    click(QStringLiteral("notes"));
    click(QStringLiteral("a.md"));
    click(QStringLiteral("b.txt"));
    click(QStringLiteral("a.md"), Qt::ControlModifier);
    EXPECT_EQ(calls, (QStringList{"list /w/notes", "open /w/a.md", "open /w/b.txt",
                                  "newWindow /w/a.md"}));
    // The click on b.txt came before the last one, so index 1 shows that a click with Control
    // selects its row too.
    EXPECT_EQ(viewModel.folderSelectedIndex(), 1);
    // A file that is not a note only looks softer.
    const QModelIndex text = panel->list()->model()->index(2, 0);
    EXPECT_TRUE(text.data(MkFolderPanelRow::mutedRole).toBool());
    EXPECT_FALSE(panel->list()->model()->index(0, 0).data(MkFolderPanelRow::mutedRole).toBool());
}

TEST_F(FolderPanelKeysTest, TheRootHasNoGoUpAndASubFolderHasItsRelativeLabel)
{
    viewModel.setFiles(kRoot, {file("/w/a.md")});
    setInputs();
    showWindow();
    MkFolderPanelHeader *header = panel->header();
    EXPECT_FALSE(header->goUpButton()->isVisible());
    // The root is labelled with its own folder name, while folders below it are labelled with
    // their path relative to the root.
    EXPECT_EQ(header->pathText()->text(), QStringLiteral("w"));

    viewModel.setFiles(QStringLiteral("/w/notes/2024"), {});
    EXPECT_EQ(header->pathText()->text(), QStringLiteral("notes/2024"));
    ASSERT_TRUE(header->goUpButton()->isVisible());
    // Going up from /w/notes/2024 leads one level up to /w/notes, while the root button leads
    // straight to /w.
    header->goUpButton()->click();
    header->rootFolderButton()->click();
    EXPECT_EQ(calls, (QStringList{"list /w/notes", "list /w"}));
    EXPECT_FALSE(header->openedDocumentFolderButton()->isVisible());

    // An opened document gives the third button a target: the folder that holds the document,
    // whichever folder is listed.
    setInputs(QStringLiteral("/w/daily/x.md"));
    header->openedDocumentFolderButton()->click();
    EXPECT_EQ(calls.constLast(), QStringLiteral("list /w/daily"));
}

TEST_F(FolderPanelKeysTest, RootFolderWithoutALocalRootSwitchesOrAddsAWorkspace)
{
    // Clears the active workspace but keeps the known ones, so there is still something to switch
    // to.
    viewModel.setLocalWorkspaces(std::nullopt, viewModel.localWorkspaces(), true, false);
    ASSERT_FALSE(viewModel.activeLocalWorkspace());
    setInputs();
    showWindow();
    EXPECT_EQ(panel->header()->pathText()->text(), QStringLiteral("No folder"));
    panel->header()->rootFolderButton()->click();
    settleEvents();
    EXPECT_EQ(calls, QStringList{"switchWorkspace"});

    // With no known workspace left, the same button asks to add one.
    viewModel.setLocalWorkspaces(std::nullopt, {}, true, false);
    panel->header()->rootFolderButton()->click();
    settleEvents();
    EXPECT_EQ(calls, (QStringList{"switchWorkspace", "addWorkspace"}));
}

TEST_F(FolderPanelKeysTest, OnlyTheDailyFolderOffersMonthlyNotes)
{
    // Builds a new menu on each call, so the answer fits the folder listed at that moment. The
    // entry is found by its data, not by its translated label.
    const auto offers = [this] {
        MkPopupMenu menu(panel->header());
        panel->header()->populateMoreOptionsMenu(menu);
        for (QAction *action : menu.actions()) {
            if (action->data().toString() == MkFolderPanelHeader::kCombineDailyNotes) {
                return true;
            }
        }
        return false;
    };
    viewModel.setFiles(QStringLiteral("/w/daily"), {});
    setInputs();
    EXPECT_TRUE(offers());
    panel->header()->runMoreOptionsChoice(MkFolderPanelHeader::kCombineDailyNotes);
    settleEvents();
    EXPECT_EQ(calls, QStringList{"combine /w/daily"});

    // Neither a folder inside daily nor one spelled with a capital letter counts as the daily
    // folder.
    viewModel.setFiles(QStringLiteral("/w/daily/2024"), {});
    EXPECT_FALSE(offers());
    viewModel.setFiles(QStringLiteral("/w/Daily"), {});
    EXPECT_FALSE(offers());
}

TEST_F(FolderPanelKeysTest, AnEmptyBodyOffersOpenWithoutAWorkspaceElseNoFiles)
{
    viewModel.setLocalWorkspaces(std::nullopt, {}, true, false);
    setInputs();
    showWindow();
    ASSERT_EQ(panel->currentBody(), panel->openPrompt());
    EXPECT_EQ(panel->openPrompt()->message(), QStringLiteral("Open"));
    EXPECT_EQ(panel->openPrompt()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(panel->openPrompt(), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(calls, QStringList{"openFile"});

    // There is still no workspace, but an opened document is enough to replace the prompt with the
    // plain message.
    setInputs(QStringLiteral("/elsewhere/n.md"));
    ASSERT_EQ(panel->currentBody(), panel->placeholder());
    EXPECT_EQ(panel->placeholder()->message(), QStringLiteral("No files"));
}

TEST_F(FolderPanelKeysTest, SelectingTheFilesTabFocusesTheListWhichSelectsTheFirstRow)
{
    listThree();
    viewModel.setRightPanelVisible(true);
    // Starting on another tab makes the later switch to files a real change.
    viewModel.setActiveRightPanelTab(MkRightPanelTab::search);
    setInputs();
    showWindow();
    // A widget has keyboard focus only while its window is active, so the focus checks would mean
    // nothing without this wait.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_FALSE(panel->list()->hasFocus());
    ASSERT_EQ(viewModel.folderSelectedIndex(), -1);

    viewModel.setActiveRightPanelTab(MkRightPanelTab::files);
    settleEvents();
    EXPECT_TRUE(panel->list()->hasFocus());
    EXPECT_EQ(viewModel.folderSelectedIndex(), 0);
    // The panel has already taken the request, so asking again finds none.
    EXPECT_FALSE(viewModel.consumeFolderListFocusRequest());
}

TEST_F(FolderPanelKeysTest, RowTwentyIsBroughtIntoViewWithItsBottomAtTheListsBottom)
{
    QList<WorkspaceFileEntry> entries;
    for (int index = 0; index < 40; ++index) {
        // Pads the number to two digits, so row 2 is n02.md and row 20 is n20.md.
        entries.append(file(QStringLiteral("/w/n%1.md").arg(index, 2, 10, QLatin1Char('0'))));
    }
    viewModel.setFiles(kRoot, entries);
    setInputs();
    window.resize(300, 400);
    showWindow();
    panel->list()->setFocus();
    viewModel.setFolderSelectedIndex(19);
    press(Qt::Key_Down);
    ASSERT_EQ(viewModel.folderSelectedIndex(), 20);
    // Rows are 36 high and start 6 below the top of the content: 6 + 20 * 36 = 726, and 726 + 36 =
    // 762.
    EXPECT_EQ(FolderPanel::rowSpan(20), std::make_pair(726, 762));
    const int offset = panel->list()->verticalScrollBar()->value();
    const int viewportHeight = panel->list()->viewport()->height();
    // The row's bottom sits on the bottom of the visible rows.
    EXPECT_EQ(762 - offset, FolderPanel::kListPadding + viewportHeight);
    const QRect row = panel->rowRect(QStringLiteral("n20.md"));
    // QRect::bottom() is the last pixel inside the rectangle, one less than top plus height, hence
    // the added 1.
    EXPECT_EQ(row.bottom() + 1, viewportHeight);
    EXPECT_EQ(row.height(), 36);

    // Back up above the visible rows: the row's top goes to the top.
    viewModel.setFolderSelectedIndex(3);
    press(Qt::Key_Up);
    // Row 2 starts at 6 + 2 * 36 = 78, and without the 6 above the first row the scroll value is
    // 72.
    EXPECT_EQ(panel->list()->verticalScrollBar()->value(), FolderPanel::rowSpan(2).first - 6);
    EXPECT_EQ(panel->rowRect(QStringLiteral("n02.md")).top(), 0);
}

} // namespace
