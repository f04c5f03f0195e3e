/*
 * Runs whole registrations against a real config store, registry file and SQLite mailbox, while
 * page callbacks and provider modules are replaced by ones that append to a shared list of steps.
 * Tests compare that list with the exact order: documents close, the registry is stored, indexes
 * open, the runtime attaches and the files panel appears, with the credential written early or
 * late depending on the provider. A step also notes what already holds when it runs, such as a
 * live claim. Afterwards the mailbox is opened again and the registry reloaded to see what was
 * left behind.
 */
#include "cloud/mk_cloud_workspace_store.h"
#include "config/mk_app_config_locations.h"
#include "config/mk_app_config_store.h"
#include "cloud/workspace/support/mk_cloud_actions_test_fixture.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// Registering a new cloud workspace over the real mailbox and registry file, with every step
// that a page callback or module sees recorded in order.

namespace {

class MkCloudWorkspaceRegistrationTest;

// The registry file store, noting each update and whether the registration claim was live then.
class RegistrationRecordingStore : public MkCloudWorkspaceStore
{
public:
    RegistrationRecordingStore(const MkAppConfigStore &configStore, std::function<void()> onUpdate)
        : MkCloudWorkspaceStore(configStore), m_onUpdate(std::move(onUpdate))
    {
    }

    QCoro::Task<void> update(Transform transform) override
    {
        // Called before the write, so the step describes the state just before the registry
        // changes and is noted even if the write fails.
        m_onUpdate();
        co_await MkCloudWorkspaceStore::update(std::move(transform));
    }

private:
    std::function<void()> m_onUpdate;
};

class MkCloudWorkspaceRegistrationTest : public CloudActionsTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because its folder is used for the config paths below. The
        // hooks that follow are all assigned before build() runs at the end.
        CloudActionsTest::SetUp();
        configStore = std::make_unique<MkAppConfigStore>(MkAppConfigLocations::fixed(
            root.filePath(QStringLiteral("program")), root.filePath(QStringLiteral("config"))));
        store = std::make_unique<RegistrationRecordingStore>(*configStore, [this] {
            steps.append(claimIsLive() ? QStringLiteral("store, claimed") : QStringLiteral("store"));
        });
        customizeDependencies = [this](MkCloudWorkspaceActionsDependencies &dependencies) {
            dependencies.appConfigStore = configStore.get();
            dependencies.cloudWorkspaceStore = store.get();
            // Only these two providers are known; a workspace of another provider can be stored
            // but not signed in.
            dependencies.providerRegistry = [this] {
                return MkCloudProviderRegistry(
                    {fakeModule(QStringLiteral("webdav"), QStringLiteral("WebDAV"),
                                {{QStringLiteral("accountId"), QStringLiteral("acct")}}, 600),
                     fakeModule(QStringLiteral("onedrive"), QStringLiteral("OneDrive"),
                                {{QStringLiteral("clientId"), QStringLiteral("app")}}, 60)});
            };
            dependencies.closeAllDocumentsForWorkspaceSwitch = [this]() -> QCoro::Task<bool> {
                steps.append(QStringLiteral("close documents"));
                // Read when the callback runs, so a test can still change it after SetUp().
                co_return closeAccepted;
            };
            dependencies.openActiveWorkspaceIndex = [this](bool syncOnOpen) -> QCoro::Task<void> {
                // Shows whether the model had already switched to the new workspace when the local
                // index was opened. With no active workspace the comparison is false.
                const bool shown = model.activeCloudWorkspaceId() == added.id();
                steps.append(QStringLiteral("local index") + (syncOnOpen ? QStringLiteral(", sync") : QString())
                             + (shown ? QStringLiteral(", cloud shown") : QString()));
                co_return;
            };
            dependencies.openWorkspaceIndex = [this](QString id) -> QCoro::Task<std::shared_ptr<SearchIndex>> {
                // Noted before the gate, so a test can see that registration has got this far
                // while it is held.
                steps.append(QStringLiteral("workspace index ") + id);
                if (indexGate) {
                    const QFuture<void> released = indexGate->future();
                    co_await released;
                }
                std::shared_ptr<SearchIndex> opened = index;
                co_return opened;
            };
            dependencies.showFilesPanel = [this] {
                // The tab is read at the moment of the call, so the step text proves that the
                // files tab was chosen before the panel was shown.
                steps.append(model.activeRightPanelTab() == MkRightPanelTab::files
                                 ? QStringLiteral("files panel, files tab")
                                 : QStringLiteral("files panel"));
            };
        };
        onCredentialWrite = [this] {
            // Reads the config file to tell whether the start kind had been saved before the
            // credential was written.
            steps.append(startupKindOnDisk() == QLatin1String("cloud") ? QStringLiteral("credential, start cloud")
                                                                       : QStringLiteral("credential"));
        };
        prepareRuntime = [this](MkFakeCloudRuntimeHandle &) { steps.append(QStringLiteral("attach")); };
        build();
    }

    // Has to match the path that registration itself uses: the SHA-256 of the UTF-8 id, as 64 hex
    // digits, names the folder. With any other path, probe() would look at an unrelated database
    // and find no claims.
    QString database(const QString &workspaceId) const
    {
        const QString hash = QString::fromLatin1(
            QCryptographicHash::hash(workspaceId.toUtf8(), QCryptographicHash::Sha256).toHex());
        return localRoot() + QStringLiteral("/cloud_runtime/") + hash + QStringLiteral("/operations.sqlite");
    }
    // Opens a second connection to the workspace's mailbox, as another window would. The folder is
    // created first, so this also works before any registration has run.
    std::unique_ptr<MkCloudRuntimeMailbox> probe(const QString &workspaceId) const
    {
        QDir().mkpath(QFileInfo(database(workspaceId)).absolutePath());
        return MkCloudRuntimeMailbox::open(QStringLiteral("probe"), database(workspaceId), clock);
    }
    // Rebuilds the client id under which the registration holds its claim. For process 4242 and
    // identity hash 7 it is "client:4242:registration:7".
    QString claimId() const
    {
        return QStringLiteral("client:") + QString::number(QCoreApplication::applicationPid())
            + QStringLiteral(":registration:") + QString::number(actions->identityHash());
    }
    bool claimIsLive() const
    {
        // Returns before probe() when there is no database, so that merely asking leaves no folder
        // behind.
        if (!QFile::exists(database(added.id()))) {
            return false;
        }
        std::unique_ptr<MkCloudRuntimeMailbox> mailbox = probe(added.id());
        const bool live = mailbox->liveClientIds().contains(claimId());
        // This runs in the middle of a registration, from the store's callback, so the extra
        // connection is closed again before the registration goes on.
        mailbox->close();
        return live;
    }
    // Reads the file itself and not the store, so it reports what has been saved. It falls back to
    // the user config file, and a file that is missing or unreadable gives an empty string.
    QString startupKindOnDisk() const
    {
        QFile file(configStore->appConfigFile());
        if (!file.exists()) {
            file.setFileName(configStore->userConfigFile());
        }
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("startupWorkspaceKind")).toString();
    }
    MkCloudWorkspaceRegistry storedRegistry() { return mkWaitFor(store->load()); }

    // Must stay above store, which is built over it and has to be destroyed first.
    std::unique_ptr<MkAppConfigStore> configStore;
    std::unique_ptr<RegistrationRecordingStore> store;
    QStringList steps;
    bool closeAccepted = true;
    // Null lets the workspace index open at once; a started promise holds registration there until
    // it is finished.
    std::shared_ptr<QPromise<void>> indexGate;
    // Tests may replace this before they register; the callbacks read it through the fixture and
    // so see the new value.
    MkCloudWorkspaceConfig added {QStringLiteral("webdav-1a2b3c4d"), QStringLiteral("webdav"), QStringLiteral("Vault"),
                                  QStringLiteral("u"), QStringLiteral("acct"),
                                  QStringLiteral("http://127.0.0.1/dav/Vault/"), QStringLiteral("dav / Vault")};
};

