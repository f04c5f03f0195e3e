/*
 * Tests the observer that tells a window when the stored cloud workspaces change. A directory
 * event, after a debounce, or a poll timer leads to a pass that loads the registry, compares its
 * fingerprint with the last known one and calls back on a difference. start() sets that first
 * fingerprint, so it has to come before a check is expected to report. Except for the first test,
 * the observer tests use a fake watch and manual timers, where time moves through advance() alone,
 * while the store counts loads and can hold one halfway.
 */
#include "cloud/mk_cloud_workspace_registry_observer.h"

#include "config/mk_app_config_store.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_manual_timer_factory.h"
#include "platform/directory_watch/mk_directory_watch_platform.h"
#include "platform/directory_watch/mk_fake_directory_watch_platform.h"
#include "support/mk_test_paths.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QProcess>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroFuture>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

// The id serves as the name too. Documents and metadata are parameters because a change in either
// must count as a change of the workspace.
MkCloudWorkspaceConfig observedWorkspace(const QString &id, QList<MkCloudRecentDocument> documents = {},
                                         MkJson metadata = MkJson::object())
{
    return MkCloudWorkspaceConfig(id, "dropbox", id, "me", "account", "root", "/Notes",
                                  std::move(documents), std::move(metadata));
}

// A store that counts its loads and can hold them until the test releases them.
class GatedStore : public MkCloudWorkspaceStore
{
public:
    using MkCloudWorkspaceStore::MkCloudWorkspaceStore;

    // The count rises before the wait, so a held load already shows in `loads`. The future is
    // taken out of the gate before suspending, because release() moves m_gate away while this
    // coroutine still waits.
    QCoro::Task<MkCloudWorkspaceRegistry> load() override
    {
        ++loads;
        if (m_gate) {
            QFuture<void> gate = m_gate->future();
            co_await gate;
        }
        co_return co_await MkCloudWorkspaceStore::load();
    }

    // Affects loads that begin from now on, until release().
    void hold()
    {
        m_gate = std::make_unique<QPromise<void>>();
        m_gate->start();
    }
    // Needs a hold() before it, or there is no gate to finish. Moving the gate out first leaves
    // m_gate null by the time the waiting load resumes, so a further load started from there runs
    // straight through.
    void release()
    {
        std::unique_ptr<QPromise<void>> gate = std::move(m_gate);
        gate->finish();
    }

    int loads = 0;

private:
    std::unique_ptr<QPromise<void>> m_gate;
};

class CloudWorkspaceRegistryObserverTest : public ::testing::Test
{
protected:
    static constexpr std::chrono::milliseconds kPoll = 15s;
    static constexpr std::chrono::milliseconds kDebounce = 200ms;

    QString exeFolder() const { return m_root.path() + "/exe"; }
    QString configFolder() const { return m_root.path() + "/config"; }
    QString registryFile() const { return configFolder() + "/cloud-workspaces.json"; }

