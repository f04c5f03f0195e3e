/*
 * Brings a cloud folder panel up over a fake remote tree and checks which commands it offers as
 * sync state, sign-in, connection and folder change. SetUp only stores the function that fills the
 * tree, so a test can still adjust the model before calling start, attach and showPanel, in that
 * order. After that, state is pushed in through actions, model or the controller, and the results
 * are read back from the status bar, the header's inputs, the More options list and the item menu.
 * Changes reach the widgets through queued events, so they have to settle before anything is read.
 */
#include "cloud/workspace/support/mk_cloud_panel_test_fixture.h"

#include "cloud/workspace/mk_cloud_sync_status_bar.h"
#include "theme/mk_theme_data.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"
#include "workspace/panels/mk_folder_panel_header.h"

#include <QLabel>
#include <QToolButton>
#include <QWidgetAction>

class MkCloudPanelCommandsTest : public CloudPanelTest
{
protected:
    void SetUp() override
    {
        CloudPanelTest::SetUp();
        tree = [](MkFakeCloudRuntimeClient &fake) {
            fake.putFolder(QStringLiteral("Daily"), QStringLiteral("daily-id"));
            fake.putFolder(QStringLiteral("Daily/x"), QStringLiteral("daily-x-id"));
            // Daily by name, but a folder of the local side.
            fake.putFolder(QStringLiteral("DAILY"), QStringLiteral("local:daily"));
            fake.putFile(QStringLiteral("plan.md"), QStringLiteral("plan-id"), "# Plan\n",
                         QStringLiteral("e1"));
            // Only plan.md gets a web address, so the provider command can be expected in its menu
            // and not in that of Daily.
            fake.setWebUrl(QStringLiteral("plan.md"), QStringLiteral("https://dav.example/plan.md"));
        };
    }

    // Writes the status straight into the observable the panel listens to, so no worker has to
    // reach that state, then lets the bar rebuild before the caller looks at it.
    void setSyncStatus(bool connected, int pending, int conflicts, bool retrying)
    {
        actions->syncStatus().setValue(MkCloudSyncStatus(connected, pending, conflicts, retrying));
        mkSettleEvents();
    }
    // Gives -1 for a name that is not listed. The cast narrows the qsizetype of indexOf.
    int rowOf(const QString &name) const { return static_cast<int>(panel->rowNames().indexOf(name)); }
};

TEST_F(MkCloudPanelCommandsTest, TheSyncStatusBarSumsUpTheWorkersState)
{
    start();
    attach();
    showPanel();
    // The bar itself is kept for the whole test, but its parts are fetched again after each
    // status: their getters give null while a part is not shown.
    CloudSyncStatusBar *bar = panel->statusBar();

    // Connected with nothing waiting is the one state here that hides the bar.
    setSyncStatus(true, 0, 0, false);
    EXPECT_TRUE(bar->isHidden());

    setSyncStatus(true, 3, 0, false);
    ASSERT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->height(), CloudSyncStatusBar::kHeight);
    EXPECT_EQ(bar->offlineIcon(), nullptr);
    ASSERT_NE(bar->pendingCount(), nullptr);
    EXPECT_TRUE(bar->pendingCount()->isBusy());
    EXPECT_EQ(bar->pendingCount()->count(), 3);
    EXPECT_EQ(bar->pendingCount()->toolTip(), QStringLiteral("Synchronizing changes"));
    EXPECT_EQ(bar->pendingCount()->accessibleName(), QStringLiteral("Synchronizing changes: 3"));
    EXPECT_NE(bar->chevron(), nullptr);

    // The same three changes without a connection: the count stays, but it stops being busy and
    // takes a schedule icon, since nothing is being sent. The gap of 14 separates the offline icon
    // from the count after it.
    setSyncStatus(false, 3, 0, false);
    ASSERT_NE(bar->offlineIcon(), nullptr);
    EXPECT_EQ(bar->offlineIcon()->toolTip(), QStringLiteral("Offline"));
    EXPECT_EQ(bar->offlineIcon()->width(), CloudSyncStatusBar::kIconSize);
    EXPECT_EQ(bar->offlineGap(), 14);
    ASSERT_NE(bar->pendingCount(), nullptr);
    EXPECT_FALSE(bar->pendingCount()->isBusy());
    EXPECT_EQ(bar->pendingCount()->iconName(), QStringLiteral("schedule"));
    EXPECT_EQ(bar->pendingCount()->count(), 3);
    EXPECT_EQ(bar->pendingCount()->toolTip(), QStringLiteral("Pending changes"));

    // Retrying decides the tooltip whether or not the worker is connected, so it ranks above both
    // earlier texts.
    for (const bool connected : {true, false}) {
        setSyncStatus(connected, 3, 0, true);
        ASSERT_NE(bar->pendingCount(), nullptr);
        EXPECT_EQ(bar->pendingCount()->toolTip(), QStringLiteral("Waiting to retry"));
        EXPECT_FALSE(bar->pendingCount()->isBusy());
    }

    setSyncStatus(true, 0, 2, false);
    EXPECT_EQ(bar->offlineIcon(), nullptr);
    EXPECT_EQ(bar->pendingCount(), nullptr);
    ASSERT_NE(bar->conflictCount(), nullptr);
    EXPECT_EQ(bar->conflictCount()->count(), 2);
    EXPECT_EQ(bar->conflictCount()->toolTip(), QStringLiteral("Conflicts"));
    EXPECT_EQ(bar->conflictCount()->colour(), mkColor(MkViewContext::themeOf(bar).colorScheme.error));
    EXPECT_NE(bar->chevron(), nullptr);

    // The gap between the counts only matters when both are shown, here 1 pending and 2 conflicts.
    setSyncStatus(true, 1, 2, false);
    EXPECT_EQ(bar->countsGap(), 14);

    // Being offline is enough to show the bar with both counts at zero. With no count after the
    // icon, the gap falls to 0.
    setSyncStatus(false, 0, 0, false);
    ASSERT_FALSE(bar->isHidden());
    EXPECT_NE(bar->offlineIcon(), nullptr);
    EXPECT_EQ(bar->offlineGap(), 0);
    EXPECT_EQ(bar->pendingCount(), nullptr);
    EXPECT_EQ(bar->conflictCount(), nullptr);
    EXPECT_NE(bar->chevron(), nullptr);
    EXPECT_EQ(bar->accessibleName(), QStringLiteral("Open cloud sync queue"));
}

