/*
 * Shows the cloud folder panel over a controller fed by a fake worker and checks which body it
 * displays and how its rows answer keys, clicks and scrolling. The usual order is tree, start(),
 * attach(), showPanel(), and showing the panel also activates its workspace, which can ask for a
 * listing of its own. Changes reach the widgets through the event loop, so events are settled
 * before the panel is read. The selected row is kept in the controller by folder path, while
 * cached browsing after a disconnection uses locations held by the panel.
 */
#include "cloud/workspace/support/mk_cloud_panel_test_fixture.h"

#include "cloud/workspace/mk_cloud_sync_status_bar.h"
#include "workspace/helpers/mk_end_aligned_scroll_text.h"
#include "workspace/panels/mk_folder_panel_header.h"
#include "workspace/panels/mk_folder_panel_placeholder.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

class MkCloudFolderPanelTest : public CloudPanelTest
{
};

TEST_F(MkCloudFolderPanelTest, AWorkspaceSignedOutHereShowsThePadlockWhateverTheControllerHolds)
{
    tree = [](MkFakeCloudRuntimeClient &fake) {
        fake.putFile(QStringLiteral("a.md"), QStringLiteral("a-id"), "a\n", QStringLiteral("e1"));
    };
    start();
    attach();
    showPanel();
    ASSERT_EQ(panel->currentBody(), panel->list());

    // Only the authorization changes; the controller stays ready with its items. The panel must
    // therefore look at the authorization before the controller's status when it picks a body.
    actions->setWorkspaceAuthorized(QStringLiteral("w1"), false);
    mkSettleEvents();
    EXPECT_EQ(controller().status(), MkCloudWorkspaceStatus::ready);
    ASSERT_EQ(panel->currentBody(), panel->reconnectView());
    EXPECT_TRUE(panel->reconnectView()->isSignedOut());
    EXPECT_EQ(panel->reconnectView()->icon()->objectName(), QStringLiteral("lock"));
    EXPECT_EQ(panel->reconnectView()->name()->text(), QStringLiteral("Notes w1"));
    EXPECT_EQ(panel->reconnectView()->account()->text(), QStringLiteral("someone"));
    EXPECT_EQ(panel->reconnectView()->button()->text(), QStringLiteral("Sign in"));

    // No new attach is needed: the controller kept its listing, so the list returns at once.
    actions->setWorkspaceAuthorized(QStringLiteral("w1"), true);
    mkSettleEvents();
    EXPECT_EQ(panel->currentBody(), panel->list());
}

TEST_F(MkCloudFolderPanelTest, TheFirstLoadShowsTheSpinnerAndAReloadKeepsTheEarlierListing)
{
    tree = [this](MkFakeCloudRuntimeClient &fake) {
        fake.recordListings(clock);
        fake.putFile(QStringLiteral("a.md"), QStringLiteral("a-id"), "a\n", QStringLiteral("e1"));
    };
    MkFakeCloudRuntimeClient &fake = start();
    fake.holdDirectoryRefreshes();
    // Started by hand because attach() returns only when the listing is there, and with refreshes
    // held it would not return.
    QCoro::Task<void> attaching = controller().attachSession(session(), workspace(QStringLiteral("w1")));
    // The panel activates its workspace once shown, which joins the listing still held.
    showPanel();
    EXPECT_EQ(panel->currentBody(), panel->progressView());
    fake.releaseDirectoryRefreshes();
    mkWaitFor(std::move(attaching));
    mkSettleEvents();
    ASSERT_EQ(panel->currentBody(), panel->list());

    fake.holdDirectoryRefreshes();
    QCoro::Task<void> reloading = controller().refresh(true);
    mkSettleEvents();
    // The status is loading just as in the first load. What differs is that rows already exist, so
    // the list stays up and the spinner is not shown.
    EXPECT_EQ(controller().status(), MkCloudWorkspaceStatus::loading);
    EXPECT_EQ(panel->currentBody(), panel->list());
    EXPECT_EQ(panel->rowNames(), QStringList {QStringLiteral("a.md")});
    // Released and awaited so that the reload does not stay suspended into the fixture's teardown.
    fake.releaseDirectoryRefreshes();
    mkWaitFor(std::move(reloading));
}