    // Replaces the whole stored registry, whatever the file held. It goes through update(), which
    // does not add to `loads`, so the tests can count the observer's loads alone.
    void store(const MkCloudWorkspaceRegistry &registry)
    {
        mkWaitFor(m_store.update([registry](const MkCloudWorkspaceRegistry &) { return registry; }));
    }
    // Goes past the store to write content it would never encode. The folder must exist already,
    // since opening a file does not create it. A failed ASSERT leaves this helper but not the
    // calling test.
    void writeRaw(const QByteArray &bytes)
    {
        QFile file(registryFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // An observer over the fake watch and manual timers; its reports land in `reported`.
    MkCloudWorkspaceRegistryObserver &observer(MkDirectoryWatchPlatform &watch)
    {
        m_observer = std::make_unique<MkCloudWorkspaceRegistryObserver>(
            m_store,
            [this](MkCloudWorkspaceRegistry registry) -> QCoro::Task<void> {
                // Recorded before the throw, so a failing callback still counts as one report.
                reported.append(registry);
                if (failCallback) {
                    throw MkStateException("callback failed");
                }
                co_return;
            },
            kPoll, kDebounce, watch, m_timers);
        return *m_observer;
    }
    MkCloudWorkspaceRegistryObserver &observer() { return observer(m_watch); }

    // Closes the observer while the store, timers and watch it works with still exist, and gives
    // the peer process up to ten seconds to end.
    void TearDown() override
    {
        if (m_observer) {
            mkWaitFor(m_observer->close());
        }
        if (m_peer) {
            m_peer->waitForFinished(10000);
        }
    }

    QTemporaryDir m_root;
    // The order of these members matters: each is built from ones above it, and m_observer,
    // declared last, is destroyed first.
    MkAppConfigStore m_configStore{MkAppConfigLocations::fixed(exeFolder(), configFolder())};
    GatedStore m_store{m_configStore};
    MkManualClock m_clock;
    MkManualTimerFactory m_timers{m_clock};
    MkFakeDirectoryWatchPlatform m_watch;
    QList<MkCloudWorkspaceRegistry> reported;
    bool failCallback = false;
    std::unique_ptr<QProcess> m_peer;

private:
    std::unique_ptr<MkCloudWorkspaceRegistryObserver> m_observer;
};

TEST_F(CloudWorkspaceRegistryObserverTest, AWorkspaceAnotherWindowAddsArrivesThroughTheWatch)
{
    store(MkCloudWorkspaceRegistry{{observedWorkspace("a")}, std::nullopt});
    MkCloudWorkspaceRegistryObserver watching(
        m_store,
        [this](MkCloudWorkspaceRegistry registry) -> QCoro::Task<void> {
            reported.append(registry);
            co_return;
        },
        1h, kDebounce); // the system's watch and timers; the poll never comes
    // The load gives the observer the state with "a" as its starting point, so only what the peer
    // adds is news.
    mkWaitFor(watching.start(mkWaitFor(m_store.load())));

    m_peer = std::make_unique<QProcess>();
    // Asks the peer process for one workspace, whose id becomes "peer-0".
    m_peer->start(mkTestBinaryPath("tests/mk_cloud_peer"),
                  {exeFolder(), configFolder(), "add", "1", "peer"});
    // The result is kept and asserted after close(). An ASSERT here would leave the test with the
    // observer still running.
    const bool arrived = QTest::qWaitFor([this] { return !reported.isEmpty(); }, 15000);
    mkWaitFor(watching.close());

    ASSERT_TRUE(arrived);
    ASSERT_EQ(reported.size(), 1);
    ASSERT_EQ(reported.first().workspaces.size(), 2);
    EXPECT_EQ(reported.first().workspaces.last().id(), "peer-0");
    EXPECT_EQ(m_store.loads, 2); // the start's and the one check
}

TEST_F(CloudWorkspaceRegistryObserverTest, AMissingFolderIsWatchedFromTheNextPoll)
{
    MkCloudWorkspaceRegistryObserver &watching = observer();
    mkWaitFor(watching.start(MkCloudWorkspaceRegistry{}));
    // Nothing has created the configuration folder yet, so start() has nothing to subscribe to.
    EXPECT_EQ(m_watch.liveSubscriptionCount(), 0);

    store(MkCloudWorkspaceRegistry{{observedWorkspace("a")}, std::nullopt});
    // At 14,999 ms nothing has been loaded; the next millisecond completes the 15 s and starts the
    // pass.
    m_timers.advance(kPoll - 1ms);
    EXPECT_EQ(m_store.loads, 0);
    m_timers.advance(1ms);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !reported.isEmpty(); }, 5000));
    EXPECT_EQ(reported.first().workspaces.first().id(), "a");
    // The same poll that found the workspace also subscribed to the folder, which exists by now,
    // naming the registry file as the one to watch.
    EXPECT_EQ(m_watch.liveSubscriptionCount(configFolder()), 1);
    EXPECT_EQ(m_watch.watchedFiles(configFolder()), QStringList{registryFile()});

    // The poll goes on.
    store(MkCloudWorkspaceRegistry{{observedWorkspace("b")}, std::nullopt});
    m_timers.advance(kPoll);
    ASSERT_TRUE(QTest::qWaitFor([this] { return reported.size() == 2; }, 5000));
}

