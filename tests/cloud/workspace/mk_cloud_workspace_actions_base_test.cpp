/*
 * Checks what the workspace actions report about themselves: display names, starting values,
 * authorized ids and the currently active runtime and session. Each test calls build() first and
 * then works on the resulting `actions`. Several tests change the model's active workspace id or
 * the manual clock and read again, because both decide what counts as active.
 */
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "support/mk_cloud_actions_test_fixture.h"

namespace {

class MkCloudWorkspaceActionsBaseTest : public CloudActionsTest
{
};

TEST_F(MkCloudWorkspaceActionsBaseTest, ProviderDisplayNameFallsBackToCloud)
{
    build();
    EXPECT_EQ(actions->providerDisplayName(QStringLiteral("webdav")), QStringLiteral("WebDAV"));
    EXPECT_EQ(actions->providerDisplayName(QStringLiteral("dropbox")), QStringLiteral("Dropbox"));
    EXPECT_EQ(actions->providerDisplayName(QStringLiteral("box")), QStringLiteral("Cloud"));
}

TEST_F(MkCloudWorkspaceActionsBaseTest, NotifiersStartEmptyAndDisconnected)
{
    build();
    // All values are read straight after build(), before an activation, so they are what a
    // listener sees first.
    EXPECT_EQ(actions->cloudStateRevision().value(), 0);
    const MkCloudSyncStatus status = actions->syncStatus().value();
    EXPECT_FALSE(status.isConnected());
    EXPECT_EQ(status.pendingCount(), 0);
    EXPECT_EQ(status.conflictCount(), 0);
    EXPECT_FALSE(status.isRetrying());
    EXPECT_FALSE(actions->activeDocumentSyncStatusNotifier().value().has_value());
    EXPECT_FALSE(actions->folderClipboard().value().has_value());
    EXPECT_TRUE(actions->authorizedWorkspaceIds().value().isEmpty());
    EXPECT_TRUE(actions->openingItems().value().isEmpty());
    EXPECT_EQ(actions->activeCloudRuntime(), nullptr);
    EXPECT_FALSE(actions->activeSession().has_value());
    EXPECT_EQ(actions->activeReviewEventStore(), nullptr);
    // Building the actions must not start a worker; starting one would leave an entry here.
    EXPECT_TRUE(spawnedSettings.isEmpty());
}

TEST_F(MkCloudWorkspaceActionsBaseTest, SettingAnAuthorizedIdAgainStillNotifies)
{
    build();
    int notified = 0;
    QObject::connect(&actions->authorizedWorkspaceIds(), &MkCloudNotifier::changed,
                     [&notified] { ++notified; });
    actions->setWorkspaceAuthorized(QStringLiteral("w1"), true);
    actions->setWorkspaceAuthorized(QStringLiteral("w1"), true);
    // Two equal calls give two signals, so a listener must not take a signal as proof that the set
    // changed.
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(actions->authorizedWorkspaceIds().value(), QSet<QString> {QStringLiteral("w1")});
    actions->setWorkspaceAuthorized(QStringLiteral("w2"), false);
    // Removing w2, which was not in the set, notifies too and takes the count from 2 to 3.
    EXPECT_EQ(notified, 3);
    actions->setWorkspaceAuthorized(QStringLiteral("w1"), false);
    EXPECT_FALSE(actions->isWorkspaceAuthorized(QStringLiteral("w1")));
}

TEST_F(MkCloudWorkspaceActionsBaseTest, RuntimeOfAWorkspaceLeftBehindIsNotActive)
{
    build();
    activate(QStringLiteral("w1"));
    MkCloudRuntimeClient *runtime = mkWaitFor(actions->ensureCloudRuntime(workspace(QStringLiteral("w1"))));
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(actions->activeCloudRuntime(), runtime);

    model.setActiveCloudWorkspaceId(QStringLiteral("w2"));
    EXPECT_EQ(actions->activeCloudRuntime(), nullptr);
    // Leaving the workspace hides its runtime but does not close it; the two are separate steps.
    EXPECT_EQ(ledgers.last()->closeCount, 0);
}

TEST_F(MkCloudWorkspaceActionsBaseTest, SessionStopsBeingActiveAtItsExpiry)
{
    build();
    activate(QStringLiteral("w1"));
    const MkCloudProviderSession attached = session();
    mkWaitFor(actions->attachConnectedWorkspace(actions->activationGeneration(), nullptr, attached,
                                                workspace(QStringLiteral("w1"))));
    ASSERT_TRUE(actions->activeSession().has_value());
    EXPECT_EQ(*actions->activeSession(), attached);

    // At 3,599 s the session still counts, and one more second, 3,600 s in all, ends it. Nothing
    // but the clock moves between the reads.
    clock.advanceMilliseconds(3599000);
    EXPECT_TRUE(actions->activeSession().has_value());
    clock.advanceMilliseconds(1000);
    EXPECT_FALSE(actions->activeSession().has_value());

    // Another workspace's view never sees it either.
    clock.setNow(clock.now().addSeconds(-3600));
    // The clock is back at its starting time, so an empty result now comes from the workspace
    // change and not from expiry.
    model.setActiveCloudWorkspaceId(QStringLiteral("w2"));
    EXPECT_FALSE(actions->activeSession().has_value());
}

TEST_F(MkCloudWorkspaceActionsBaseTest, EachActionsObjectHasItsOwnIdentity)
{
    build();
    MkCloudWorkspaceActions other;
    // Both objects live in one process and share its id, so the hash has to tell their event
    // sources and lease owners apart.
    EXPECT_NE(actions->identityHash(), other.identityHash());
    EXPECT_EQ(actions->authorizationEventSourceInstanceId(),
              QStringLiteral("authorization:%1:%2")
                  .arg(QCoreApplication::applicationPid())
                  .arg(actions->identityHash()));
    EXPECT_EQ(actions->refreshLeaseOwner(QStringLiteral("w1")),
              QStringLiteral("refresh:%1:%2:w1")
                  .arg(QCoreApplication::applicationPid())
                  .arg(actions->identityHash()));
}

} // namespace