TEST_F(MkCloudFolderPanelTest, AFailedLoadShowsItsMessageAndTryAgainReloadsFromTheProvider)
{
    tree = [this](MkFakeCloudRuntimeClient &fake) {
        fake.recordListings(clock);
        fake.putFile(QStringLiteral("a.md"), QStringLiteral("a-id"), "a\n", QStringLiteral("e1"));
        // Both the first listing and the one the shown panel's activation asks for fail.
        fake.failCall(QStringLiteral("refreshDirectory"), 1, QStringLiteral("The server is down (503)."));
        fake.failCall(QStringLiteral("refreshDirectory"), 2, QStringLiteral("The server is down (503)."));
    };
    MkFakeCloudRuntimeClient &fake = start();
    // A failed listing does not throw out of the attach; it ends up in the controller's status and
    // message, which the panel shows.
    attach();
    showPanel();
    ASSERT_EQ(controller().status(), MkCloudWorkspaceStatus::error);
    ASSERT_EQ(panel->currentBody(), panel->errorView());
    EXPECT_EQ(panel->errorView()->message()->text(), QStringLiteral("The server is down (503)."));
    EXPECT_EQ(panel->errorView()->retryButton()->text(), QStringLiteral("Try again"));

    panel->errorView()->retryButton()->click();
    mkSettleEvents();
    // Two failed requests and the retry. No failure is set for the third, so it brings the
    // listing.
    EXPECT_EQ(fake.requestCount(QStringLiteral("refreshDirectory")), 3);
    EXPECT_EQ(panel->currentBody(), panel->list());
    EXPECT_EQ(panel->rowNames(), QStringList {QStringLiteral("a.md")});
}

TEST_F(MkCloudFolderPanelTest, HiddenFilesAreLeftOutAndTheSelectionStaysInsideTheList)
{
    tree = [](MkFakeCloudRuntimeClient &fake) {
        // When shown, this folder comes before the files and takes index 0, which moves a.md, b.md
        // and c.md from 0, 1, 2 to 1, 2, 3.
        fake.putFolder(QStringLiteral(".mnemark"), QStringLiteral("meta-id"));
        for (const char *name : {"a.md", "b.md", "c.md"}) {
            fake.putFile(QString::fromLatin1(name), QString::fromLatin1(name) + QStringLiteral("-id"),
                         "x\n", QStringLiteral("e1"));
        }
    };
    start();
    attach();
    showPanel();
    EXPECT_EQ(panel->rowNames(),
              (QStringList {QStringLiteral("a.md"), QStringLiteral("b.md"), QStringLiteral("c.md")}));

    // With hidden files shown the last row is c.md at 3; hiding them moves the selection to 2.
    panel->header()->runMoreOptionsChoice(MkFolderPanelHeader::kDotFiles);
    ASSERT_EQ(panel->rowNames().size(), 4);
    panel->setSelectedIndex(3);
    panel->header()->runMoreOptionsChoice(MkFolderPanelHeader::kDotFiles);
    EXPECT_EQ(panel->rowNames().size(), 3);
    EXPECT_EQ(panel->selectedIndex(), 2);

    // Key presses go to the list, so it needs the focus first.
    panel->list()->setFocus();
    mkSettleEvents();
    // Row 2 is the last one, and the selection neither leaves the list nor wraps to the top. Up on
    // row 0 stops in the same way.
    press(Qt::Key_Down);
    EXPECT_EQ(panel->selectedIndex(), 2);
    panel->setSelectedIndex(0);
    press(Qt::Key_Up);
    EXPECT_EQ(panel->selectedIndex(), 0);

    controller().clearFolderSelection();
    // With nothing selected, Down starts at the first row and does not skip it.
    press(Qt::Key_Down);
    EXPECT_EQ(panel->selectedIndex(), 0);

    controller().clearFolderSelection();
    // Enter without a selection does nothing at all: no file opens and no message appears.
    press(Qt::Key_Return);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(messages.isEmpty());

    // Enter on a selected row opens it.
    panel->setSelectedIndex(1);
    press(Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().remotePath, QStringLiteral("b.md"));
}

TEST_F(MkCloudFolderPanelTest, SelectingARowScrollsItIntoViewByTheFixedRowHeight)
{
    // The arguments are row, current offset, viewport height and largest offset. Rows are 36 px
    // high after 6 px of space, so row 10 ends at 6 + 11 * 36 = 402 and needs an offset of 402 -
    // 360 = 42. Row 0 starts at 6, so from offset 100 the list scrolls back to 6; from offset 3 it
    // is already fully visible and no value is returned.
    EXPECT_EQ(MkCloudFolderPanel::ensureVisibleOffset(10, 0, 360, 3252), 42);
    EXPECT_EQ(MkCloudFolderPanel::ensureVisibleOffset(0, 100, 360, 3252), 6);
    EXPECT_EQ(MkCloudFolderPanel::ensureVisibleOffset(0, 3, 360, 3252), std::nullopt);
    // Row 99 ends at 3606, and 3606 - 360 = 3246 is enough; the 6 px after the last row are not
    // scrolled in.
    EXPECT_EQ(MkCloudFolderPanel::ensureVisibleOffset(99, 0, 360, 3252), 3246);
    // The 42 this row needs is cut down to the largest offset, 30.
    EXPECT_EQ(MkCloudFolderPanel::ensureVisibleOffset(10, 0, 360, 30), 30);

    tree = [](MkFakeCloudRuntimeClient &fake) {
        for (int i = 0; i < 100; ++i) {
            // Three padded digits keep name order equal to number order, so n010.md is row 10.
            const QString name = QStringLiteral("n%1.md").arg(i, 3, 10, QLatin1Char('0'));
            fake.putFile(name, name + QStringLiteral("-id"), "x\n", QStringLiteral("e1"));
        }
    };
    start();
    attach();
    showPanel();
    panel->list()->setFixedHeight(360);
    mkSettleEvents();
    QScrollBar *bar = panel->list()->verticalScrollBar();
    // The pixel values below hold only if the whole height belongs to the rows.
    ASSERT_EQ(panel->list()->viewport()->height(), 360);
    // 6 px of list space, 100 rows of 36 px, 6 px of list space.
    EXPECT_EQ(bar->maximum(), 6 + 3600 + 6 - 360);
    ASSERT_EQ(bar->value(), 0);

    panel->list()->setFocus();
    panel->setSelectedIndex(9);
    press(Qt::Key_Down);
    EXPECT_EQ(panel->selectedIndex(), 10);
    EXPECT_EQ(bar->value(), 42);
    // QRect::bottom() is one less than top plus height, hence the + 1: the row starts at 366 - 42
    // = 324 and ends flush with the viewport at 360.
    EXPECT_EQ(panel->rowRect(QStringLiteral("n010.md")).bottom() + 1, 360);

    bar->setValue(100);
    panel->setSelectedIndex(0);
    panel->ensureVisible(0);
    EXPECT_EQ(bar->value(), 6);
}