// The claim is live before the registry is written and gone at the end, so the write is covered by
// it. The credential follows the registry and the saved start kind, and comes before either index.
TEST_F(MkCloudWorkspaceRegistrationTest, TheStepsRunInOrderAndTheClaimIsReleased)
{
    mkWaitFor(actions->registerProviderWorkspace(added, session()));

    const QString workspaceIndex = QStringLiteral("workspace index ") + added.id();
    EXPECT_EQ(steps, (QStringList {QStringLiteral("close documents"), QStringLiteral("store, claimed"),
                                   QStringLiteral("credential, start cloud"),
                                   QStringLiteral("local index, cloud shown"), workspaceIndex,
                                   QStringLiteral("attach"), QStringLiteral("files panel, files tab")}));
    const MkCloudWorkspaceRegistry registry = storedRegistry();
    ASSERT_EQ(registry.workspaces.size(), 1);
    EXPECT_EQ(registry.workspaces.first(), added);
    EXPECT_EQ(registry.lastActiveWorkspaceId, added.id());
    EXPECT_EQ(model.activeCloudWorkspaceId(), added.id());
    EXPECT_EQ(model.cloudWorkspaces(), QList<MkCloudWorkspaceConfig> {added});
    // The credential is stored under the provider id and the workspace id, joined by a slash.
    EXPECT_EQ(credentials.value(QStringLiteral("webdav/") + added.id()), QStringLiteral("refresh-1"));
    EXPECT_TRUE(actions->isWorkspaceAuthorized(added.id()));
    EXPECT_FALSE(claimIsLive());
    // The timer that renews the claim has to stop along with it.
    EXPECT_EQ(timers.activeTimerCount(), 0);
    EXPECT_TRUE(messages.isEmpty());
}

