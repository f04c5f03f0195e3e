#include "workspace/mk_workspace_view_model.h"

#include "search/index/mk_search_index.h"
#include "support/mk_scoped_time_zone.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The id doubles as name and last folder of the root, so local("a") lies at /ws/a.
MkWorkspaceConfig local(const QString &id, const QStringList &recent = {})
{
    return MkWorkspaceConfig(id, id, "/ws/" + id, recent);
}

MkCloudWorkspaceConfig cloud(const QString &id)
{
    return MkCloudWorkspaceConfig(id, "dropbox", id, "me", "account-" + id, "root", "/" + id);
}

class WorkspaceViewModelTest : public testing::Test
{
protected:
    WorkspaceViewModelTest()
    {
        QObject::connect(&model, &MkWorkspaceViewModel::changed, [this] { ++notifications; });
    }

    // Notifications since the last call.
    int taken() { return std::exchange(notifications, 0); }

    MkWorkspaceViewModel model;
    int notifications = 0;
};

TEST_F(WorkspaceViewModelTest, LocalWorkspacesResolveTheActiveId)
{
    // One row of the table: the id asked for, the list, whether a fallback may be chosen, and the
    // id that should end up active.
    struct Case
    {
        std::optional<QString> id;
        QList<MkWorkspaceConfig> workspaces;
        bool selectFallback;
        std::optional<QString> expected;
    };
    const QList<MkWorkspaceConfig> two = {local("a"), local("b")};
    // "x" is not in the list: without the fallback nothing is active, with it the first entry "a"
    // is. A null id falls back in the same way, while an empty list leaves nothing to choose even
    // for "a".
    for (const Case &example : {Case{"b", two, true, "b"}, Case{"x", two, false, std::nullopt},
                                Case{"x", two, true, "a"}, Case{std::nullopt, two, true, "a"},
                                Case{"a", {}, true, std::nullopt}}) {
        // Each row gets a new model, so no active id carries over from the row before.
        MkWorkspaceViewModel fresh;
        fresh.setLocalWorkspaces(example.id, example.workspaces, true, example.selectFallback);
        EXPECT_EQ(fresh.lastActiveLocalWorkspaceId(), example.expected)
            << example.id.value_or("null").toStdString();
        EXPECT_EQ(fresh.activeLocalWorkspace().has_value(), example.expected.has_value());
    }
}

TEST_F(WorkspaceViewModelTest, ActivationMovesBetweenCloudAndLocalWorkspaces)
{
    model.setLocalWorkspaces("a", {local("a")});
    // Activating a cloud workspace takes the place of the local one: there is no active local
    // workspace and no folder to search in until the cloud one is given up.
    model.setCloudWorkspaces("c1", {cloud("c1"), cloud("c2")});
    EXPECT_EQ(model.activeCloudWorkspace()->id(), QStringLiteral("c1"));
    EXPECT_FALSE(model.activeLocalWorkspace().has_value());
    EXPECT_EQ(model.activeWorkspaceLocationLabel(), QStringLiteral("Dropbox / c1"));
    EXPECT_FALSE(model.searchRootDirectory().has_value());

    // The false keeps the cloud workspace active while the local list is replaced. The call at the
    // end of this test leaves the argument out, and there the local workspace takes over.
    model.setLocalWorkspaces("a", {local("a"), local("b")}, false);
    EXPECT_EQ(model.activeCloudWorkspaceId(), QStringLiteral("c1"));
    // A cloud list without the active workspace makes the local one active again.
    model.setCloudWorkspaces("c1", {cloud("c2")});
    EXPECT_FALSE(model.activeCloudWorkspaceId().has_value());
    EXPECT_EQ(model.activeLocalWorkspace()->id(), QStringLiteral("a"));
    EXPECT_EQ(model.searchRootDirectory(), QStringLiteral("/ws/a"));

    model.setActiveCloudWorkspaceId("c2");
    EXPECT_TRUE(model.hasActiveWorkspace());
    // An unknown id is not ignored: it clears the active cloud workspace, c2.
    model.setActiveCloudWorkspaceId("unknown");
    EXPECT_FALSE(model.activeCloudWorkspaceId().has_value());
    model.setActiveCloudWorkspaceId("c2");
    model.setLocalWorkspaces("a", {local("a"), local("b")});
    EXPECT_FALSE(model.activeCloudWorkspaceId().has_value());
}

