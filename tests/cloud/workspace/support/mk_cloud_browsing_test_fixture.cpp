/*
 * Prepares cloud browsing tests in which opening a file is recorded instead of showing it. SetUp
 * installs hooks that read the test's own `tree` and `moreDependencies` when they run, so both can
 * be assigned after SetUp but must be set before start() needs them. start() yields the fake
 * worker, and attach() then connects the controller whose items controllerNames() reads.
 */
#include "mk_cloud_browsing_test_fixture.h"

void CloudBrowsingTest::SetUp()
{
    CloudActionsTest::SetUp();
    prepareRuntime = [this](MkFakeCloudRuntimeHandle &handle) {
        if (tree) {
            tree(handle.fake());
        }
    };
    customizeDependencies = [this](MkCloudWorkspaceActionsDependencies &dependencies) {
        dependencies.openCachedMarkdownFile = opener(opened);
        dependencies.openCachedMarkdownFileInNewTab = opener(openedInNewTab);
        dependencies.openCachedMarkdownFileInSplitView = opener(openedInSplitView);
        dependencies.showFilesPanel = [this] { ++filesPanelShown; };
        // Applied last, so a test can replace any of the openers set above.
        if (moreDependencies) {
            moreDependencies(dependencies);
        }
    };
}

std::function<QCoro::Task<void>(MkCloudCachedFile)> CloudBrowsingTest::opener(QList<MkCloudCachedFile> &into)
{
    return [this, &into](MkCloudCachedFile file) -> QCoro::Task<void> {
        // Recorded before the wait, so a held open is already visible in the list.
        into.append(file);
        // The local copy keeps the promise alive after releaseOpens has cleared the member.
        if (std::shared_ptr<QPromise<void>> gate = openGate) {
            const QFuture<void> released = gate->future();
            co_await released;
        }
    };
}

void CloudBrowsingTest::holdOpens()
{
    openGate = std::make_shared<QPromise<void>>();
    openGate->start();
}

void CloudBrowsingTest::releaseOpens()
{
    // The member is emptied before the promise finishes, so an open begun by a resumed waiter is
    // not tied to the old gate.
    if (std::shared_ptr<QPromise<void>> gate = std::exchange(openGate, nullptr)) {
        gate->finish();
    }
}

MkFakeCloudRuntimeClient &CloudBrowsingTest::start(const QString &workspaceId, bool authorized)
{
    // Later calls reuse the same actions, which lets one test start several workspaces.
    if (!actions) {
        build();
    }
    activate(workspaceId, true);
    EXPECT_NE(mkWaitFor(actions->ensureCloudRuntime(workspace(workspaceId))), nullptr);
    // Authorization is withdrawn only after the worker has started, giving a running worker
    // without a signed-in workspace.
    if (!authorized) {
        actions->setWorkspaceAuthorized(workspaceId, false);
    }
    return lastRuntime().fake();
}

void CloudBrowsingTest::attach(const QString &workspaceId)
{
    mkWaitFor(actions->controller().attachSession(session(), workspace(workspaceId)));
}

QStringList CloudBrowsingTest::controllerNames()
{
    QStringList names;
    for (const MkCloudProviderItem &item : controller().items()) {
        names.append(item.name);
    }
    return names;
}

MkCloudProviderItem CloudBrowsingTest::fileItem(const QString &id, const QString &name)
{
    MkCloudProviderItem item;
    item.id = id;
    item.name = name;
    return item;
}