// Here the credential is written after both indexes are open, whereas the WebDAV workspace writes
// it before them.
TEST_F(MkCloudWorkspaceRegistrationTest, OneDriveHandsOverItsSignInAfterBothIndexes)
{
    added = MkCloudWorkspaceConfig(MkCloudWorkspaceActions::workspaceId(QStringLiteral("d1"), QStringLiteral("r1")),
                                   QStringLiteral("onedrive"), QStringLiteral("Notes"), QStringLiteral("ann"),
                                   QStringLiteral("d1"), QStringLiteral("r1"), QStringLiteral("OneDrive / Notes"));
    mkWaitFor(actions->registerOneDriveWorkspace(added, session()));

    EXPECT_EQ(steps, (QStringList {QStringLiteral("close documents"), QStringLiteral("store, claimed"),
                                   QStringLiteral("local index, cloud shown"),
                                   QStringLiteral("workspace index ") + added.id(),
                                   QStringLiteral("credential, start cloud"), QStringLiteral("attach"),
                                   QStringLiteral("files panel, files tab")}));
    EXPECT_FALSE(claimIsLive());
}

TEST_F(MkCloudWorkspaceRegistrationTest, KeptDocumentsEndItBeforeAnythingIsClaimed)
{
    closeAccepted = false;
    mkWaitFor(actions->registerProviderWorkspace(added, session()));

    EXPECT_EQ(steps, QStringList {QStringLiteral("close documents")});
    // No database file exists, so the mailbox was not even opened.
    EXPECT_FALSE(QFile::exists(database(added.id())));
    EXPECT_TRUE(storedRegistry().workspaces.isEmpty());
    EXPECT_TRUE(credentials.isEmpty());
}

TEST_F(MkCloudWorkspaceRegistrationTest, AnotherWindowsLiveRemovalRefusesAndLeavesTheRegistryAlone)
{
    std::unique_ptr<MkCloudRuntimeMailbox> other = probe(added.id());
    // Another client takes the removal under its own id and token.
    ASSERT_EQ(other->beginWorkspaceRemoval(QStringLiteral("999999"), QStringLiteral("workspace-removal:999999:1")).status,
              MkCloudWorkspaceRemovalClaimStatus::acquired);
    // Closing the connection does not give up the removal, so the registration below still meets
    // it.
    other->close();

    mkWaitFor(actions->registerProviderWorkspace(added, session()));

    EXPECT_EQ(messages, QStringList {MkCloudWorkspaceActions::kRegistrationBlockedByRemoval});
    EXPECT_EQ(messages.first(),
              QStringLiteral("Wait for the other Mnemark window to finish removing this cloud workspace, then try "
                             "adding it again."));
    // The refusal comes after the documents are closed but before the registry, the credential or
    // the model is touched.
    EXPECT_EQ(steps, QStringList {QStringLiteral("close documents")});
    EXPECT_TRUE(storedRegistry().workspaces.isEmpty());
    EXPECT_TRUE(credentials.isEmpty());
    EXPECT_FALSE(model.activeCloudWorkspaceId().has_value());
    std::unique_ptr<MkCloudRuntimeMailbox> after = probe(added.id());
    // The other window's removal still stands, while the refused registration has left no client
    // entry of its own.
    EXPECT_TRUE(after->workspaceState().has_value());
    EXPECT_FALSE(after->liveClientIds().contains(claimId()));
}

TEST_F(MkCloudWorkspaceRegistrationTest, AFinishedRemovalDoesNotBlockAndIsDeleted)
{
    std::unique_ptr<MkCloudRuntimeMailbox> other = probe(added.id());
    const QString remover = QStringLiteral("workspace-removal:999999:1");
    const MkCloudWorkspaceRemovalClaim claim = other->beginWorkspaceRemoval(QStringLiteral("999999"), remover);
    ASSERT_TRUE(claim.state.has_value());
    const qint64 generation = claim.state->generation;
    // A removal moves through begin, commit, complete and finish, each later call naming the
    // generation and token from the first.
    ASSERT_TRUE(other->commitWorkspaceRemoval(generation, remover));
    ASSERT_TRUE(other->completeWorkspaceRemoval(generation, remover));
    ASSERT_TRUE(other->finishWorkspaceRemoval(generation, remover));
    other->close();

    mkWaitFor(actions->registerProviderWorkspace(added, session()));

    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(storedRegistry().workspaces.size(), 1);
    // The finished removal's record is gone, so it cannot be mistaken for one in progress.
    EXPECT_FALSE(probe(added.id())->workspaceState().has_value());
}