TEST_F(WorkspaceViewModelTest, EqualWorkspaceListsAndIdsNeverNotify)
{
    model.setLocalWorkspaces("a", {local("a", {"/ws/a/x.md"})});
    model.setCloudWorkspaces("c1", {cloud("c1")});
    model.setActiveCloudWorkspaceId("c1");
    taken();
    // Without the false this call would deactivate c1, and the signal for that would spoil the
    // count.
    model.setLocalWorkspaces("a", {local("a", {"/ws/a/x.md"})}, false);
    model.setCloudWorkspaces("c1", {cloud("c1")});
    model.setActiveCloudWorkspaceId("c1");
    EXPECT_EQ(taken(), 0);
    // A different recent file is enough to make the lists unequal, so the new list is signalled
    // although a cloud workspace is active.
    model.setLocalWorkspaces("a", {local("a", {"/ws/a/y.md"})}, false);
    EXPECT_EQ(taken(), 1);
}

TEST_F(WorkspaceViewModelTest, DisablingTabsHidesAndReselects)
{
    model.setLeftPanelVisible(true);
    for (MkLeftPanelTab tab : {MkLeftPanelTab::outline, MkLeftPanelTab::review,
                               MkLeftPanelTab::todo}) {
        model.setLeftPanelTabEnabled(tab, false);
    }
    // No setting names the notes tab: it is left, and selected.
    EXPECT_TRUE(model.leftPanelVisible());
    EXPECT_EQ(model.activeLeftPanelTab(), MkLeftPanelTab::notes);
    // With the last tab gone the panel has nothing to show and hides itself.
    model.setLeftPanelTabEnabled(MkLeftPanelTab::notes, false);
    EXPECT_FALSE(model.leftPanelVisible());
    taken();
    // Neither way of showing the panel works while no tab is enabled, and the refused calls send
    // no signal.
    model.setLeftPanelVisible(true);
    model.setLeftPanelVisibleForLayout(true, true);
    EXPECT_FALSE(model.leftPanelVisible());
    EXPECT_EQ(taken(), 0);

    // Disabling the active right tab moves the selection to files as long as that tab is enabled.
    model.setActiveRightPanelTab(MkRightPanelTab::search);
    model.setRightPanelTabEnabled(MkRightPanelTab::search, false);
    EXPECT_EQ(model.activeRightPanelTab(), MkRightPanelTab::files);
    model.setActiveRightPanelTab(MkRightPanelTab::fullTextSearch);
    model.setRightPanelTabEnabled(MkRightPanelTab::fullTextSearch, false);
    EXPECT_EQ(model.activeRightPanelTab(), MkRightPanelTab::files);
    // Search and full-text search are already off, so this leaves no right tab enabled. The next
    // tab to be enabled is then selected without a separate call.
    model.setRightPanelTabEnabled(MkRightPanelTab::files, false);
    model.setRightPanelTabEnabled(MkRightPanelTab::search, true);
    EXPECT_EQ(model.activeRightPanelTab(), MkRightPanelTab::search);
    EXPECT_EQ(model.enabledRightPanelTabs(), QList<MkRightPanelTab>{MkRightPanelTab::search});
}

TEST_F(WorkspaceViewModelTest, SelectingTheShownRightTabRaisesNoFocusRequest)
{
    model.setRightPanelVisible(true);
    taken();
    // The files tab is already active in a visible panel, so selecting it again neither signals
    // nor asks for focus.
    model.setActiveRightPanelTab(MkRightPanelTab::files);
    EXPECT_EQ(taken(), 0);
    EXPECT_FALSE(model.consumeFolderListFocusRequest());

    model.setRightPanelVisible(false);
    // The same selection with the panel hidden does ask for focus, but it leaves the panel hidden.
    model.setActiveRightPanelTab(MkRightPanelTab::files);
    EXPECT_TRUE(model.consumeFolderListFocusRequest());
    // Reading a request clears it, so it is served once.
    EXPECT_FALSE(model.consumeFolderListFocusRequest());
    EXPECT_FALSE(model.rightPanelVisible());

    model.setActiveRightPanelTab(MkRightPanelTab::fullTextSearch);
    // Each tab has its own request: asking for full-text search leaves the file search request
    // unset.
    EXPECT_TRUE(model.consumeFullTextSearchFocusRequest());
    EXPECT_FALSE(model.consumeFileSearchFocusRequest());
}