TEST_F(MkCloudPanelCommandsTest, ASignedOutWorkspaceKeepsOnlyTheWorkspaceAndViewCommands)
{
    int closes = 0;
    // Set before start. The lambda holds closes by reference, so the counter must outlive every
    // call of it.
    model.closeWorkspace = [&closes]() -> QCoro::Task<void> {
        ++closes;
        co_return;
    };
    start();
    attach();
    showPanel();
    // The inputs are callbacks, and an empty one means the command is not offered. Checking them
    // while signed in shows that the later absence comes from the sign-out.
    EXPECT_TRUE(bool(panel->header()->inputs().refresh));
    EXPECT_TRUE(bool(panel->header()->inputs().rootFolder));

    actions->setWorkspaceAuthorized(QStringLiteral("w1"), false);
    // Offline with 3 pending and 1 conflict would normally show the bar, so a hidden bar here is
    // due to the lost authorization alone.
    setSyncStatus(false, 3, 1, false);
    EXPECT_TRUE(panel->statusBar()->isHidden());
    const MkFolderPanelHeader::Inputs &header = panel->header()->inputs();
    EXPECT_FALSE(bool(header.refresh));
    EXPECT_FALSE(bool(header.rootFolder));
    EXPECT_FALSE(bool(header.goUp));
    EXPECT_FALSE(bool(header.configureSynchronization));
    EXPECT_FALSE(bool(header.logOut));
    EXPECT_FALSE(bool(header.newFile));
    EXPECT_EQ(header.pathLabel, QStringLiteral("WebDAV / Notes"));
    EXPECT_TRUE(bool(header.addWorkspace));
    EXPECT_TRUE(bool(header.switchWorkspace));
    EXPECT_TRUE(bool(header.closeWorkspace));
    EXPECT_TRUE(bool(header.toggleDotFiles));
    EXPECT_TRUE(bool(header.help));
    // A "-" stands for a separator. Groups that lost all their commands must not leave a doubled
    // or trailing one behind.
    EXPECT_EQ(moreOptions(),
              (QStringList {MkFolderPanelHeader::kAddWorkspace, MkFolderPanelHeader::kSwitchWorkspace,
                            MkFolderPanelHeader::kCloseWorkspace, QStringLiteral("-"),
                            MkFolderPanelHeader::kDotFiles, QStringLiteral("-"),
                            MkFolderPanelHeader::kHelp}));
    // An offered command must also work: the choice has to reach the model's callback exactly
    // once.
    panel->header()->runMoreOptionsChoice(MkFolderPanelHeader::kCloseWorkspace);
    mkSettleEvents();
    EXPECT_EQ(closes, 1);
}