TEST_F(MkCloudWorkspaceRegistrationTest, TheSameIdReplacesItsEntryInPlaceAndKeepsItsRecentDocuments)
{
    const QList<MkCloudRecentDocument> recent {
        MkCloudRecentDocument(QStringLiteral("item-1"), QStringLiteral("plan.md"), QStringLiteral("plan.md"))};
    // Same id as the workspace to be added, but with an old name and one recent document, which
    // the added one does not have.
    const MkCloudWorkspaceConfig before(added.id(), added.provider(), QStringLiteral("Old name"), added.accountName(),
                                        added.providerAccountId(), added.rootItemId(), added.rootPath(), recent);
    const MkCloudWorkspaceConfig other = cloudActionsTestWorkspace(QStringLiteral("w9"), QStringLiteral("webdav"));
    MkCloudWorkspaceStore::Transform seed = [&](const MkCloudWorkspaceRegistry &registry) {
        return registry.copyWith(QList<MkCloudWorkspaceConfig> {before, other},
                                 std::make_optional(std::optional<QString>(other.id())));
    };
    // The seeding goes through the recording store too and leaves a step of its own, so this test
    // does not compare the steps.
    mkWaitFor(store->update(seed));

    mkWaitFor(actions->registerProviderWorkspace(added, session()));

    const MkCloudWorkspaceRegistry registry = storedRegistry();
    // Still two entries: the old one was replaced at index 0, not appended, and took over the
    // recent documents. The last active id moves from "w9" to the added workspace.
    ASSERT_EQ(registry.workspaces.size(), 2);
    EXPECT_EQ(registry.workspaces.at(0).name(), QStringLiteral("Vault"));
    EXPECT_EQ(registry.workspaces.at(0).recentDocuments(), recent);
    EXPECT_EQ(registry.workspaces.at(1), other);
    EXPECT_EQ(registry.lastActiveWorkspaceId, added.id());
}

TEST_F(MkCloudWorkspaceRegistrationTest, AFailingAuthorizationLeavesTheWorkspaceRegisteredAndReleasesTheClaim)
{
    // No module signs in a provider the registry does not know.
    added = MkCloudWorkspaceConfig(QStringLiteral("box-00000001"), QStringLiteral("box"), QStringLiteral("Box"),
                                   QStringLiteral("u"), QStringLiteral("acct"), QStringLiteral("root"),
                                   QStringLiteral("Box"));
    // The error reaches the caller only after the registry and the start kind are saved, and
    // neither is rolled back.
    EXPECT_THROW(mkWaitFor(actions->registerProviderWorkspace(added, session())), MkStateException);

    const MkCloudWorkspaceRegistry registry = storedRegistry();
    ASSERT_EQ(registry.workspaces.size(), 1);
    EXPECT_EQ(registry.lastActiveWorkspaceId, added.id());
    EXPECT_EQ(startupKindOnDisk(), QStringLiteral("cloud"));
    // The claim and its timer are cleaned up on the failure path as well; otherwise the renewals
    // would keep the claim live after the registration had ended.
    EXPECT_FALSE(claimIsLive());
    EXPECT_EQ(timers.activeTimerCount(), 0);
}

TEST_F(MkCloudWorkspaceRegistrationTest, TheHeartbeatKeepsTheClaimFreshEveryTwoSeconds)
{
    // Stops the registration at the workspace index, while its claim is held and its timer runs.
    indexGate = std::make_shared<QPromise<void>>();
    indexGate->start();
    // Kept in a variable so the registration can run on while the test moves the time, and be
    // awaited at the end.
    QCoro::Task<void> registering = actions->registerProviderWorkspace(added, session());
    ASSERT_TRUE(QTest::qWaitFor([&] { return steps.contains(QStringLiteral("workspace index ") + added.id()); }, 5000));

    // Past the 30 s after which a client row counts as stale, ticking every 2 s.
    timers.advance(std::chrono::seconds(31));
    // The last tick was at 30 s, so the entry is 1 s old. Without renewals it would be 31 s old
    // and past the limit.
    EXPECT_TRUE(claimIsLive());
    timers.advance(std::chrono::seconds(1));
    EXPECT_TRUE(claimIsLive());
    // One repeating timer serves the whole registration; the ticks do not pile up new ones.
    EXPECT_EQ(timers.activeTimerCount(), 1);

    // Opening the gate lets the remaining steps run; the wait below has to finish before the claim
    // can be expected to be gone.
    indexGate->finish();
    mkWaitFor(std::move(registering));
    EXPECT_FALSE(claimIsLive());
    EXPECT_EQ(timers.activeTimerCount(), 0);
}

} // namespace