TEST_F(CloudWorkspaceRegistryObserverTest, OnlyChangesOfTheWorkspacesAreReported)
{
    const MkCloudWorkspaceRegistry initial{{observedWorkspace("a")}, std::nullopt};
    store(initial);
    MkCloudWorkspaceRegistryObserver &watching = observer();
    mkWaitFor(watching.start(initial));

    // Changes the last active id and leaves the workspaces alone. The fingerprint omits that id,
    // so the check finds no difference.
    store(initial.copyWith(std::nullopt, std::optional<QString>("a")));
    mkWaitFor(watching.checkForChanges());
    EXPECT_TRUE(reported.isEmpty());

    const MkCloudWorkspaceRegistry withDocument{
        {observedWorkspace("a", {MkCloudRecentDocument("i", "n.md", "n.md")})}, std::nullopt};
    MkJson metadata = MkJson::object();
    metadata["syncIntervalSeconds"] = 600;
    const MkCloudWorkspaceRegistry withMetadata{
        {observedWorkspace("a", {MkCloudRecentDocument("i", "n.md", "n.md")}, metadata)}, std::nullopt};
    // Each registry differs from the one stored before it: the first adds a document, the second
    // adds metadata to that. Two passes therefore give two reports.
    for (const MkCloudWorkspaceRegistry &changed : {withDocument, withMetadata}) {
        store(changed);
        mkWaitFor(watching.checkForChanges());
    }
    ASSERT_EQ(reported.size(), 2);
    EXPECT_EQ(reported[0].workspaces, withDocument.workspaces);
    EXPECT_EQ(reported[1].workspaces, withMetadata.workspaces);
}

TEST_F(CloudWorkspaceRegistryObserverTest, AFileInvalidForAWhileAndThenAsBeforeReportsNothing)
{
    const MkCloudWorkspaceRegistry initial{{observedWorkspace("a")}, std::nullopt};
    store(initial);
    const QByteArray before = MkCloudWorkspaceStore::encode(initial);
    MkCloudWorkspaceRegistryObserver &watching = observer();
    mkWaitFor(watching.start(initial));

    // JSON cut short, an object without a schemaVersion and a workspace whose id is a number.
    // Loading each one fails, and the check neither lets the failure out nor forgets the last
    // known fingerprint.
    for (const QByteArray &invalid : {QByteArray("{\"schemaVersion\": 2,"), QByteArray("{}"),
                                      QByteArray("{\"schemaVersion\": 2, \"workspaces\": [{\"id\": 1}]}")}) {
        writeRaw(invalid);
        mkWaitFor(watching.checkForChanges());
    }
    writeRaw(before);
    mkWaitFor(watching.checkForChanges());

    EXPECT_TRUE(reported.isEmpty());
    // Three failed loads and the one of the restored file; start() took the registry it was given
    // and loaded nothing.
    EXPECT_EQ(m_store.loads, 4);
}

TEST_F(CloudWorkspaceRegistryObserverTest, ABurstOfEventsGivesOneCheckAndAPollDuringItOneMorePass)
{
    store(MkCloudWorkspaceRegistry{{observedWorkspace("a")}, std::nullopt});
    MkCloudWorkspaceRegistryObserver &watching = observer();
    // Started from an empty registry although the file holds "a", so the first pass is sure to
    // have something to report.
    mkWaitFor(watching.start(MkCloudWorkspaceRegistry{}));
    ASSERT_EQ(m_watch.liveSubscriptionCount(configFolder()), 1);

    m_store.hold();
    // Other files of the folder never lead to a check.
    m_watch.deliver(configFolder(), {MkDirectoryEventKind::modified, registryFile() + ".lock", {}});
    m_timers.advance(kDebounce * 2);
    EXPECT_EQ(m_store.loads, 0);
    // The events come at 0, 60 and 120 ms and the loop ends at 180 ms. Each one restarts the
    // debounce, so the check is due at 120 + 200 = 320 ms. Advancing by 139 ms reaches 319, where
    // a debounce counted from the first event would long have fired.
    for (int event = 0; event < 3; ++event) {
        m_watch.deliver(configFolder(), {MkDirectoryEventKind::modified, registryFile(), {}});
        m_timers.advance(60ms);
    }
    m_timers.advance(kDebounce - 61ms);
    EXPECT_EQ(m_store.loads, 0);
    m_timers.advance(1ms);
    EXPECT_EQ(m_store.loads, 1);

    // The poll comes while the check waits for the store.
    m_timers.advance(kPoll);
    // A poll during a pass starts no second load beside it; it asks for one more pass once this
    // one is done.
    EXPECT_EQ(m_store.loads, 1);
    m_store.release();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_store.loads == 2 && reported.size() == 1; }, 5000));
    // Leaves the event loop time to run a third pass, if one had been asked for.
    QTest::qWait(50);
    EXPECT_EQ(m_store.loads, 2);
    EXPECT_EQ(reported.size(), 1); // the second pass read the same workspaces
}