TEST_F(WorkspaceViewModelTest, ShowingAPanelForTheLayout)
{
    model.setLeftPanelVisible(false);
    model.setRightPanelVisible(true);
    // The second argument says whether both panels may be open together. With false, showing the
    // left one hides the right one; with true, the right one can join it again below.
    model.setLeftPanelVisibleForLayout(true, false);
    EXPECT_TRUE(model.leftPanelVisible());
    EXPECT_FALSE(model.rightPanelVisible());

    model.setRightPanelVisibleForLayout(true, true);
    EXPECT_TRUE(model.leftPanelVisible());
    EXPECT_TRUE(model.rightPanelVisible());
    taken();
    // Already shown, and both may stay: nothing changes.
    model.setLeftPanelVisibleForLayout(true, true);
    EXPECT_EQ(taken(), 0);
    // Already shown, but the other panel has to go.
    model.setLeftPanelVisibleForLayout(true, false);
    EXPECT_FALSE(model.rightPanelVisible());
    EXPECT_EQ(taken(), 1);
    // The panel is visible at this point, so the toggle hides it.
    model.toggleLeftPanelForLayout(false);
    EXPECT_FALSE(model.leftPanelVisible());
}

// The left width is kept within 220 to 480: 1000 becomes 480 and 100 becomes 220. A width of 50
// also becomes 220, which is already set, so no signal follows.
TEST_F(WorkspaceViewModelTest, WidthsAreClamped)
{
    model.setLeftPanelWidth(1000);
    EXPECT_EQ(model.leftPanelWidth(), 480);
    model.setLeftPanelWidth(100);
    EXPECT_EQ(model.leftPanelWidth(), 220);
    taken();
    model.setLeftPanelWidth(50);
    EXPECT_EQ(taken(), 0);
    model.setRightPanelWidth(300);
    EXPECT_EQ(model.rightPanelWidth(), 300);
}

// The hook runs when the review tab is selected and again when the panel reappears with that tab
// still selected, but not when the panel is hidden.
TEST_F(WorkspaceViewModelTest, RecallCheckRunsWhenTheReviewTabIsShown)
{
    int opened = 0;
    model.notifyRecallPanelOpened = [&opened] { ++opened; };
    model.setActiveLeftPanelTab(MkLeftPanelTab::review);
    EXPECT_EQ(opened, 1);
    model.setLeftPanelVisible(false);
    EXPECT_EQ(opened, 1);
    model.setLeftPanelVisible(true);
    EXPECT_EQ(opened, 2);
}

TEST_F(WorkspaceViewModelTest, RevealingASearchShowsTheRightPanelAndAsksForFocus)
{
    int revealed = 0;
    model.revealMobileRightPanel = [&revealed] { ++revealed; };
    model.revealFullTextSearch();
    EXPECT_TRUE(model.rightPanelVisible());
    EXPECT_EQ(model.activeRightPanelTab(), MkRightPanelTab::fullTextSearch);
    EXPECT_TRUE(model.consumeFullTextSearchFocusRequest());
    EXPECT_EQ(revealed, 1);
    // With its tab disabled, a reveal of the file search does nothing: the full-text tab stays
    // selected and the mobile hook is not called a second time.
    model.setRightPanelTabEnabled(MkRightPanelTab::search, false);
    model.revealFileSearch();
    EXPECT_EQ(model.activeRightPanelTab(), MkRightPanelTab::fullTextSearch);
    EXPECT_EQ(revealed, 1);
}

