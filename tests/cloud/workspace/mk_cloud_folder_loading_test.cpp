/*
 * Drives folder loads, the controller's refresh and the opening of indexed folders against a fake
 * cloud worker, and tells a cached answer from a fetched one by counting refreshDirectory
 * requests. The tests set tree, which fills the fake, before start() hands the fake back; attach()
 * then puts the controller on the root of workspace w1. Listing ages are set against the fixture's
 * clock, so staleness is exact to the second. To look at an unfinished load, a test holds the
 * refreshes, starts the work, checks the state and releases them, in that order.
 */
#include "cloud/workspace/support/mk_cloud_browsing_test_fixture.h"

#include "workspace/mk_workspace_side_panel.h"

#include <vector>

// Listings come from the worker's cache while it has them; a missing or forced one is fetched
// through the worker, and a stale one is shown at once and refreshed behind the user's back.
class MkCloudFolderLoadingTest : public CloudBrowsingTest
{
protected:
    // Default tree: a root with one folder and one file, and all three folders listed as of now.
    // Nothing is missing or stale until a test backdates a listing or replaces the tree.
    void SetUp() override
    {
        CloudBrowsingTest::SetUp();
        tree = [this](MkFakeCloudRuntimeClient &fake) {
            // Once listings are recorded, a folder that was put but not yet listed has no cached
            // listing, which the Plans test depends on. The setListedAt calls below supply the
            // three listings here.
            fake.recordListings(clock);
            fake.putFolder(QStringLiteral("Notes"), QStringLiteral("notes-id"));
            fake.putFolder(QStringLiteral("Notes/Daily"), QStringLiteral("daily-id"));
            fake.putFile(QStringLiteral("Notes/Daily/2026-12-17.md"), QStringLiteral("day-id"), "# Day\n",
                         QStringLiteral("e1"));
            fake.putFile(QStringLiteral("readme.md"), QStringLiteral("readme-id"), "# Read me\n",
                         QStringLiteral("e1"));
            fake.setListedAt(QString(), clock.now());
            fake.setListedAt(QStringLiteral("Notes"), clock.now());
            fake.setListedAt(QStringLiteral("Notes/Daily"), clock.now());
        };
    }

    // Blocks until the load ends, so while refreshes are held it fits only loads that a cached
    // listing answers; a forced or first load would wait for a release that cannot come.
    QList<MkCloudProviderItem> load(const QString &path, const QString &itemId, bool force = false)
    {
        return mkWaitFor(actions->loadDirectory(workspace(QStringLiteral("w1")), session(), path,
                                                itemId, force));
    }
};

TEST_F(MkCloudFolderLoadingTest, ACachedListingIsRefreshedInTheBackgroundOnlyWhenOlderThanThirtySeconds)
{
    MkFakeCloudRuntimeClient &fake = start();
    attach();
    ASSERT_EQ(controllerNames(), (QStringList {QStringLiteral("Notes"), QStringLiteral("readme.md")}));

    // The root's item id is the workspace's root, its path the empty text.
    fake.setListedAt(QString(), secondsAgo(29));
    EXPECT_EQ(load(QString(), QStringLiteral("root-w1")).size(), 2);
    // The limit is exclusive: ages of 29 and of exactly 30 seconds both leave the request count at
    // 0, and 31 is the first age that asks the worker.
    fake.setListedAt(QString(), secondsAgo(30));
    load(QString(), QStringLiteral("root-w1"));
    EXPECT_EQ(fake.requestCount(QStringLiteral("refreshDirectory")), 0);

    // Stale: the cached listing comes back at once, while one refresh runs.
    fake.setListedAt(QString(), secondsAgo(31));
    // With the refresh held, the load below can return only if it does not wait for the provider.
    fake.holdDirectoryRefreshes();
    EXPECT_EQ(load(QString(), QStringLiteral("root-w1")).size(), 2);
    EXPECT_EQ(fake.requestCount(QStringLiteral("refreshDirectory")), 1);

    // The controller still shows the root: it reloads once the refresh lands.
    int changes = 0;
    QObject::connect(&controller(), &MkCloudWorkspaceController::changed, &controller(),
                     [&changes] { ++changes; });
    fake.releaseDirectoryRefreshes();
    // No task of the test stands for the background reload, so events have to run before its
    // signals and final status can be checked.
    mkSettleEvents();
    EXPECT_GT(changes, 0);
    EXPECT_EQ(controller().status(), MkCloudWorkspaceStatus::ready);

    // A refresh that lands after the controller moved on reloads nothing.
    fake.setListedAt(QString(), secondsAgo(31));
    fake.holdDirectoryRefreshes();
    load(QString(), QStringLiteral("root-w1"));
    // The first item is Notes, whose listing is fresh, so moving there sends no request. The final
    // count of 2 is therefore one refresh for each of the two stale root loads.
    mkWaitFor(controller().openFolder(controller().items().first()));
    ASSERT_EQ(controllerPath(), QStringLiteral("Notes"));
    // Reset only after the move, so that what is counted comes from the late refresh alone and not
    // from the reload or the navigation.
    changes = 0;
    fake.releaseDirectoryRefreshes();
    mkSettleEvents();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(fake.requestCount(QStringLiteral("refreshDirectory")), 2);
}