TEST_F(MkCloudFolderPanelTest, AfterADisconnectionThePanelBrowsesTheCachedListingsWhereTheControllerWas)
{
    tree = [](MkFakeCloudRuntimeClient &fake) {
        fake.putFolder(QStringLiteral("A"), QStringLiteral("a-id"));
        fake.putFolder(QStringLiteral("A/B"), QStringLiteral("b-id"));
        fake.putFile(QStringLiteral("A/B/x.md"), QStringLiteral("x-id"), "# X\n", QStringLiteral("e1"));
        fake.putFile(QStringLiteral("A/B/pic.png"), QStringLiteral("pic-id"), "png", QStringLiteral("e1"));
        fake.putFile(QStringLiteral("A/y.md"), QStringLiteral("y-id"), "# Y\n", QStringLiteral("e1"));
    };
    start();
    attach();
    showPanel();
    clickRow(QStringLiteral("A"));
    clickRow(QStringLiteral("B"));
    ASSERT_EQ(controllerPath(), QStringLiteral("A/B"));

    // The session ran out: the controller drops out of ready, keeping its folder.
    clock.advanceMicroseconds(2LL * 3600 * 1'000'000);
    // Opens the folder the controller is already in, which makes it notice the expired session
    // without changing its place.
    mkWaitFor(controller().openFolderPath(controller().locations()));
    mkSettleEvents();
    ASSERT_EQ(controller().status(), MkCloudWorkspaceStatus::disconnected);
    EXPECT_TRUE(panel->usingCachedDirectory());
    // The note comes before the picture although pic sorts before x, so the rows are not in plain
    // name order. The looks read below depend on this: row 0 is the note, row 1 the picture.
    EXPECT_EQ(panel->rowNames(), (QStringList {QStringLiteral("x.md"), QStringLiteral("pic.png")}));
    EXPECT_EQ(panel->header()->inputs().pathLabel, QStringLiteral("WebDAV / Notes / A / B"));

    // Not downloaded yet: both muted with a cloud; the note opens, the picture does not.
    const MkCloudFolderPanel::RowLook note = panel->rowLook(0);
    const MkCloudFolderPanel::RowLook picture = panel->rowLook(1);
    EXPECT_EQ(note.iconName, QStringLiteral("cloud"));
    EXPECT_TRUE(note.muted);
    EXPECT_TRUE(note.activatable);
    EXPECT_EQ(picture.iconName, QStringLiteral("cloud"));
    EXPECT_TRUE(picture.muted);
    EXPECT_FALSE(picture.activatable);
    // A click on a row that cannot be activated is ignored without a message.
    clickRow(QStringLiteral("pic.png"));
    EXPECT_TRUE(opened.isEmpty());
    clickRow(QStringLiteral("x.md"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().remotePath, QStringLiteral("A/B/x.md"));
    EXPECT_TRUE(messages.isEmpty());

    // Going up works while disconnected, from the cached listing of A.
    QTest::mouseClick(panel->header()->goUpButton(), Qt::LeftButton);
    mkSettleEvents();
    EXPECT_EQ(panel->rowNames(), (QStringList {QStringLiteral("B"), QStringLiteral("y.md")}));
    EXPECT_EQ(panel->header()->inputs().pathLabel, QStringLiteral("WebDAV / Notes / A"));

    // Another workspace starts at its own root with nothing selected.
    panel->setSelectedIndex(1);
    ASSERT_EQ(panel->selectedIndex(), 1);
    showPanel(QStringLiteral("w2"));
    ASSERT_EQ(panel->cachedLocations().size(), 1);
    EXPECT_EQ(panel->cachedLocations().first().itemId, QStringLiteral("root-w2"));
    // Folder paths can repeat between workspaces, so a selection left under A by w1 would show up
    // in w2's A. It has to be back at -1, nothing selected.
    EXPECT_EQ(controller().folderSelectedIndexFor(QStringLiteral("A")), -1);
}