TEST_F(CloudWorkspaceRegistryObserverTest, ARegistryWhoseCallbackFailedIsNotReportedAgain)
{
    store(MkCloudWorkspaceRegistry{{observedWorkspace("a")}, std::nullopt});
    MkCloudWorkspaceRegistryObserver &watching = observer();
    mkWaitFor(watching.start(MkCloudWorkspaceRegistry{}));
    failCallback = true;

    mkWaitFor(watching.checkForChanges()); // the failure stays inside
    mkWaitFor(watching.checkForChanges());

    // The fingerprint moves on even though the callback threw. The second check loads again but
    // sees no difference, so it does not repeat the report.
    EXPECT_EQ(reported.size(), 1);
    EXPECT_EQ(m_store.loads, 2);
}

TEST_F(CloudWorkspaceRegistryObserverTest, CloseDuringAPassWaitsForItAndNothingFollows)
{
    MkCloudWorkspaceRegistryObserver &watching = observer();
    mkWaitFor(watching.start(MkCloudWorkspaceRegistry{}));
    store(MkCloudWorkspaceRegistry{{observedWorkspace("a")}, std::nullopt});
    m_store.hold();
    // A QCoro task runs at once up to its first suspension, so this check is already waiting at
    // the gate when the next line asks for a rerun.
    QCoro::Task<void> check = watching.checkForChanges();
    QCoro::Task<void> again = watching.checkForChanges(); // asks for a rerun
    bool closed = false;
    // Named, so that the coroutine's captures outlive the statement that starts it.
    auto close = [&]() -> QCoro::Task<void> {
        co_await watching.close();
        closed = true;
    };
    QCoro::Task<void> closing = close();
    // Gives close() a chance to finish too early, which it would if it did not wait for the held
    // pass.
    QTest::qWait(20);
    EXPECT_FALSE(closed);

    m_store.release();
    mkWaitFor(std::move(check));
    mkWaitFor(std::move(again));
    mkWaitFor(std::move(closing));
    EXPECT_TRUE(closed);
    // The held load is the only one: after close() the pass drops what it read without a report,
    // and the rerun asked for does not happen.
    EXPECT_EQ(m_store.loads, 1);
    EXPECT_TRUE(reported.isEmpty());
    EXPECT_EQ(m_timers.activeTimerCount(), 0);
    EXPECT_EQ(m_watch.liveSubscriptionCount(), 0);
    mkWaitFor(watching.checkForChanges());
    EXPECT_EQ(m_store.loads, 1);
}

TEST_F(CloudWorkspaceRegistryObserverTest, ASecondStartGivesAFreshLoadAndChangesNoTimer)
{
    const MkCloudWorkspaceRegistry initial{{observedWorkspace("a")}, std::nullopt};
    store(initial);
    MkCloudWorkspaceRegistryObserver &watching = observer();
    // The first start returns the registry it was handed and reads nothing, hence no workspaces
    // although "a" is stored.
    EXPECT_EQ(mkWaitFor(watching.start(MkCloudWorkspaceRegistry{})).workspaces.size(), 0);
    const int timers = m_timers.activeTimerCount();
    const int subscriptions = m_watch.subscriptionsMade();

    const MkCloudWorkspaceRegistry fresh = mkWaitFor(watching.start(MkCloudWorkspaceRegistry{}));

    EXPECT_EQ(fresh.workspaces, initial.workspaces);
    EXPECT_EQ(m_timers.activeTimerCount(), timers);
    EXPECT_EQ(m_watch.subscriptionsMade(), subscriptions);
    // The fingerprint is still the first start's: the stored workspace is news.
    mkWaitFor(watching.checkForChanges());
    EXPECT_EQ(reported.size(), 1);
}

TEST(CloudWorkspaceRegistryFingerprintTest, IsTheCompactWorkspacesArrayWithoutTheActiveId)
{
    const MkCloudWorkspaceRegistry registry{{observedWorkspace("a")}, QString("a")};
    // The literals join into one line without blanks between them. Key order and the empty list
    // and object are part of the fingerprint, while the registry's active id "a" appears nowhere
    // in it.
    EXPECT_EQ(MkCloudWorkspaceRegistryObserver::fingerprint(registry),
              R"([{"id":"a","provider":"dropbox","name":"a","accountName":"me",)"
              R"("providerAccountId":"account","rootItemId":"root","rootPath":"/Notes",)"
              R"("recentDocuments":[],"metadata":{}}])");
    EXPECT_EQ(MkCloudWorkspaceRegistryObserver::fingerprint(registry),
              MkCloudWorkspaceRegistryObserver::fingerprint(registry.copyWith(std::nullopt, std::optional<QString>())));
}

} // namespace
