/*
 * Exercises how a cloud workspace becomes the active one: the activation run itself, the switch
 * around it that closes documents and stores the choice, and the renewal of a stored session. The
 * fixture puts a registry in memory, a config store on folders below its root, and counting
 * callbacks into the dependencies, which build() then uses. Tests that need overlapping work hold
 * a worker start or a renewal at a promise gate, change the model's active workspace or make a
 * second call, and finish the gate. Results are then read from the counters, the shared state, the
 * controller and the manual timers.
 */
#include "cloud/workspace/mk_cloud_workspace_controller.h"
#include "config/mk_app_config_store.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/mk_started_task.h"
#include "support/mk_cloud_actions_test_fixture.h"
#include "workspace/mk_workspace_side_panel.h"

#include <QFile>

namespace {

using Outcome = MkCloudWorkspaceActions::SessionRestoreOutcome;

// The registry as the actions change it, in memory; failing or recording rebuilds on demand.
class ActivationTestRegistryStore : public MkCloudWorkspaceStore
{
public:
    using MkCloudWorkspaceStore::MkCloudWorkspaceStore;

    QCoro::Task<void> update(Transform transform) override
    {
        // Counted before the failure check, so a failed attempt counts as well, and zero means
        // that no write was even tried.
        ++updates;
        if (failing) {
            // Thrown before the transform runs, so the registry keeps its old content. As this is
            // a coroutine, the exception reaches the code that awaits the task.
            throw MkFileSystemException(QStringLiteral("Could not write file"), QStringLiteral("registry"));
        }
        registry = transform(registry);
        co_return;
    }
    QCoro::Task<std::optional<QString>>
    rebuildUnsupportedVersion(MkUnsupportedStorageFormatVersionException error) override
    {
        // The format and the fixed answer let a test prove that the rebuild request came to this
        // store and not to the config store.
        rebuiltFormats.append(error.format());
        co_return QStringLiteral("registry-backup");
    }