TEST_F(WorkspaceViewModelTest, FolderListingNotifiesExceptForTheSelection)
{
    model.setFiles(QStringLiteral("/ws"), {{"/ws/a.md", WorkspaceFileEntryType::file}});
    EXPECT_EQ(taken(), 1);
    // Moving the selection and clearing an empty clipboard send no signal. Filling the clipboard
    // and then emptying it send one each, hence the two below.
    model.setFolderSelectedIndex(0);
    model.clearFolderClipboard();
    EXPECT_EQ(taken(), 0);
    model.setFolderClipboard(MkFolderClipboardOperation::cut, "/ws/a.md");
    EXPECT_TRUE(model.hasFolderClipboard());
    model.clearFolderClipboard();
    EXPECT_EQ(taken(), 2);
    EXPECT_EQ(model.folderSelectedIndex(), 0);
}

// Searches and todos over a real index --------------------------------------------------------

class WorkspaceViewModelIndexTest : public testing::Test
{
protected:
    // Members are initialised in the order of their declaration, not of this list, so that order
    // matters: the time zone has to be set before the clock turns local noon into an instant, and
    // the clock must exist before the model and the index receive it.
    WorkspaceViewModelIndexTest()
        : m_zone("Europe/Berlin"),
          clock(*MkDateTime::local(2024, 5, 10, 12, 0)),
          model(clock),
          index(SearchIndex::openAtPath(m_folder.filePath("notes_fts.sqlite"), {}, clock))
    {
        QObject::connect(&model, &MkWorkspaceViewModel::changed, [this] { ++notifications; });
    }

    // The text goes straight into the index under the root /ws; no file is written. Storing the
    // same name again replaces the note, and a later modification time marks it as newer.
    void note(const QString &name, const QString &markdown, qint64 modifiedMs = 1000)
    {
        index->upsertMarkdownContent(markdown, MkDateTime::fromMillisecondsSinceEpoch(modifiedMs),
                                     "/ws/" + name, "/ws", markdown.size());
    }

    // The order is kept, so a comparison of titles also checks the sorting.
    QStringList titles(const QList<TodoItem> &todos)
    {
        QStringList list;
        for (const TodoItem &todo : todos) {
            list.append(todo.title());
        }
        return list;
    }

private:
    // Declared first and so destroyed last: the fixture lets go of its index before the folder
    // with the database file is removed.
    QTemporaryDir m_folder;
    MkScopedTimeZone m_zone;

protected:
    MkManualClock clock;
    MkWorkspaceViewModel model;
    std::shared_ptr<SearchIndex> index;
    int notifications = 0;
};

TEST_F(WorkspaceViewModelIndexTest, FileSearchPassesTheQueryAsTyped)
{
    note("abc notes.md", "# A\nabc");
    note("abcdef.md", "# B\n");
    model.setFullTextSearchIndex(index);
    // A query of blanks counts as empty and gives no results, both here and in the full-text
    // search.
    model.setSearchQuery("   ");
    EXPECT_TRUE(model.searchResults().isEmpty());
    model.setSearchQuery("abc ");
    EXPECT_FALSE(model.searchResults().isEmpty());
    // The trailing blank must reach the index: the model's results have to equal the index's own
    // answer for "abc " with the limit of 80.
    EXPECT_EQ(model.searchResults(), index->searchFiles("abc ", 80));
    model.setFullTextQuery(" \t");
    EXPECT_TRUE(model.fullTextResults().isEmpty());
    model.setFullTextQuery("abc");
    // Just the first note has abc in its text; the second has it in the file name alone.
    EXPECT_EQ(model.fullTextResults().size(), 1);
}