TEST_F(MkCloudFolderLoadingTest, AForcedLoadWaitsForTheProviderEvenWithAFreshListing)
{
    MkFakeCloudRuntimeClient &fake = start();
    attach();
    fake.holdDirectoryRefreshes();
    // The coroutine runs to its first suspension when called, so the loading status and the single
    // request can be checked before it is awaited.
    QCoro::Task<void> refreshing = controller().refresh(true);
    EXPECT_EQ(controller().status(), MkCloudWorkspaceStatus::loading);
    EXPECT_EQ(fake.requestCount(QStringLiteral("refreshDirectory")), 1);
    // Added while the request is pending. The cached listing knows only Notes and readme.md, so
    // seeing new.md afterwards proves that the names came from the provider.
    fake.putFile(QStringLiteral("new.md"), QStringLiteral("new-id"), "new\n", QStringLiteral("e1"));
    fake.releaseDirectoryRefreshes();
    mkWaitFor(std::move(refreshing));
    EXPECT_EQ(controller().status(), MkCloudWorkspaceStatus::ready);
    EXPECT_TRUE(controllerNames().contains(QStringLiteral("new.md")));
}

TEST_F(MkCloudFolderLoadingTest, LoadsOfOneFolderShareOneRefreshAndAFailedOneIsAskedAgain)
{
    // Plans is never marked as listed, so even an unforced load has to fetch it.
    tree = [](MkFakeCloudRuntimeClient &fake) {
        fake.putFolder(QStringLiteral("Plans"), QStringLiteral("plans-id"));
        fake.putFile(QStringLiteral("Plans/a.md"), QStringLiteral("a-id"), "a\n", QStringLiteral("e1"));
    };
    MkFakeCloudRuntimeClient &fake = start();
    fake.recordListings(clock);
    fake.holdDirectoryRefreshes();
    const MkCloudWorkspaceConfig w1 = workspace(QStringLiteral("w1"));
    std::vector<QCoro::Task<QList<MkCloudProviderItem>>> loads;
    // The tasks are kept and not awaited one by one: all three must be pending together for the
    // second and third to join the first one's request.
    for (int i = 0; i < 3; ++i) {
        loads.push_back(actions->loadDirectory(w1, session(), QStringLiteral("Plans"),
                                            QStringLiteral("plans-id"), false));
    }
    EXPECT_EQ(fake.requestCount(QStringLiteral("refreshDirectory")), 1);
    fake.releaseDirectoryRefreshes();
    for (QCoro::Task<QList<MkCloudProviderItem>> &running : loads) {
        const QList<MkCloudProviderItem> items = mkWaitFor(std::move(running));
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items.first().id, QStringLiteral("a-id"));
    }

    // Forced loads share a failing refresh; every waiter gets its error, and the next load asks
    // the worker again.
    fake.holdDirectoryRefreshes();
    // The 1 counts from this call, not from the start of the test: one refresh has already run,
    // and the next one fails. The one after that succeeds again.
    fake.failCall(QStringLiteral("refreshDirectory"), 1, QStringLiteral("Listing failed (503)."));
    QCoro::Task<QList<MkCloudProviderItem>> first =
        actions->loadDirectory(w1, session(), QStringLiteral("Plans"), QStringLiteral("plans-id"), true);
    QCoro::Task<QList<MkCloudProviderItem>> second =
        actions->loadDirectory(w1, session(), QStringLiteral("Plans"), QStringLiteral("plans-id"), true);
    fake.releaseDirectoryRefreshes();
    // Tasks can be moved but not copied, so the list holds pointers to them.
    for (QCoro::Task<QList<MkCloudProviderItem>> *failing : {&first, &second}) {
        try {
            mkWaitFor(std::move(*failing));
            ADD_FAILURE() << "the shared refresh did not fail";
        } catch (const MkCloudWorkspaceRuntimeException &error) {
            EXPECT_EQ(error.message(), QStringLiteral("Listing failed (503)."));
        }
    }
    EXPECT_EQ(fake.requestCount(QStringLiteral("refreshDirectory")), 2);
    // The failure is not remembered: this load sends the third request, after the one shared by
    // the three loads and the failed one shared by the forced pair.
    EXPECT_EQ(load(QStringLiteral("Plans"), QStringLiteral("plans-id"), true).size(), 1);
    EXPECT_EQ(fake.requestCount(QStringLiteral("refreshDirectory")), 3);
}