    MkCloudWorkspaceRegistry registry;
    int updates = 0;
    // Read on each update, so a test may set it after build().
    bool failing = false;
    QList<MkStorageFormat> rebuiltFormats;
};

class MkCloudWorkspaceActivationTest : public CloudActionsTest
{
protected:
    void SetUp() override
    {
        CloudActionsTest::SetUp();
        // configStore already points at these two folders, since members are initialised before
        // SetUp runs; the folders themselves are made here.
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("config")));
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("program")));
        // The callbacks capture the fixture and read its fields when called. A test can therefore
        // change closeAnswer after build() and still affect the next switch.
        customizeDependencies = [this](MkCloudWorkspaceActionsDependencies &dependencies) {
            dependencies.appConfigStore = &configStore;
            dependencies.cloudWorkspaceStore = &registryStore;
            dependencies.closeAllDocumentsForWorkspaceSwitch = [this]() -> QCoro::Task<bool> {
                ++closeRequests;
                co_return closeAnswer;
            };
            dependencies.openActiveWorkspaceIndex = [this](bool syncOnOpen) -> QCoro::Task<void> {
                activeIndexOpens.append(syncOnOpen);
                co_return;
            };
            dependencies.showFilesPanel = [this] { ++filesPanelShown; };
            dependencies.showStorageFormatError =
                [this](MkUnsupportedStorageFormatVersionException error,
                       std::function<QCoro::Task<std::optional<QString>>()> rebuild) {
                    formatErrors.append(error.format());
                    // Kept instead of run, so that a test decides when the rebuild happens and can
                    // look at its result. A later report replaces it.
                    formatRebuild = std::move(rebuild);
                };
        };
    }

    // Hides the inherited activate that takes an id. The future is returned without waiting, which
    // lets a test start a second activation while the first still runs.
    QFuture<void> activate(const MkCloudWorkspaceConfig &config) { return actions->activateWorkspace(config); }
    static void wait(QFuture<void> future)
    {
        // mkWaitFor is given a task, so the future is wrapped in a coroutine. It goes in as a
        // parameter because parameters live in the coroutine's frame, while captures live in the
        // lambda object and could be gone before the coroutine ends.
        mkWaitFor([](QFuture<void> awaited) -> QCoro::Task<void> { co_await awaited; }(std::move(future)));
    }
    Outcome restore(const QString &id)
    {
        return mkWaitFor([](QFuture<Outcome> awaited) -> QCoro::Task<Outcome> {
            co_return co_await awaited;
        }(actions->restoreSession(workspace(id))));
    }
    QString configFile() const { return root.filePath(QStringLiteral("config/config.json")); }
    MkCloudWorkspaceConfig webDavWorkspace(const QString &id) const
    {
        return cloudActionsTestWorkspace(id, QStringLiteral("webdav"));
    }
    // Every workspace the folder controller showed, in order, without repeats.
    void recordShownWorkspaces()
    {
        QObject::connect(&actions->controller(), &MkCloudWorkspaceController::changed, [this] {
            const std::optional<MkCloudWorkspaceConfig> &shown = actions->controller().workspace();
            // One workspace can cause many change signals. Comparing with the last id alone turns
            // w1, w1 into w1 but keeps w1, w3, w1 whole, so a return to an earlier workspace would
            // show up.
            if (shown && (shownWorkspaces.isEmpty() || shownWorkspaces.last() != shown->id())) {
                shownWorkspaces.append(shown->id());
            }
        });
    }

    MkAppConfigStore configStore {MkAppConfigLocations::fixed(root.filePath(QStringLiteral("program")),
                                                              root.filePath(QStringLiteral("config")))};
    // Must stay declared after configStore, from which it is built, because members are
    // initialised in declaration order.
    ActivationTestRegistryStore registryStore {configStore};
    bool closeAnswer = true;
    int closeRequests = 0;
    QList<bool> activeIndexOpens;
    int filesPanelShown = 0;
    QList<MkStorageFormat> formatErrors;
    std::function<QCoro::Task<std::optional<QString>>()> formatRebuild;
    QStringList shownWorkspaces;
};

TEST_F(MkCloudWorkspaceActivationTest, TwoActivationsOfOneWorkspaceShareOneRunAndOneGeneration)
{
    credentials.insert(QStringLiteral("webdav/w1"), QStringLiteral("refresh-1"));
    build();
    listEmptyFolders();
    model.setActiveCloudWorkspaceId(QStringLiteral("w1"));
    // Holds the worker start open, so the second activation arrives while the first is still under
    // way.
    spawnGate = std::make_shared<QPromise<void>>();
    spawnGate->start();
    const qint64 before = actions->activationGeneration();

    const QFuture<void> first = activate(workspace(QStringLiteral("w1")));
    const QFuture<void> second = activate(workspace(QStringLiteral("w1")));
    // The second call joins the running activation: the generation rises by one, not by two.
    EXPECT_EQ(actions->activationGeneration(), before + 1);
    EXPECT_FALSE(first.isFinished());
    spawnGate->finish();
    wait(second);

    // Only the second future was awaited; the first being finished too shows that both stand for
    // the same run.
    EXPECT_TRUE(first.isFinished());
    EXPECT_EQ(indexOpenCount, 1);
    EXPECT_EQ(restoreCount, 1);
    EXPECT_EQ(spawned.size(), 1);
    EXPECT_EQ(actions->controller().status(), MkCloudWorkspaceStatus::ready);
}

