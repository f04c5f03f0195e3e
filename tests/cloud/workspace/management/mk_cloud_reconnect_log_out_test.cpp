/*
 * Takes the active cloud workspace w1 through reconnecting and logging out and checks what is left
 * in the credentials, the shared authorization state, the worker runtime and the messages. The
 * fixture replaces parts of the WebDAV module and the opening of the index with versions steered
 * by its fields, which are read at the time of the call. A test goes through start() or
 * startConnected(), which build the actions and seed the registry, sets the fields for its case
 * and then drives the actions or the folder panel. Counters such as signIns and restoreCount show
 * how far a flow got before it stopped.
 */
#include "mk_cloud_management_test_fixture.h"
#include "platform/mk_platform_exception.h"

#include "cloud/providers/webdav/webdav_api_service.h"
#include "cloud/runtime/mk_cloud_provider_request_coordinator.h"
#include "cloud/workspace/mk_cloud_folder_panel.h"
#include "workspace/panels/mk_folder_panel_header.h"

// Reconnecting and logging out of the active cloud workspace over the real mailbox, refresh
// lease and dialogs, with fake provider modules.

namespace {

class MkCloudReconnectLogOutTest : public CloudManagementTest
{
protected:
    void SetUp() override
    {
        CloudManagementTest::SetUp();
        // The earlier function is copied and called first, so this fixture changes just the
        // provider registry and the index opening. The nested lambdas below hold this and look at
        // the fields when they run, which lets a test change indexFailure after start().
        const auto base = customizeDependencies;
        customizeDependencies = [this, base](MkCloudWorkspaceActionsDependencies &dependencies) {
            base(dependencies);
            const auto baseRegistry = dependencies.providerRegistry;
            dependencies.providerRegistry = [this, baseRegistry] {
                const MkCloudProviderRegistry modules = baseRegistry();
                // Works on a copy of the module, so the base registry keeps its own. Three
                // functions are replaced, the rest of the WebDAV module stays as it was, and
                // Dropbox is passed on unchanged.
                MkCloudProviderModule webDav = modules.require(QStringLiteral("webdav"));
                webDav.isConfigured = [this] { return providerConfigured; };
                // Each sign-in hands out the same second set of tokens. A test can therefore tell
                // a fresh sign-in, which stores refresh-2, from a credential that was there
                // before, refresh-1.
                webDav.signIn = [this](std::optional<MkCloudWorkspaceConfig>)
                    -> QCoro::Task<std::optional<MkCloudProviderSession>> {
                    ++signIns;
                    co_return MkCloudProviderSession {QStringLiteral("access-2"), clock.now().addSeconds(3600),
                                                      QStringLiteral("refresh-2")};
                };
                webDav.verifyIdentity = [this](MkCloudWorkspaceConfig,
                                               MkCloudProviderSession) -> QCoro::Task<bool> {
                    ++identityChecks;
                    co_return identityMatches;
                };
                return MkCloudProviderRegistry({webDav, modules.require(QStringLiteral("dropbox"))});
            };
            dependencies.openWorkspaceIndex = [this](QString) -> QCoro::Task<std::shared_ptr<SearchIndex>> {
                ++indexOpenCount;
                if (indexFailure) {
                    std::rethrow_exception(indexFailure);
                }
                std::shared_ptr<SearchIndex> opened = index;
                co_return opened;
            };
        };
    }
    // The panel is a child of page and is given the raw actions pointer, so it goes before the
    // base fixture tears down. Were page destroyed first, it would delete the panel and
    // folderPanel would delete it a second time.
    void TearDown() override
    {
        folderPanel.reset();
        CloudManagementTest::TearDown();
    }