TEST_F(WorkspaceViewModelIndexTest, ADateRangeLiftsTheFileSearchLimit)
{
    QList<SearchMarkdownFile> files;
    // Ninety files exceed the limit of 80, so it shows whether the limit applies. All were
    // modified at 5000 ms, inside the range of 1000 to 9000 used below.
    for (int number = 0; number < 90; ++number) {
        files.append({"x", MkDateTime::fromMillisecondsSinceEpoch(5000), "/ws/match-" +
                      QString::number(number) + ".md", "/ws", 1});
    }
    index->upsertMarkdownContentBatch(files);
    model.setFullTextSearchIndex(index);
    model.setSearchQuery("match");
    EXPECT_EQ(model.searchResults().size(), 80);
    // A new range makes new results, so a row picked in the old ones would be wrong; the range
    // setter puts the selection back to -1.
    model.searchSelectedIndex = 3;
    model.setFileSearchModifiedDateRange(FileModifiedDateRange(
        MkDateTime::fromMillisecondsSinceEpoch(1000), MkDateTime::fromMillisecondsSinceEpoch(9000)));
    EXPECT_EQ(model.searchResults().size(), 90);
    EXPECT_EQ(model.searchSelectedIndex, -1);
    notifications = 0;
    // The same instants in another time zone are the same range.
    model.setFileSearchModifiedDateRange(FileModifiedDateRange(
        MkDateTime::fromMillisecondsSinceEpoch(1000, true),
        MkDateTime::fromMillisecondsSinceEpoch(9000, true)));
    EXPECT_EQ(notifications, 0);
}

TEST_F(WorkspaceViewModelIndexTest, DetachingTheIndexEmptiesEverythingWithOneNotification)
{
    note("a.md", "# Plan\nplan\n- [Buy](mk:todo)\n- [Paid](mk:todo:status=done)\n");
    model.setFullTextSearchIndex(index);
    model.setSearchQuery("a");
    model.setFullTextQuery("plan");
    ASSERT_FALSE(model.searchResults().isEmpty());
    ASSERT_FALSE(model.fullTextResults().isEmpty());
    ASSERT_EQ(model.todoStats().totalTodos, 2);
    notifications = 0;
    model.setFullTextSearchIndex(nullptr);
    // One signal covers all the lists that were emptied, not one signal for each.
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(model.searchResults().isEmpty());
    EXPECT_TRUE(model.fullTextResults().isEmpty());
    EXPECT_TRUE(model.unscheduledTodos().isEmpty());
    EXPECT_TRUE(model.doneTodos().isEmpty());
    EXPECT_EQ(model.todoStats(), TodoStats());
}

TEST_F(WorkspaceViewModelIndexTest, TodosFallIntoOneListEachKeepingTheIndexOrder)
{
    note("a.md", "- [Due now](mk:todo:due=2024-05-10 12:00)\n"
                 "- [Past](mk:todo:due=2024-05-10 11:59)\n"
                 "- [Earlier](mk:todo:due=2024-05-01 08:00)\n"
                 "- [Done late](mk:todo:due=2024-04-01 08:00,status=done)\n"
                 "- [Dropped](mk:todo:status=cancelled)\n"
                 "- [Someday](mk:todo)\n"
                 "- [Later](mk:todo:due=2024-06-01 08:00)\n");
    model.setFullTextSearchIndex(index);
    // The note has "Past" before "Earlier", yet the list puts the due date of 1 May first.
    EXPECT_EQ(titles(model.overdueTodos()), (QStringList{"Earlier", "Past"}));
    EXPECT_EQ(titles(model.upcomingTodos()), (QStringList{"Due now", "Later"}));
    EXPECT_EQ(titles(model.unscheduledTodos()), QStringList{"Someday"});
    EXPECT_EQ(titles(model.doneTodos()), QStringList{"Done late"});
    EXPECT_EQ(titles(model.cancelledTodos()), QStringList{"Dropped"});
    // Two overdue, two upcoming and one each unscheduled, done and cancelled make seven.
    EXPECT_EQ(model.todoStats().totalTodos, 7);
    EXPECT_EQ(model.todoStats().upcomingTodos, 2);
}