TEST_F(MkCloudWorkspaceActivationTest, AnOvertakenQueuedActivationDoesNothing)
{
    workspaces.append(webDavWorkspace(QStringLiteral("w3")));
    model.setCloudWorkspaces(std::nullopt, workspaces);
    credentials.insert(QStringLiteral("webdav/w1"), QStringLiteral("refresh-1"));
    credentials.insert(QStringLiteral("dropbox/w2"), QStringLiteral("refresh-2"));
    credentials.insert(QStringLiteral("webdav/w3"), QStringLiteral("refresh-3"));
    build();
    recordShownWorkspaces();
    model.setActiveCloudWorkspaceId(QStringLiteral("w1"));
    spawnGate = std::make_shared<QPromise<void>>();
    spawnGate->start();
    const QFuture<void> running = activate(workspace(QStringLiteral("w1")));
    // The run reaches the worker start before activate returns, with no event processing in
    // between. The switches below therefore really happen during w1's start.
    ASSERT_EQ(spawnedSettings.size(), 1);

    // The window moves on to w2 and at once to w3 while w1's worker starts.
    model.setActiveCloudWorkspaceId(QStringLiteral("w2"));
    const QFuture<void> overtaken = activate(workspace(QStringLiteral("w2")));
    model.setActiveCloudWorkspaceId(QStringLiteral("w3"));
    const QFuture<void> latest = activate(workspace(QStringLiteral("w3")));
    spawnGate->finish();
    wait(latest);

    EXPECT_TRUE(overtaken.isFinished());
    // w2 is missing, so its queued run ended before it touched the folder controller. Its future
    // still finishes, and a caller waiting on it does not hang.
    EXPECT_EQ(shownWorkspaces, (QStringList {QStringLiteral("w1"), QStringLiteral("w3")}));
    EXPECT_EQ(actions->controller().workspace()->id(), QStringLiteral("w3"));
    // Two starts for three activations: w1's, which was already under way, and w3's.
    ASSERT_EQ(spawnedSettings.size(), 2);
    EXPECT_EQ(spawnedSettings.last().value(QStringLiteral("workspaceId")), QStringLiteral("w3"));
    // The first ledger belongs to w1's worker, which is closed once even though it finished
    // starting after the window had moved on.
    EXPECT_EQ(ledgers.first()->closeCount, 1);
    EXPECT_FALSE(actions->isWorkspaceAuthorized(QStringLiteral("w2")));
}

TEST_F(MkCloudWorkspaceActivationTest, AnUnknownProviderIsRefusedAtOnce)
{
    build();
    const qint64 before = actions->activationGeneration();

    const QFuture<void> refused = activate(cloudActionsTestWorkspace(QStringLiteral("x1"), QStringLiteral("ftp")));

    // Finished on return, so the refusal happens before anything is awaited.
    EXPECT_TRUE(refused.isFinished());
    EXPECT_EQ(messages, QStringList {QStringLiteral("This cloud workspace provider is not supported.")});
    // An unchanged generation means that the refused call does not overtake other work that
    // compares against it.
    EXPECT_EQ(actions->activationGeneration(), before);
}

TEST_F(MkCloudWorkspaceActivationTest, ARefusedDocumentCloseChangesNothing)
{
    build();
    closeAnswer = false;

    // Unlike activateWorkspace, this is the whole switch: it asks for the documents to be closed,
    // stores the choice and then activates.
    mkWaitFor(actions->activateCloudWorkspace(workspace(QStringLiteral("w1"))));

    EXPECT_EQ(closeRequests, 1);
    // The close question comes before every write, so a refusal leaves the registry, the config
    // file, the model and the generation as they were.
    EXPECT_EQ(registryStore.updates, 0);
    EXPECT_FALSE(model.activeCloudWorkspace());
    EXPECT_FALSE(QFile::exists(configFile()));
    EXPECT_EQ(actions->activationGeneration(), 0);
}