    // Seeds the registry with w1 as the active workspace but leaves activation to the caller.
    // Calling activate() with false afterwards gives a workspace without a stored credential, from
    // which a reconnect has to sign in.
    void start()
    {
        build();
        listEmptyFolders();
        seedRegistry(workspaces, QStringLiteral("w1"));
    }
    // w1 active, signed in here, its worker running with the session attached.
    void startConnected()
    {
        start();
        activate(QStringLiteral("w1"));
        // The attach is given the current activation generation, so it has to come after
        // activate(). The single spawned worker is the base from which the log-out test later
        // counts a second one.
        mkWaitFor(actions->attachConnectedWorkspace(actions->activationGeneration(), nullptr, session(),
                                                    workspace(QStringLiteral("w1"))));
        ASSERT_EQ(spawned.size(), 1);
    }
    // Runs a reconnect whose restore finds no credential and answers the confirmation.
    void reconnectThroughSignIn()
    {
        // The reconnect stops at the confirmation, so it is started, answered through "Continue"
        // and then awaited. An ASSERT in here leaves just this helper and not the calling test.
        QCoro::Task<void> reconnecting = actions->reconnectActiveWorkspace();
        QDialog *confirmation = shownDialog(QStringLiteral("cloudSignInConfirmation"));
        ASSERT_NE(confirmation, nullptr);
        EXPECT_EQ(confirmation->windowTitle(), QStringLiteral("Connect to WebDAV"));
        click(*confirmation, QStringLiteral("Continue"));
        mkWaitFor(std::move(reconnecting));
    }
    // The peer process takes the refresh lease under this id. The values have to match those of
    // w1's own configuration, or the peer would hold a different lease and the reconnect would not
    // have to wait.
    QString scopeOfW1() const
    {
        QVariantMap configuration;
        configuration.insert(QStringLiteral("workspaceId"), QStringLiteral("w1"));
        configuration.insert(QStringLiteral("accountId"), QStringLiteral("acct"));
        configuration.insert(QStringLiteral("serverUrl"),
                             QStringLiteral("https://dav.example/remote.php/dav/files/me/"));
        return MkCloudProviderRequestCoordinator::scopeId(configuration, QStringLiteral("webdav"));
    }
    // Counts in the mailbox file itself through a connection of its own, because the status
    // reports 0 pending after a log-out although the rows are still there. A result of -1 means
    // that the query gave no row, which keeps it apart from an empty table.
    qint64 pendingItemOperations()
    {
        MkSqliteDatabase database(mailboxOf(QStringLiteral("w1")));
        MkSqliteStatement count = database.prepare(QStringLiteral("SELECT COUNT(*) FROM cloud_item_operations;"));
        return count.step() ? count.columnInt64(0) : -1;
    }