TEST_F(WorkspaceViewModelIndexTest, ResetForWorkspaceSwitchForgetsThePreviousWorkspace)
{
    note("a.md", "# Plan\nplan\n- [Buy](mk:todo)\n");
    model.setLocalWorkspaces("a", {local("a", {"/ws/a/x.md"})});
    model.setFullTextSearchIndex(index);
    model.setFullTextQuery("plan");
    model.setSearchQuery("a");
    model.setRightPanelVisible(true);
    model.setLeftPanelWidth(300);
    model.toggleFullTextSearchFolded();
    model.toggleFullTextSearchNodeExpanded("dir:Notes");
    model.setFiles(QStringLiteral("/ws"), {{"/ws/a.md", WorkspaceFileEntryType::file}});
    model.setFolderClipboard(MkFolderClipboardOperation::copy, "/ws/a.md");
    // This leaves a focus request that nobody has read; the reset has to drop it, or it would act
    // in the next workspace.
    model.revealFileSearch();
    int owner = 0;
    // The pointer is claimed so that its release by the reset can be seen.
    model.touchCoordinator().claimPointer(1, &owner);
    notifications = 0;

    model.resetForWorkspaceSwitch();
    EXPECT_EQ(notifications, 1);
    // After the reset the file node reads as closed and the directory node as open, although the
    // fold flag and that directory were toggled before.
    EXPECT_FALSE(model.isFullTextSearchNodeExpanded("file:a.md"));
    EXPECT_TRUE(model.isFullTextSearchNodeExpanded("dir:Notes"));
    EXPECT_TRUE(model.searchQuery().isEmpty());
    EXPECT_TRUE(model.fullTextResults().isEmpty());
    EXPECT_TRUE(model.unscheduledTodos().isEmpty());
    // The shown list is emptied, while the stored entry of the workspace keeps its file, as the
    // last check confirms.
    EXPECT_TRUE(model.recentFiles().isEmpty());
    EXPECT_TRUE(model.fileEntries().isEmpty());
    EXPECT_FALSE(model.currentDirectory().has_value());
    EXPECT_FALSE(model.hasFolderClipboard());
    EXPECT_FALSE(model.consumeFileSearchFocusRequest());
    EXPECT_FALSE(model.touchCoordinator().isPointerClaimed(1));
    // What is not the workspace's stays.
    EXPECT_TRUE(model.rightPanelVisible());
    EXPECT_EQ(model.leftPanelWidth(), 300);
    EXPECT_EQ(model.localWorkspaces().size(), 1);
    EXPECT_EQ(model.fullTextSearchIndex(), index);
    EXPECT_EQ(model.localWorkspaces().first().recentFiles(), QStringList{"/ws/a/x.md"});
}

TEST_F(WorkspaceViewModelIndexTest, FileSearchTreeExpansionFollowsTheFoldFlag)
{
    EXPECT_TRUE(model.isFileSearchNodeExpanded("x"));
    model.toggleFileSearchNodeExpanded("x");
    EXPECT_FALSE(model.isFileSearchNodeExpanded("x"));
    // Folding closes "y", which was never touched, and leaves "x" closed. A toggled node is
    // therefore not simply the opposite of the fold flag, or "x" would open here.
    model.toggleFileSearchFolded();
    EXPECT_FALSE(model.isFileSearchNodeExpanded("x"));
    EXPECT_FALSE(model.isFileSearchNodeExpanded("y"));
    // The full-text tree starts the other way round: a file node is closed until the fold flag is
    // toggled.
    EXPECT_FALSE(model.isFullTextSearchNodeExpanded("file"));
    model.toggleFullTextSearchFolded();
    EXPECT_TRUE(model.isFullTextSearchNodeExpanded("file"));
    // None of these toggles sends the change signal, so a view has to update its tree by other
    // means.
    EXPECT_EQ(notifications, 0);
}

} // namespace

TEST_F(WorkspaceViewModelIndexTest, ReloadingTheTodosNotifiesOnlyWhenTheyChanged)
{
    note("a.md", "- [Buy](mk:todo)\n");
    model.setFullTextSearchIndex(index);
    notifications = 0;
    model.refreshTodoData();
    EXPECT_EQ(notifications, 0);
    // A save of the note ticks the todo off: the todo views must rebuild without a refresh.
    note("a.md", "- [Buy](mk:todo:status=done)\n", 2000);
    model.refreshTodoData();
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(model.unscheduledTodos().isEmpty());
    EXPECT_EQ(titles(model.doneTodos()), QStringList{"Buy"});
}
