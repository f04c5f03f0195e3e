/*
 * Drives the registry entry points of the cloud workspace actions and compares what callers, the
 * view model and the store's load counter see. Each test calls build() first and then puts state
 * in place: a seeded registry, an abandoned removal or a raw file. Overlaps between coroutines are
 * arranged with promises that hold a load or a credential deletion until the test finishes them,
 * so the order of events does not depend on timing. Changes made by others come from a peer
 * process or from a hook that runs in the middle of a removal.
 */
#include "mk_cloud_removal_test_fixture.h"

// The registry in a window: one shared load, the observer's reports reconciled in order, the
// workspace open here kept, and unsupported versions passed to the caller.

namespace {

class MkCloudRegistryReconciliationTest : public CloudRemovalTest
{
protected:
    // Writes straight to the file the store resolves as active, past the store's own writing, so a
    // test can put a schema version there that the store would refuse.
    void writeRegistryFile(const QByteArray &text)
    {
        MkCloudWorkspaceStore reader(*configStore);
        writeFile(reader.resolveActiveFile(), text);
    }
};

TEST_F(MkCloudRegistryReconciliationTest, TwoCallsBeforeTheLoadEndsShareOneLoad)
{
    build();
    seedRegistry({notesWorkspace(QStringLiteral("w1"))}, QStringLiteral("w1"));
    // Seeding goes through this same store, so the counter is reset to leave the calls under test
    // as the ones counted.
    store->loads = 0;
    store->gate = std::make_shared<QPromise<void>>();
    store->gate->start();

    QCoro::Task<MkCloudWorkspaceRegistry> first = actions->ensureCloudWorkspaceRegistryLoaded();
    QCoro::Task<MkCloudWorkspaceRegistry> second = actions->ensureCloudWorkspaceRegistryLoaded();
    // The local pointer keeps the promise alive through finish(), while the store's own pointer is
    // already null, so a load starting from here on is not held.
    std::shared_ptr<QPromise<void>> gate = std::exchange(store->gate, nullptr);
    gate->finish();

    const MkCloudWorkspaceRegistry a = mkWaitFor(std::move(first));
    const MkCloudWorkspaceRegistry b = mkWaitFor(std::move(second));
    EXPECT_EQ(store->loads, 1);
    ASSERT_EQ(a.workspaces.size(), 1);
    EXPECT_EQ(a.workspaces.first().id(), QStringLiteral("w1"));
    EXPECT_EQ(b.workspaces, a.workspaces);
    // Loaded and observed: a later call reads nothing.
    mkWaitFor(actions->ensureCloudWorkspaceRegistryLoaded());
    EXPECT_EQ(store->loads, 1);
}

TEST_F(MkCloudRegistryReconciliationTest, AWorkspaceAPeerAddsReachesTheViewModelThroughTheObserver)
{
    build();
    seedRegistry({notesWorkspace(QStringLiteral("w1"))}, std::nullopt);
    mkWaitFor(actions->ensureCloudWorkspaceRegistryLoaded());

    RemovalPeerProcess peer(root.path(), {QStringLiteral("add"), QStringLiteral("1"), QStringLiteral("peer")});
    ASSERT_TRUE(peer.started);
    ASSERT_EQ(peer.firstLine, QStringLiteral("done"));
    // The peer's workspace is in the file by now, but no poll has run yet, so the model still
    // shows the old list.
    EXPECT_EQ(modelIds(), QStringList {QStringLiteral("w1")});
    // The periodic check notices the file changed.
    advance(MkCloudWorkspaceActions::kRegistryPollInterval);
    // The timer only starts the reload; the model changes when that asynchronous work ends, hence
    // the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return modelIds().size() == 2; }, 5000));
    EXPECT_EQ(modelIds(), (QStringList {QStringLiteral("w1"), QStringLiteral("peer-0")}));
}

TEST_F(MkCloudRegistryReconciliationTest, RegistriesReportedWhileARemovalIsFinishedAreReconciledInOrderAndOnlyTheNewestApplies)
{
    build();
    seedRegistry({notesWorkspace(QStringLiteral("w1")), notesWorkspace(QStringLiteral("w2"))}, std::nullopt);
    seedAbandonedRemoval(QStringLiteral("w1"));
    credentialDeleteGate = std::make_shared<QPromise<void>>();
    credentialDeleteGate->start();
    QList<QStringList> shown;
    QObject::connect(&model, &MkWorkspaceViewModel::changed, [&] { shown.append(modelIds()); });

    // This one still lists w1, whose removal is abandoned, so reconciling it has to finish that
    // removal first and stops at the held credential deletion.
    const MkCloudWorkspaceRegistry older {
        {notesWorkspace(QStringLiteral("w1")), notesWorkspace(QStringLiteral("w2")), notesWorkspace(QStringLiteral("w3"))},
        std::nullopt};
    const MkCloudWorkspaceRegistry newer {{notesWorkspace(QStringLiteral("w2")), notesWorkspace(QStringLiteral("w4"))},
                                          std::nullopt};
    QCoro::Task<void> first = actions->enqueueCloudWorkspaceRegistryReconciliation(older);
    // The counter rises before the deletion waits on its gate, so 1 means the first reconciliation
    // is now suspended inside it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return credentialDeletes == 1; }, 5000));
    QCoro::Task<void> second = actions->enqueueCloudWorkspaceRegistryReconciliation(newer);
    // Gives the second reconciliation time to overtake the first if nothing kept them in order.
    QTest::qWait(50);
    EXPECT_TRUE(shown.isEmpty());
    std::shared_ptr<QPromise<void>> gate = std::exchange(credentialDeleteGate, nullptr);
    gate->finish();
    mkWaitFor(std::move(first));
    mkWaitFor(std::move(second));

    // The first finished the removal before the second ran; only the second was shown.
    EXPECT_FALSE(rowOf(QStringLiteral("w1"))->leaseExpiresAt);
    // Had the older registry been applied as well, a list containing w3 would stand before this
    // one.
    EXPECT_EQ(shown, QList<QStringList> {(QStringList {QStringLiteral("w2"), QStringLiteral("w4")})});
}

TEST_F(MkCloudRegistryReconciliationTest, ARegistryWithoutTheWorkspaceActiveHereKeepsItListedFirstAndActive)
{
    build();
    model.setActiveCloudWorkspaceId(QStringLiteral("w2"));

    mkWaitFor(actions->enqueueCloudWorkspaceRegistryReconciliation(
        MkCloudWorkspaceRegistry {{notesWorkspace(QStringLiteral("w5")), notesWorkspace(QStringLiteral("w6"))},
                                  QStringLiteral("w5")}));

    // The reported registry names w5 as last active and omits w2, yet neither fact may displace
    // the workspace open in this window.
    EXPECT_EQ(modelIds(), (QStringList {QStringLiteral("w2"), QStringLiteral("w5"), QStringLiteral("w6")}));
    EXPECT_EQ(model.activeCloudWorkspaceId(), QStringLiteral("w2"));
}

TEST_F(MkCloudRegistryReconciliationTest, AnUnsupportedVersionReachesTheCaller)
{
    build();
    writeRegistryFile(R"({"schemaVersion": 99, "workspaces": []})");
    EXPECT_THROW(mkWaitFor(actions->ensureCloudWorkspaceRegistryLoaded()),
                 MkUnsupportedStorageFormatVersionException);
}

TEST_F(MkCloudRegistryReconciliationTest, AnUnsupportedVersionFoundWhenTheRecoveryReloadsReachesTheCaller)
{
    build();
    seedRegistry({notesWorkspace(QStringLiteral("w1")), notesWorkspace(QStringLiteral("w2"))}, std::nullopt);
    seedAbandonedRemoval(QStringLiteral("w1"));
    // Another program rewrites the file in a newer version while the removal is finished.
    onCredentialDelete = [this] { writeRegistryFile(R"({"schemaVersion": 99, "workspaces": []})"); };

    EXPECT_THROW(mkWaitFor(actions->ensureCloudWorkspaceRegistryLoaded()),
                 MkUnsupportedStorageFormatVersionException);
    // One deletion shows that the first read succeeded and the removal was under way, so the
    // exception came from a later read.
    EXPECT_EQ(credentialDeletes, 1);
}

} // namespace