    bool providerConfigured = true;
    bool identityMatches = true;
    int signIns = 0;
    int identityChecks = 0;
    std::exception_ptr indexFailure;
    std::unique_ptr<MkCloudFolderPanel> folderPanel;
};

TEST_F(MkCloudReconnectLogOutTest, AnUnconfiguredProviderShowsTheConfigurationHelp)
{
    providerConfigured = false;
    start();
    activate(QStringLiteral("w1"), false);
    QCoro::Task<void> reconnecting = actions->reconnectActiveWorkspace();
    QDialog *help = shownDialog(QStringLiteral("cloudConfigurationHelp"));
    ASSERT_NE(help, nullptr);
    help->reject();
    mkWaitFor(std::move(reconnecting));
    // Both counters at zero show that the configuration is checked before a stored credential is
    // tried and before a sign-in is offered.
    EXPECT_EQ(restoreCount, 0);
    EXPECT_EQ(signIns, 0);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MkCloudReconnectLogOutTest, ASignInOfAnotherAccountIsRefusedAndStoresNothing)
{
    identityMatches = false;
    start();
    activate(QStringLiteral("w1"), false);
    reconnectThroughSignIn();
    // The sign-in itself succeeds and the identity check turns it down. Because nothing may be
    // stored before that check, the credentials are still empty and no worker was spawned.
    EXPECT_EQ(signIns, 1);
    EXPECT_EQ(identityChecks, 1);
    EXPECT_EQ(messages,
              QStringList {QStringLiteral("This workspace belongs to someone. Sign in with that cloud account.")});
    EXPECT_TRUE(credentials.isEmpty());
    EXPECT_FALSE(actions->isWorkspaceAuthorized(QStringLiteral("w1")));
    EXPECT_TRUE(spawned.isEmpty());
    // The shared state may be missing altogether or hold another status; both are fine as long as
    // it does not say authorized.
    const std::optional<MkCloudRuntimeAuthorizationState> state = sharedState();
    EXPECT_TRUE(!state || state->status != MkCloudRuntimeAuthorizationStatus::authorized);
}

TEST_F(MkCloudReconnectLogOutTest, ASignInOfTheWorkspacesAccountIsStoredAndAttached)
{
    start();
    activate(QStringLiteral("w1"), false);
    reconnectThroughSignIn();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(credentials.value(QStringLiteral("webdav/w1")), QStringLiteral("refresh-2"));
    EXPECT_TRUE(actions->isWorkspaceAuthorized(QStringLiteral("w1")));
    ASSERT_TRUE(sharedState());
    EXPECT_EQ(sharedState()->status, MkCloudRuntimeAuthorizationStatus::authorized);
    ASSERT_EQ(spawned.size(), 1);
    ASSERT_EQ(lastRuntime().fake().attachedSessions().size(), 1);
    EXPECT_EQ(lastRuntime().fake().attachedSessions().first().value(QStringLiteral("accessToken")),
              QVariant(QStringLiteral("access-2")));
    ASSERT_TRUE(actions->activeSession());
    EXPECT_EQ(actions->activeSession()->accessToken, QStringLiteral("access-2"));
    EXPECT_FALSE(actions->hasSessionRestoreRetry());
}

TEST_F(MkCloudReconnectLogOutTest, AStoredCredentialReconnectsWithoutSigningIn)
{
    start();
    activate(QStringLiteral("w1"), false);
    credentials.insert(QStringLiteral("webdav/w1"), QStringLiteral("refresh-1"));
    mkWaitFor(actions->reconnectActiveWorkspace());
    // The stored credential is restored once and that is enough, so no confirmation opens and the
    // reconnect can be awaited directly.
    EXPECT_EQ(restoreCount, 1);
    EXPECT_EQ(signIns, 0);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(actions->isWorkspaceAuthorized(QStringLiteral("w1")));
    ASSERT_EQ(spawned.size(), 1);
    EXPECT_EQ(lastRuntime().fake().attachedSessions().size(), 1);
}

TEST_F(MkCloudReconnectLogOutTest, WhileAPeerHoldsTheRefreshLeaseTheWaitIsToldOnce)
{
    start();
    activate(QStringLiteral("w1"), false);
    credentials.insert(QStringLiteral("webdav/w1"), QStringLiteral("refresh-1"));
    // The peer needs the folder for its coordination database, so it is created first. The line
    // "held" must have arrived before the reconnect starts, otherwise the reconnect could take the
    // lease itself and there would be no wait to test.
    ASSERT_TRUE(QDir().mkpath(localRoot()));
    RemovalPeerProcess peer(root.path(), {QStringLiteral("refresh-lease"),
                                          localRoot() + QStringLiteral("/cloud-provider-coordination.sqlite"),
                                          scopeOfW1()});
    ASSERT_TRUE(peer.started);
    ASSERT_EQ(peer.firstLine, QStringLiteral("held"));
    // The reconnect gives up within 40 seconds of manual time while the peer keeps the lease. It
    // leaves one message however long it waited, and a status that is retrying. No restore was
    // tried, so the lease comes before the credential is used.
    driveWithTime(actions->reconnectActiveWorkspace(), std::chrono::milliseconds(250), std::chrono::seconds(40));
    EXPECT_TRUE(peer.leave());
    EXPECT_EQ(messages, QStringList {MkCloudWorkspaceActions::kWaitingForPeerReconnect});
    EXPECT_FALSE(actions->syncStatus().value().isConnected());
    EXPECT_TRUE(actions->syncStatus().value().isRetrying());
    EXPECT_EQ(restoreCount, 0);
    EXPECT_EQ(signIns, 0);
}

TEST_F(MkCloudReconnectLogOutTest, FailuresAfterTheIdentityCheckAreShown)
{
    struct Case
    {
        const char *name;
        std::exception_ptr failure;
        QString message;
    };
    // The two cases differ in whose text is shown: a WebDAV error brings its own message to the
    // user, while another failure is replaced by a general one and its text "index broke" stays
    // hidden.
    const QList<Case> cases {
        {"a WebDAV error", std::make_exception_ptr(WebDavApiException(QStringLiteral("The WebDAV server is busy."))),
         QStringLiteral("The WebDAV server is busy.")},
        {"any other failure", std::make_exception_ptr(MkStateException(QStringLiteral("index broke"))),
         QStringLiteral("Could not reconnect to the cloud workspace.")},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        start();
        activate(QStringLiteral("w1"), false);
        // Set after activation, so that the failure hits the index opening during the reconnect
        // and not an earlier step.
        indexFailure = entry.failure;
        reconnectThroughSignIn();
        EXPECT_EQ(identityChecks, 1);
        EXPECT_EQ(messages, QStringList {entry.message});
        // The next round builds new actions through start(), so the old ones are disposed of and
        // released first. The counter and messages are cleared because the checks expect exactly
        // one of each per round, and the credentials because a stored one could bypass the
        // sign-in.
        mkWaitFor(actions->dispose());
        actions.reset();
        messages.clear();
        identityChecks = 0;
        credentials.clear();
    }
}

TEST_F(MkCloudReconnectLogOutTest, LoggingOutOfAWorkspaceNotSignedInDoesNothing)
{
    start();
    activate(QStringLiteral("w1"), false);
    mkWaitFor(actions->logOutActiveWorkspace());
    EXPECT_EQ(documentCloses, 0);
    EXPECT_EQ(credentialDeletes, 0);
    EXPECT_TRUE(messages.isEmpty());
    // No shared state appears either, so a log-out without a sign-in does not leave a revoked
    // entry behind.
    EXPECT_FALSE(sharedState());
}

TEST_F(MkCloudReconnectLogOutTest, RefusingToCloseTheDocumentsKeepsTheSignIn)
{
    startConnected();
    closeDocuments = false;
    mkWaitFor(actions->logOutActiveWorkspace());
    // The documents are asked before the credential is deleted, so a refusal leaves nothing to
    // undo.
    EXPECT_EQ(documentCloses, 1);
    EXPECT_EQ(credentialDeletes, 0);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(actions->isWorkspaceAuthorized(QStringLiteral("w1")));
}

TEST_F(MkCloudReconnectLogOutTest, AFailingRevocationIsShownAndTheRuntimeKeepsRunning)
{
    startConnected();
    onCredentialDelete = [] { throw MkPlatformException(QStringLiteral("delete"), QStringLiteral("locked")); };
    mkWaitFor(actions->logOutActiveWorkspace());
    EXPECT_EQ(messages, QStringList {QStringLiteral("Could not clear the saved cloud authorization.")});
    EXPECT_EQ(documentCloses, 1);
    EXPECT_TRUE(actions->isWorkspaceAuthorized(QStringLiteral("w1")));
    // The deletion comes before the worker is stopped. When it throws, the first worker is still
    // open and remains the active runtime, and refresh-1 is still stored, so the workspace goes on
    // as signed in.
    EXPECT_EQ(ledgers.first()->closeCount, 0);
    EXPECT_EQ(actions->activeCloudRuntime(), &lastRuntime().client());
    EXPECT_EQ(credentials.value(QStringLiteral("webdav/w1")), QStringLiteral("refresh-1"));
}

TEST_F(MkCloudReconnectLogOutTest, LoggingOutShowsThePadlockAndSignInReconnects)
{
    startConnected();
    // Two queued operations are put into the mailbox to show that they outlast both the log-out
    // and the later sign-in.
    addPendingOperations(QStringLiteral("w1"), 2);
    folderPanel = std::make_unique<MkCloudFolderPanel>(page.get());
    MkCloudFolderPanel::Inputs inputs;
    inputs.workspace = workspace(QStringLiteral("w1"));
    inputs.actions = actions.get();
    folderPanel->setInputs(std::move(inputs));
    folderPanel->show();
    mkSettleEvents();
    ASSERT_TRUE(bool(folderPanel->header()->inputs().logOut));

    folderPanel->header()->runMoreOptionsChoice(MkFolderPanelHeader::kLogOut);
    // The menu choice gives the test no task to await, so the message serves as the sign that the
    // log-out has got through. The events are settled after it so that the panel has switched to
    // its reconnect view.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !messages.isEmpty(); }, 5000));
    mkSettleEvents();
    EXPECT_EQ(messages, QStringList {QStringLiteral("Logged out of WebDAV.")});
    EXPECT_EQ(documentCloses, 1);
    EXPECT_FALSE(credentials.contains(QStringLiteral("webdav/w1")));
    EXPECT_FALSE(actions->isWorkspaceAuthorized(QStringLiteral("w1")));
    EXPECT_EQ(ledgers.first()->closeCount, 1);
    EXPECT_EQ(actions->activeCloudRuntime(), nullptr);
    ASSERT_TRUE(sharedState());
    EXPECT_EQ(sharedState()->status, MkCloudRuntimeAuthorizationStatus::revoked);
    const QStringList events = mailboxEventTexts();
    // One event goes to the mailbox along with the revoked shared state.
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events.first().contains(QStringLiteral("\"kind\":\"authorizationRevoked\"")));
    EXPECT_EQ(pendingItemOperations(), 2);
    EXPECT_FALSE(actions->syncStatus().value().isConnected());
    EXPECT_EQ(actions->syncStatus().value().pendingCount(), 0);
    ASSERT_EQ(folderPanel->currentBody(), folderPanel->reconnectView());
    EXPECT_TRUE(folderPanel->reconnectView()->isSignedOut());
    EXPECT_EQ(folderPanel->reconnectView()->icon()->objectName(), QStringLiteral("lock"));
    EXPECT_EQ(folderPanel->reconnectView()->button()->text(), QStringLiteral("Sign in"));
    ASSERT_FALSE(folderPanel->reconnectView()->button()->isHidden());

    // "Sign in" needs an interactive sign-in now that the credential is gone.
    messages.clear();
    folderPanel->reconnectView()->button()->click();
    QDialog *confirmation = shownDialog(QStringLiteral("cloudSignInConfirmation"));
    ASSERT_NE(confirmation, nullptr);
    click(*confirmation, QStringLiteral("Continue"));
    // The order of the conditions matters: lastRuntime() is looked at once there are two workers.
    // Before that it would still be the first one, which already has an attached session and would
    // end the wait too early.
    ASSERT_TRUE(QTest::qWaitFor([this] { return actions->isWorkspaceAuthorized(QStringLiteral("w1"))
                                                  && spawned.size() == 2
                                                  && !lastRuntime().fake().attachedSessions().isEmpty(); },
                                5000));
    EXPECT_EQ(signIns, 1);
    EXPECT_EQ(credentials.value(QStringLiteral("webdav/w1")), QStringLiteral("refresh-2"));
    EXPECT_EQ(pendingItemOperations(), 2);
    EXPECT_TRUE(messages.isEmpty());
}

} // namespace