TEST_F(MkCloudFolderLoadingTest, LoadingAnotherWorkspaceOrWithoutARuntimeFails)
{
    start();
    try {
        // The running worker belongs to w1. A load for w2 must end in an exception, not in a
        // listing taken from the wrong worker.
        mkWaitFor(actions->loadDirectory(workspace(QStringLiteral("w2")), session(), QString(),
                                         QStringLiteral("root-w2"), false));
        ADD_FAILURE() << "another workspace's folder was listed";
    } catch (const MkCloudWorkspaceRuntimeException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("The cloud runtime is unavailable for this workspace."));
    }
    // Without a runtime for the active workspace there is no cached listing, and no request.
    model.setActiveCloudWorkspaceId(QStringLiteral("w2"));
    EXPECT_FALSE(mkWaitFor(actions->cachedDirectorySnapshot(QString())).has_value());
}

TEST_F(MkCloudFolderLoadingTest, AnIndexedFolderPathOpensByItsNamesIgnoringCaseAndSeparators)
{
    start();
    attach();
    struct Case
    {
        QString path;
        QStringList names;
    };
    // Backslashes count as separators, and leading, doubled and trailing ones are dropped. The
    // third case is typed in lower case but yields the stored names Notes and Daily. The empty
    // path is the root and adds no names.
    const QList<Case> cases {
        {QStringLiteral("Notes\\Daily"), {QStringLiteral("Notes"), QStringLiteral("Daily")}},
        {QStringLiteral("/Notes//Daily/"), {QStringLiteral("Notes"), QStringLiteral("Daily")}},
        {QStringLiteral("notes/daily"), {QStringLiteral("Notes"), QStringLiteral("Daily")}},
        {QString(), {}},
    };
    for (const Case &expected : cases) {
        SCOPED_TRACE(expected.path.toStdString());
        // Three cases end in the same folder, so without going home first a call that did nothing
        // would pass on the position left by the case before it.
        mkWaitFor(controller().goHome());
        mkWaitFor(actions->openIndexedDirectory(expected.path));
        QStringList names;
        // Location 0 is the workspace root, checked by its id below; the folder names start at 1.
        for (qsizetype i = 1; i < controller().locations().size(); ++i) {
            names.append(controller().locations()[i].name);
        }
        EXPECT_EQ(names, expected.names);
        EXPECT_EQ(controller().locations().first().itemId, QStringLiteral("root-w1"));
    }
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(filesPanelShown, static_cast<int>(cases.size()));
    EXPECT_EQ(model.activeRightPanelTab(), MkRightPanelTab::files);
    ASSERT_EQ(controller().locations().size(), 1);
    EXPECT_EQ(controllerPath(), QString());
}

TEST_F(MkCloudFolderLoadingTest, AnIndexedFolderPathThatIsInvalidOrGoneLeavesThePanelWhereItWas)
{
    MkFakeCloudRuntimeClient &fake = start();
    attach();
    // Starts below the root, so that staying put can be told from falling back to the root.
    mkWaitFor(actions->openIndexedDirectory(QStringLiteral("Notes")));
    ASSERT_EQ(controllerPath(), QStringLiteral("Notes"));

    // A parent segment is refused, not resolved to x.
    mkWaitFor(actions->openIndexedDirectory(QStringLiteral("Notes/../x")));
    EXPECT_EQ(messages.value(0), QStringLiteral("This WebDAV folder path is invalid."));

    // Missing from the cache and from the fresh listing, or a file by that name.
    const int refreshesBefore = fake.requestCount(QStringLiteral("refreshDirectory"));
    for (const QString &path : {QStringLiteral("Notes/Gone"), QStringLiteral("readme.md")}) {
        messages.clear();
        mkWaitFor(actions->openIndexedDirectory(path));
        EXPECT_EQ(messages, QStringList {QStringLiteral(
                                "This WebDAV folder is no longer available. Refresh the cloud index "
                                "and try again.")});
        EXPECT_EQ(controllerPath(), QStringLiteral("Notes"));
    }
    // One extra listing for each of the two paths: a miss in the cache is checked against the
    // provider once before the folder is reported as gone.
    EXPECT_EQ(fake.requestCount(QStringLiteral("refreshDirectory")), refreshesBefore + 2);
}

TEST_F(MkCloudFolderLoadingTest, AnIndexedFolderWithoutARunningWorkerReportsTheMissingCache)
{
    build();
    // Signed out here: activation starts no worker.
    activate(QStringLiteral("w1"), false);
    mkWaitFor(actions->openIndexedDirectory(QStringLiteral("Notes")));
    EXPECT_EQ(messages, QStringList {QStringLiteral("The WebDAV folder cache is not available yet.")});
    // Opening the folder only reports the missing cache; it does not start a worker by itself.
    EXPECT_TRUE(spawned.isEmpty());
}