TEST_F(MkCloudWorkspaceActivationTest, AFailingRegistryUpdateKeepsTheWorkspaceShown)
{
    build();
    // Gives the switch something to lose: after the failure, w2 must still be the active
    // workspace.
    model.setActiveCloudWorkspaceId(QStringLiteral("w2"));
    registryStore.failing = true;

    mkWaitFor(actions->activateCloudWorkspace(workspace(QStringLiteral("w1"))));

    EXPECT_EQ(messages, QStringList {QStringLiteral("Could not save config")});
    EXPECT_EQ(model.activeCloudWorkspace()->id(), QStringLiteral("w2"));
    // A failed registry write also keeps the startup choice from being stored, so the two stores
    // cannot disagree about the workspace to start with.
    EXPECT_FALSE(QFile::exists(configFile()));
    EXPECT_EQ(filesPanelShown, 0);
}

TEST_F(MkCloudWorkspaceActivationTest, ASwitchStoresTheCloudStartAndShowsTheFilesTab)
{
    credentials.insert(QStringLiteral("webdav/w1"), QStringLiteral("refresh-1"));
    build();
    listEmptyFolders();
    // Starts on another tab, so that finding the files tab later proves that the switch selected
    // it.
    model.setActiveRightPanelTab(MkRightPanelTab::search);

    mkWaitFor(actions->activateCloudWorkspace(workspace(QStringLiteral("w1"))));

    EXPECT_EQ(registryStore.registry.lastActiveWorkspaceId, QStringLiteral("w1"));
    // Loaded back through the store, which checks the stored value and not just a copy held by the
    // actions.
    EXPECT_EQ(mkWaitFor(configStore.load()).startupWorkspaceKind(), MkStartupWorkspaceKind::cloud);
    EXPECT_EQ(model.activeCloudWorkspace()->id(), QStringLiteral("w1"));
    // The index is opened once, with syncOnOpen false.
    EXPECT_EQ(activeIndexOpens, QList<bool> {false});
    EXPECT_EQ(model.activeRightPanelTab(), MkRightPanelTab::files);
    EXPECT_EQ(filesPanelShown, 1);
    EXPECT_EQ(actions->controller().status(), MkCloudWorkspaceStatus::ready);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

TEST_F(MkCloudWorkspaceActivationTest, AnUnsupportedConfigurationVersionOpensTheStorageFormatScreen)
{
    // 999 is a schema version that the config store refuses, so the switch fails at the config and
    // not at the registry.
    ASSERT_TRUE(mkWriteTestFile(configFile(), R"({"schemaVersion": 999})"));
    build();

    mkWaitFor(actions->activateCloudWorkspace(workspace(QStringLiteral("w1"))));

    ASSERT_EQ(formatErrors, QList<MkStorageFormat> {MkStorageFormat::appConfig});
    // The format error has its own screen; a message as well would report the same problem twice.
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    // The switch goes on.
    EXPECT_EQ(model.activeCloudWorkspace()->id(), QStringLiteral("w1"));
    // The rebuild answers with the path of a backup, so the refused file's content is set aside,
    // and afterwards loading works again.
    const std::optional<QString> backup = mkWaitFor(formatRebuild());
    ASSERT_TRUE(backup);
    EXPECT_TRUE(QFile::exists(*backup));
    EXPECT_NO_THROW(mkWaitFor(configStore.load()));
    // Each format has its own store: rebuilding the app config must leave the registry alone.
    EXPECT_TRUE(registryStore.rebuiltFormats.isEmpty());
}

TEST_F(MkCloudWorkspaceActivationTest, TheRebuildOfAnUnsupportedVersionGoesToTheStoreOfItsFormat)
{
    build();
    actions->reportUnsupportedStorageVersion(
        MkUnsupportedStorageFormatVersionException(MkStorageFormat::cloudWorkspaceRegistry, 9));
    ASSERT_EQ(formatErrors.size(), 1);
    // The function handed to the screen picks the store by the format in the error, here the
    // registry store with its fixed answer.
    EXPECT_EQ(mkWaitFor(formatRebuild()), QStringLiteral("registry-backup"));
    EXPECT_EQ(registryStore.rebuiltFormats, QList<MkStorageFormat> {MkStorageFormat::cloudWorkspaceRegistry});

    actions->reportUnsupportedStorageVersion(
        MkUnsupportedStorageFormatVersionException(MkStorageFormat::searchIndex, 9));
    ASSERT_EQ(formatErrors.size(), 2);
    // The search index has no store to rebuild it here. The report itself still goes through, and
    // the exception comes when the rebuild is run.
    EXPECT_THROW(mkWaitFor(formatRebuild()), MkArgumentException);
}

// Session restore --------------------------------------------------------------------------

TEST_F(MkCloudWorkspaceActivationTest, AStoredCredentialIsRenewedAfterTheWorkerStarted)
{
    credentials.insert(QStringLiteral("webdav/w1"), QStringLiteral("refresh-1"));
    build();
    model.setActiveCloudWorkspaceId(QStringLiteral("w1"));

    EXPECT_EQ(restore(QStringLiteral("w1")), Outcome::restored);

    // The worker comes first and the renewal second, so there is a running worker to attach the
    // new session to.
    EXPECT_EQ(trail, (QStringList {QStringLiteral("spawn"), QStringLiteral("restore")}));
    ASSERT_EQ(lastRuntime().fake().attachedSessions().size(), 1);
    EXPECT_EQ(lastRuntime().fake().attachedSessions().first().value(QStringLiteral("accessToken")),
              QStringLiteral("restored"));
    EXPECT_EQ(actions->activeSession()->accessToken, QStringLiteral("restored"));
    EXPECT_TRUE(actions->isWorkspaceAuthorized(QStringLiteral("w1")));
    EXPECT_FALSE(actions->hasSessionRestoreRetry());
    // A successful restore leaves no timer behind, neither for a retry nor for anything else on
    // this timer source.
    EXPECT_EQ(timers.activeTimerCount(), 0);
    EXPECT_EQ(sharedState()->status, MkCloudRuntimeAuthorizationStatus::authorized);
}

TEST_F(MkCloudWorkspaceActivationTest, ARenewalThatProvesTheCredentialRevokedDiscardsIt)
{
    credentials.insert(QStringLiteral("webdav/w1"), QStringLiteral("refresh-1"));
    restoreFailure = QStringLiteral("invalid_grant");
    // Marks the failure as proof that the credential is dead. The retry test below sets a failure
    // text without this flag and keeps its credential.
    restoreFailureRevokes = true;
    build();
    model.setActiveCloudWorkspaceId(QStringLiteral("w1"));

    EXPECT_EQ(restore(QStringLiteral("w1")), Outcome::invalidCredential);

    EXPECT_FALSE(credentials.contains(QStringLiteral("webdav/w1")));
    // The shared state carries the revocation beyond this object, while the local authorization,
    // the worker and the folder view are ended here.
    EXPECT_EQ(sharedState()->status, MkCloudRuntimeAuthorizationStatus::revoked);
    EXPECT_FALSE(actions->isWorkspaceAuthorized(QStringLiteral("w1")));
    EXPECT_EQ(ledgers.first()->closeCount, 1);
    EXPECT_FALSE(actions->activeCloudRuntime());
    EXPECT_EQ(actions->controller().status(), MkCloudWorkspaceStatus::disconnected);
    // Trying again could not help once the credential is gone, so no retry is planned.
    EXPECT_FALSE(actions->hasSessionRestoreRetry());
}

TEST_F(MkCloudWorkspaceActivationTest, AnyOtherRenewalFailureRetriesAfterFiveFifteenThirtyAndSixtySeconds)
{
    credentials.insert(QStringLiteral("webdav/w1"), QStringLiteral("refresh-1"));
    restoreFailure = QStringLiteral("server unreachable");
    build();
    model.setActiveCloudWorkspaceId(QStringLiteral("w1"));

    EXPECT_EQ(restore(QStringLiteral("w1")), Outcome::temporarilyUnavailable);

    // A passing failure says nothing against the credential: it stays stored and the workspace
    // stays authorized, and just the connection is shown as lost and retrying.
    EXPECT_TRUE(actions->isWorkspaceAuthorized(QStringLiteral("w1")));
    EXPECT_TRUE(credentials.contains(QStringLiteral("webdav/w1")));
    EXPECT_FALSE(actions->syncStatus().value().isConnected());
    EXPECT_TRUE(actions->syncStatus().value().isRetrying());
    ASSERT_TRUE(actions->hasSessionRestoreRetry());
    // The waits grow to 60 seconds and stay there, which the repeated last value checks. Each wait
    // counts from the attempt before it.
    for (const int seconds : {5, 15, 30, 60, 60}) {
        SCOPED_TRACE(seconds);
        const int before = restoreCount;
        // Stops one millisecond short: for the 5-second step the timers move 4,999 ms without a
        // new attempt, and the last millisecond sets it off.
        timers.advance(std::chrono::seconds(seconds) - std::chrono::milliseconds(1));
        // Lets the work queued by the timers run before counting; otherwise a wrongly early
        // attempt could go unnoticed.
        mkSettleEvents();
        EXPECT_EQ(restoreCount, before);
        timers.advance(std::chrono::milliseconds(1));
        mkSettleEvents();
        EXPECT_EQ(restoreCount, before + 1);
        EXPECT_TRUE(actions->hasSessionRestoreRetry());
    }
    // The first attempt and five retries make six renewals, all with the one worker.
    EXPECT_EQ(spawned.size(), 1);
}

TEST_F(MkCloudWorkspaceActivationTest, RestoresThatEndWithoutACredential)
{
    struct Case
    {
        const char *name;
        // No value means that no shared state is recorded before the restore.
        std::optional<MkCloudRuntimeAuthorizationStatus> state;
        // No value means no entry at all, which differs from an entry holding an empty credential;
        // the empty entry is left in place.
        std::optional<QString> credential;
        bool credentialKept;
        std::optional<MkCloudRuntimeAuthorizationStatus> stateAfter;
        bool revocationAnnounced;
    };
    using Status = MkCloudRuntimeAuthorizationStatus;
    // The rows differ in what the restore cleans up. With "revoking" it removes the credential and
    // moves the state to revoked without an event; with "revoked" it leaves the credential alone;
    // with "authorizing" and no credential it moves to revoked and adds one event.
    const QList<Case> cases = {
        // Another window's sign-out did not finish: finished here, without the provider.
        {"revoking", Status::revoking, QStringLiteral("refresh-1"), false, Status::revoked, false},
        {"revoked", Status::revoked, QStringLiteral("refresh-1"), true, Status::revoked, false},
        {"an empty credential", Status::authorized, QString(), true, Status::authorized, false},
        {"no credential", std::nullopt, std::nullopt, false, std::nullopt, false},
        // A sign-in that never stored its credential.
        {"authorizing without credential", Status::authorizing, std::nullopt, false, Status::revoked, true},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // The test framework tears down once per test, so each case does it by hand to get fresh
        // actions. It runs before the first build() too, and again after the last case, so it has
        // to bear both.
        TearDown();
        credentials.clear();
        restoreCount = 0;
        // Clears what earlier cases left on disk. The "no credential" case expects no shared
        // state, yet the case before it leaves an authorized one.
        ASSERT_TRUE(QDir(localRoot()).removeRecursively());
        if (test.credential) {
            credentials.insert(QStringLiteral("webdav/w1"), *test.credential);
        }
        build();
        model.setActiveCloudWorkspaceId(QStringLiteral("w1"));
        if (test.state) {
            mkWaitFor(actions->recordSharedAuthorizationState(workspace(QStringLiteral("w1")), *test.state));
        }
        // Set beforehand, so that the false expected below proves that the restore took the
        // authorization away.
        actions->setWorkspaceAuthorized(QStringLiteral("w1"), true);
        // Counted after the state was recorded, so just the events added by the restore are
        // compared.
        const int eventsBefore = test.state ? int(mailboxEventTexts().size()) : 0;

        EXPECT_EQ(restore(QStringLiteral("w1")), Outcome::noCredential);

        // Without a usable credential neither the provider is asked nor a worker started, and no
        // retry is planned.
        EXPECT_EQ(restoreCount, 0);
        EXPECT_EQ(credentials.contains(QStringLiteral("webdav/w1")), test.credentialKept);
        const std::optional<MkCloudRuntimeAuthorizationState> after = sharedState();
        EXPECT_EQ(after ? std::optional<Status>(after->status) : std::nullopt, test.stateAfter);
        EXPECT_EQ(int(mailboxEventTexts().size()) - eventsBefore, test.revocationAnnounced ? 1 : 0);
        EXPECT_FALSE(actions->isWorkspaceAuthorized(QStringLiteral("w1")));
        EXPECT_TRUE(spawned.isEmpty());
        EXPECT_FALSE(actions->hasSessionRestoreRetry());
        EXPECT_FALSE(actions->syncStatus().value().isRetrying());
    }
}

TEST_F(MkCloudWorkspaceActivationTest, ARestoreAskedForDuringAnotherGetsItsOutcome)
{
    credentials.insert(QStringLiteral("webdav/w1"), QStringLiteral("refresh-1"));
    restoreGate = std::make_shared<QPromise<void>>();
    restoreGate->start();
    build();
    model.setActiveCloudWorkspaceId(QStringLiteral("w1"));

    const QFuture<Outcome> first = actions->restoreSession(workspace(QStringLiteral("w1")));
    // Lets the first restore get as far as the gate, so the second call meets one that is under
    // way.
    mkSettleEvents();
    const QFuture<Outcome> second = actions->restoreSession(workspace(QStringLiteral("w1")));
    restoreGate->finish();

    EXPECT_EQ(mkWaitFor([](QFuture<Outcome> awaited) -> QCoro::Task<Outcome> {
                  co_return co_await awaited;
              }(second)),
              Outcome::restored);
    // result() would block on an unfinished future, so this relies on the first restore having
    // ended by the time the second has its answer.
    EXPECT_EQ(first.result(), Outcome::restored);
    EXPECT_EQ(restoreCount, 1);
    EXPECT_EQ(lastRuntime().fake().attachedSessions().size(), 1);
}

TEST_F(MkCloudWorkspaceActivationTest, ASwitchDuringARestoreEndsItWithoutARetry)
{
    credentials.insert(QStringLiteral("webdav/w1"), QStringLiteral("refresh-1"));
    restoreGate = std::make_shared<QPromise<void>>();
    restoreGate->start();
    build();
    model.setActiveCloudWorkspaceId(QStringLiteral("w1"));
    const QFuture<Outcome> running = actions->restoreSession(workspace(QStringLiteral("w1")));
    mkSettleEvents();
    // Makes sure the renewal has begun; otherwise the switch would be tested before the restore
    // and not during it.
    ASSERT_EQ(restoreCount, 1);

    model.setActiveCloudWorkspaceId(QStringLiteral("w2"));
    restoreGate->finish();

    EXPECT_EQ(mkWaitFor([](QFuture<Outcome> awaited) -> QCoro::Task<Outcome> {
                  co_return co_await awaited;
              }(running)),
              Outcome::temporarilyUnavailable);
    // The outcome is the same as for an unreachable server, but no retry follows, since the window
    // has left the workspace.
    EXPECT_FALSE(actions->hasSessionRestoreRetry());
    EXPECT_EQ(timers.activeTimerCount(), 0);
    // The renewal itself succeeded after the gate opened, yet its session is dropped instead of
    // being attached to the worker of a workspace left behind.
    EXPECT_TRUE(lastRuntime().fake().attachedSessions().isEmpty());
    EXPECT_FALSE(actions->activeSession());
}

} // namespace