TEST_F(MkCloudPanelCommandsTest, TheItemMenuFollowsWhetherTheFolderCanBeChanged)
{
    start();
    attach();
    showPanel();
    // Listed by the controller: every command.
    EXPECT_EQ(itemMenu(rowOf(QStringLiteral("plan.md"))),
              (QStringList {QStringLiteral("openFileInNewTab"), QStringLiteral("openFileInSplitView"),
                            QStringLiteral("openInCloudProvider"), QStringLiteral("recallAllCards"),
                            QStringLiteral("-"), QStringLiteral("cut"), QStringLiteral("copy"),
                            QStringLiteral("paste (off)"), QStringLiteral("-"), QStringLiteral("rename"),
                            QStringLiteral("delete")}));
    // The first two entries are enough: recalling follows opening directly, with no provider
    // command between them.
    EXPECT_EQ(itemMenu(rowOf(QStringLiteral("Daily"))).mid(0, 2),
              (QStringList {QStringLiteral("openFolder"), QStringLiteral("recallAllCards")}));

    // Cached browsing with a worker: no clipboard commands.
    disconnectController();
    // Makes sure the panel has really fallen back to the cached listing, or the shorter menu below
    // would prove nothing.
    ASSERT_TRUE(panel->usingCachedDirectory());
    EXPECT_EQ(itemMenu(rowOf(QStringLiteral("plan.md"))),
              (QStringList {QStringLiteral("openFileInNewTab"), QStringLiteral("openFileInSplitView"),
                            QStringLiteral("openInCloudProvider"), QStringLiteral("recallAllCards"),
                            QStringLiteral("-"), QStringLiteral("rename"), QStringLiteral("delete")}));
    EXPECT_TRUE(panel->header()->newFileButton()->isEnabled());

    // Without one (another workspace became active): only opening and recalling.
    model.setActiveCloudWorkspaceId(QStringLiteral("w2"));
    // The panel still lists plan.md, but there is no worker to queue a rename or delete with, so
    // those two go as well.
    ASSERT_EQ(actions->activeCloudRuntime(), nullptr);
    EXPECT_EQ(itemMenu(rowOf(QStringLiteral("plan.md"))),
              (QStringList {QStringLiteral("openFileInNewTab"), QStringLiteral("openFileInSplitView"),
                            QStringLiteral("openInCloudProvider"), QStringLiteral("recallAllCards")}));
    // itemMenu gives only command names, so the real menu is built to read a visible label. It has
    // four entries and no separator, which puts the provider command at index 2.
    MkPopupMenu menu;
    panel->populateItemContextMenu(menu, rowOf(QStringLiteral("plan.md")));
    ASSERT_EQ(menu.actions().size(), 4);
    auto *entry = qobject_cast<QWidgetAction *>(menu.actions().at(2));
    ASSERT_NE(entry, nullptr);
    auto *view = qobject_cast<MkPopupMenuItemView *>(entry->defaultWidget());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->label()->text(), QStringLiteral("Open in WebDAV"));

    // Recalling takes the entry's path.
    panel->runItemMenuChoice(QStringLiteral("recallAllCards"), rowOf(QStringLiteral("plan.md")));
    mkSettleEvents();
    ASSERT_EQ(recalls.size(), 1);
    EXPECT_EQ(recalls.first(), std::make_pair(QStringLiteral("plan.md"), false));
}

TEST_F(MkCloudPanelCommandsTest, OnlyTheRootDailyFolderOffersToCombineDailyNotes)
{
    start();
    attach();
    showPanel();
    EXPECT_FALSE(bool(panel->header()->inputs().combineDailyNotes));
    struct Case
    {
        QStringList folders;
        bool offered;
    };
    const QList<Case> cases {
        {{QStringLiteral("Daily")}, true},
        {{QStringLiteral("Daily"), QStringLiteral("x")}, false},
        {{QStringLiteral("DAILY")}, false},
    };
    for (const Case &expected : cases) {
        SCOPED_TRACE(expected.folders.join(u'/').toStdString());
        // Clicks descend from the current folder, so each case has to begin at the root again.
        mkWaitFor(controller().goHome());
        for (const QString &folder : expected.folders) {
            clickRow(folder);
        }
        // Guards the case itself: if a click did not land, a missing command would pass for the
        // wrong reason.
        ASSERT_EQ(controllerPath(), expected.folders.join(u'/'));
        EXPECT_EQ(bool(panel->header()->inputs().combineDailyNotes), expected.offered);
        // The header input and the menu entry must agree, as the menu is what the user sees.
        EXPECT_EQ(moreOptions().contains(MkFolderPanelHeader::kCombineDailyNotes), expected.offered);
    }
}
