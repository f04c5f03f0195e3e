/*
 * Tests how the operation store hands out time-limited leases on named lanes, recovers work left
 * in the syncing state and keeps small runtime values. The lease tests pass the current time in as
 * an argument, so expiry is reached by naming a later second instead of waiting. Many checks then
 * read the tables with plain SQL to see what was really stored. The last pair of tests uses real
 * clocks: a parent and a child process compete for one lane in the same database file, and the
 * parent checks that their logged holds do not overlap.
 */
#include "cloud/runtime/mk_cloud_operation_store_test_support.h"

#include "foundation/mk_exceptions.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QTextStream>

#include <algorithm>
#include <thread>

using namespace std::chrono_literals;

namespace {

class MkCloudOperationStoreStateTest : public MkCloudOperationStoreTestBase
{
protected:
    // Leases last 10 seconds here, so one taken at second 0 expires at second 10. The default lane
    // and workspace make two plain calls compete for the same row.
    std::optional<MkCloudIoLease> acquire(const QString &owner, const MkDateTime &now,
                                          const QString &lane = QStringLiteral("path:a.md"),
                                          const QString &workspace = QStringLiteral("w"))
    {
        return m_store->tryAcquireIoLease(10s, lane, now, QStringLiteral("contentSync"), owner,
                                          workspace);
    }

    // Writes the row straight into the table. The attempt count of 3 and the error 'boom' are
    // markers that recovery must leave alone. A null itemId becomes the empty text '', which fits
    // the NOT NULL column and means that the row has no item.
    void insertSyncing(const QString &id, const QString &path, const QString &itemId)
    {
        exec(QStringLiteral("INSERT INTO cloud_operations (id, workspace_id, kind, remote_path, "
                            "item_id, item_name, expected_json, updated_json, reviewed_at, rating, "
                            "local_snapshot_path, status, attempt_count, last_error, created_at) "
                            "VALUES ('%1', 'w', 'documentReplace', '%2', '%3', 'n', '', '', '', 0, "
                            "'', 'syncing', 3, 'boom', '%4');")
                 .arg(id, path, itemId, atText(0)));
    }

    QString status(const QString &table, const QString &id)
    {
        return value(QStringLiteral("SELECT status FROM %1 WHERE id = '%2';").arg(table, id));
    }
};

TEST_F(MkCloudOperationStoreStateTest, AFreeLaneGivesGenerationOneAndIsNeverTakenTwiceBeforeExpiry)
{
    const std::optional<MkCloudIoLease> lease = acquire(QStringLiteral("A"), at(0));
    ASSERT_TRUE(lease.has_value());
    EXPECT_EQ(*lease, (MkCloudIoLease {QStringLiteral("w"), QStringLiteral("path:a.md"),
                                       QStringLiteral("A"), 1, QStringLiteral("contentSync")}));
    EXPECT_EQ(value(QStringLiteral("SELECT expires_at FROM cloud_io_leases;")), atText(10));
    // The holder itself is refused too: a second acquire is not a renewal, and the lane stays
    // taken until second 10.
    EXPECT_FALSE(acquire(QStringLiteral("A"), at(5)).has_value());
    EXPECT_FALSE(acquire(QStringLiteral("B"), at(9)).has_value());
    // Another lane or another workspace is independent.
    EXPECT_TRUE(acquire(QStringLiteral("B"), at(5), QStringLiteral("item:X")).has_value());
    EXPECT_TRUE(acquire(QStringLiteral("B"), at(5), QStringLiteral("path:a.md"),
                        QStringLiteral("v"))
                    .has_value());
    EXPECT_TRUE(m_store->ownsIoLease(*lease, at(9)));
}

TEST_F(MkCloudOperationStoreStateTest, ATakeOverLocksTheFirstHolderOut)
{
    const MkCloudIoLease first = *acquire(QStringLiteral("A"), at(0));
    // The first lease ended at second 10, so at second 11 B takes the row over. The generation
    // goes from 1 to 2 and the new expiry is second 21.
    const std::optional<MkCloudIoLease> second = acquire(QStringLiteral("B"), at(11));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->generation, 2);
    EXPECT_FALSE(m_store->renewIoLease(10s, first, at(12)).has_value());
    EXPECT_FALSE(m_store->ownsIoLease(first, at(12)));
    // Releasing a lost lease must do nothing. If it deleted by lane alone, B's row would vanish
    // and a third owner could enter while B still works.
    m_store->releaseIoLease(first);
    EXPECT_EQ(column(QStringLiteral("SELECT owner_instance_id || generation || expires_at "
                                    "FROM cloud_io_leases;")),
              QStringList {QStringLiteral("B2") + atText(21)});
    EXPECT_TRUE(m_store->ownsIoLease(*second, at(12)));
}

TEST_F(MkCloudOperationStoreStateTest, RenewalExtendsAndRevivesAnUntakenExpiredRow)
{
    const MkCloudIoLease lease = *acquire(QStringLiteral("A"), at(0));
    // Renewal counts from the time passed in, not from the old expiry: 8 + 10 gives 18. The
    // returned lease equals the old one, generation included, so copies held elsewhere still
    // match.
    EXPECT_EQ(m_store->renewIoLease(10s, lease, at(8)), lease);
    EXPECT_EQ(value(QStringLiteral("SELECT expires_at FROM cloud_io_leases;")), atText(18));
    EXPECT_FALSE(acquire(QStringLiteral("B"), at(15)).has_value());
    // The lease ran out at second 18, yet nobody took the row, so its holder can still renew it at
    // second 30. It now lasts until second 40.
    EXPECT_EQ(m_store->renewIoLease(10s, lease, at(30)), lease);
    EXPECT_TRUE(m_store->ownsIoLease(lease, at(35)));
}

TEST_F(MkCloudOperationStoreStateTest, ReleaseAndRecoveryStartTheLaneAgainAtGenerationOne)
{
    const MkCloudIoLease lease = *acquire(QStringLiteral("A"), at(0));
    // Release deletes the row, and the generation count goes with it. A generation therefore tells
    // holders apart only across take-overs of a row that still exists.
    m_store->releaseIoLease(lease);
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM cloud_io_leases;")), QStringLiteral("0"));
    EXPECT_EQ(acquire(QStringLiteral("B"), at(1))->generation, 1);
    // B's lease ends at second 11, the very time given to recovery, so a lease counts as expired
    // at its expiry and is deleted.
    m_store->recoverExpiredIoOperations(at(11), QStringLiteral("w"));
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM cloud_io_leases;")), QStringLiteral("0"));
    EXPECT_EQ(acquire(QStringLiteral("C"), at(12))->generation, 1);
}

TEST_F(MkCloudOperationStoreStateTest, AtTheExactExpiryOwnershipEndsAndTheLaneIsFree)
{
    const MkCloudIoLease lease = *acquire(QStringLiteral("A"), at(0));
    // The lease covers the time up to, but not including, its expiry. If the end belonged to it,
    // the old and the new holder would both be valid at second 10.
    EXPECT_TRUE(m_store->ownsIoLease(lease, at(9, 999)));
    EXPECT_FALSE(m_store->ownsIoLease(lease, at(10)));
    // Generation 2 shows that the expired row was taken over in place; a deleted row would have
    // given 1.
    EXPECT_EQ(acquire(QStringLiteral("B"), at(10))->generation, 2);
}

TEST_F(MkCloudOperationStoreStateTest, TimesInAnyZoneAreComparedInUtc)
{
    const MkDateTime localStart = at(0).toLocal();
    const MkCloudIoLease lease = *m_store->tryAcquireIoLease(
        10s, QStringLiteral("path:a.md"), localStart, QStringLiteral("download"),
        QStringLiteral("A"), QStringLiteral("w"));
    // The expiry is stored as UTC text although the start was given in local time, so a reader in
    // another zone finds the same instant.
    EXPECT_EQ(value(QStringLiteral("SELECT expires_at FROM cloud_io_leases;")), atText(10));
    EXPECT_TRUE(m_store->ownsIoLease(lease, at(5).toLocal()));
    EXPECT_FALSE(acquire(QStringLiteral("B"), at(9).toLocal()).has_value());
}

TEST_F(MkCloudOperationStoreStateTest, ANonPositiveDurationIsRefusedBeforeTheDatabase)
{
    const MkCloudIoLease lease = *acquire(QStringLiteral("A"), at(0));
    for (const std::chrono::milliseconds duration : {0ms, -5ms}) {
        const auto expectRefusal = [](const std::function<void()> &call) {
            try {
                call();
                ADD_FAILURE() << "no error";
            } catch (const MkArgumentException &error) {
                EXPECT_TRUE(error.message().contains(QStringLiteral("duration")));
                EXPECT_TRUE(error.message().contains(QStringLiteral("must be positive")));
            }
        };
        expectRefusal([&] {
            m_store->tryAcquireIoLease(duration, QStringLiteral("path:b.md"), at(1),
                                       QStringLiteral("k"), QStringLiteral("A"),
                                       QStringLiteral("w"));
        });
        expectRefusal([&] { m_store->renewIoLease(duration, lease, at(1)); });
    }
    // One row with the old expiry proves both refusals at once: an accepted acquire would add a
    // row for path:b.md, and an accepted renewal would change the expiry.
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) || max(expires_at) FROM cloud_io_leases;")),
              QStringLiteral("1") + atText(10));
}

TEST_F(MkCloudOperationStoreStateTest, RecoveryRetriesSyncingRowsWhoseLaneIsNotLeased)
{
    // A row's lane follows from its data: 'item:' plus the item id if it has one, otherwise
    // 'path:' plus the remote path. These four rows cover both forms, leased and free.
    insertSyncing(QStringLiteral("no-item-free"), QStringLiteral("a.md"), QString());
    insertSyncing(QStringLiteral("no-item-leased"), QStringLiteral("b.md"), QString());
    insertSyncing(QStringLiteral("item-free"), QStringLiteral("c.md"), QStringLiteral("X"));
    insertSyncing(QStringLiteral("item-leased"), QStringLiteral("d.md"), QStringLiteral("Y"));
    // The row in workspace v has the same path as move-free, so a recovery that ignored the
    // workspace would wrongly change it.
    exec(QStringLiteral("INSERT INTO cloud_item_operations (id, workspace_id, kind, remote_path, "
                        "parent_remote_path, parent_item_id, destination_name, status, created_at) "
                        "VALUES ('move-free', 'w', 'rename', 'e', '', '', 'e', 'syncing', ''), "
                        "('move-leased', 'w', 'rename', 'f', '', '', 'f', 'syncing', ''), "
                        "('other-workspace', 'v', 'rename', 'e', '', '', 'e', 'syncing', '');"));
    exec(QStringLiteral("INSERT INTO cloud_review_event_operations (id, workspace_id, remote_path, "
                        "item_name, local_snapshot_path, status, created_at) VALUES "
                        "('log-free', 'w', 'g', 'g', '', 'syncing', ''), "
                        "('log-leased', 'w', 'h', 'h', '', 'syncing', ''), "
                        "('log-pending', 'w', 'i', 'i', '', 'pending', '');"));
    acquire(QStringLiteral("other"), at(0), QStringLiteral("path:b.md"));
    acquire(QStringLiteral("other"), at(0), QStringLiteral("item:Y"));
    // A path lease does not protect a row that has an item id.
    acquire(QStringLiteral("other"), at(0), QStringLiteral("path:c.md"));
    acquire(QStringLiteral("other"), at(0), QStringLiteral("path:f"));
    acquire(QStringLiteral("other"), at(0), QStringLiteral("path:h"));
    // Expired: deleted, so its row is retried; another workspace's expired row goes too.
    m_store->tryAcquireIoLease(1s, QStringLiteral("path:e"), at(0), QStringLiteral("k"),
                               QStringLiteral("dead"), QStringLiteral("w"));
    m_store->tryAcquireIoLease(1s, QStringLiteral("path:z"), at(0), QStringLiteral("k"),
                               QStringLiteral("dead"), QStringLiteral("v"));

    m_store->recoverExpiredIoOperations(at(5), QStringLiteral("w"));

    const QString content = QStringLiteral("cloud_operations");
    EXPECT_EQ(status(content, QStringLiteral("no-item-free")), QStringLiteral("retry"));
    EXPECT_EQ(status(content, QStringLiteral("no-item-leased")), QStringLiteral("syncing"));
    EXPECT_EQ(status(content, QStringLiteral("item-free")), QStringLiteral("retry"));
    EXPECT_EQ(status(content, QStringLiteral("item-leased")), QStringLiteral("syncing"));
    const QString items = QStringLiteral("cloud_item_operations");
    EXPECT_EQ(status(items, QStringLiteral("move-free")), QStringLiteral("retry"));
    EXPECT_EQ(status(items, QStringLiteral("move-leased")), QStringLiteral("syncing"));
    EXPECT_EQ(status(items, QStringLiteral("other-workspace")), QStringLiteral("syncing"));
    const QString logs = QStringLiteral("cloud_review_event_operations");
    EXPECT_EQ(status(logs, QStringLiteral("log-free")), QStringLiteral("retry"));
    EXPECT_EQ(status(logs, QStringLiteral("log-leased")), QStringLiteral("syncing"));
    EXPECT_EQ(status(logs, QStringLiteral("log-pending")), QStringLiteral("pending"));
    // Recovery changes the status without counting an attempt or clearing the last error.
    EXPECT_EQ(value(QStringLiteral("SELECT attempt_count || last_error FROM cloud_operations "
                                   "WHERE id = 'item-free';")),
              QStringLiteral("3boom"));
    EXPECT_EQ(column(QStringLiteral("SELECT lane_id FROM cloud_io_leases ORDER BY lane_id;")),
              (QStringList {QStringLiteral("item:Y"), QStringLiteral("path:b.md"),
                            QStringLiteral("path:c.md"), QStringLiteral("path:f"),
                            QStringLiteral("path:h")}));
}

TEST_F(MkCloudOperationStoreStateTest, RuntimeStateKeepsTheLastValue)
{
    const QString key = QStringLiteral("review_event_log_present_v2");
    EXPECT_FALSE(m_store->runtimeState(key).has_value());
    m_store->setRuntimeState(key, QStringLiteral("0"));
    m_store->setRuntimeState(key, QStringLiteral("1"));
    EXPECT_EQ(m_store->runtimeState(key), QStringLiteral("1"));
    m_store->removeRuntimeState(key);
    // Removing a key that is already gone is not an error.
    m_store->removeRuntimeState(key);
    EXPECT_FALSE(m_store->runtimeState(key).has_value());
}

constexpr int kLeasesPerProcess = 500;

// Wall time can be set back between two readings and would put holds in the wrong order, so a
// clock that does not go back is used.
qint64 monotonicMicroseconds()
{
    // steady_clock is CLOCK_MONOTONIC here, shared by every process of the machine.
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Takes the lane `kLeasesPerProcess` times, holding it a moment each time, and writes the
// monotonic interval of every hold to `logPath`, one "start end" line each.
void holdLaneRepeatedly(const QString &databasePath, const QString &owner, const QString &logPath)
{
    MkCloudOperationStore store;
    store.open(databasePath);
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream out(&log);
    for (int index = 0; index < kLeasesPerProcess; ++index) {
        std::optional<MkCloudIoLease> lease;
        // Polls until the lane is free, reading the clock anew on each try. The 30 second lease is
        // far longer than the 2 ms hold, so a hold should end by release and not by expiry.
        while (!(lease = store.tryAcquireIoLease(30s, QStringLiteral("item:shared"),
                                                 MkClock::system().now(),
                                                 QStringLiteral("contentSync"), owner,
                                                 QStringLiteral("w")))) {
            std::this_thread::sleep_for(100us);
        }
        // Both readings are taken while the lease is held: the start after the acquire, the end
        // before the release. The logged interval thus lies inside the true one, and two logged
        // holds cannot overlap unless two leases did.
        const qint64 start = monotonicMicroseconds();
        std::this_thread::sleep_for(2ms);
        const qint64 end = monotonicMicroseconds();
        store.releaseIoLease(*lease);
        out << start << ' ' << end << '\n';
    }
}

// The DISABLED_ prefix keeps this test out of normal runs. The parent test starts it by name in a
// child process, where it reads its directory from the environment.
TEST(MkCloudOperationStoreLaneProcessTest, DISABLED_ChildHoldsTheLane)
{
    const QString directory = qEnvironmentVariable("MK_OPERATION_STORE_DIRECTORY");
    ASSERT_FALSE(directory.isEmpty());
    QFile ready(directory + QStringLiteral("/ready"));
    ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
    ready.close();
    holdLaneRepeatedly(directory + QStringLiteral("/operations.sqlite"), QStringLiteral("child"),
                       directory + QStringLiteral("/child.log"));
}

TEST(MkCloudOperationStoreLaneProcessTest, TwoProcessesNeverHoldOneLaneAtOnce)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString path = directory.filePath(QStringLiteral("operations.sqlite"));
    {
        // The tables are created before the child exists, so the two processes do not race over
        // the first setup.
        MkCloudOperationStore creator;
        creator.open(path);
    }
    QProcess child;
    mkStartStoreChild(child, QStringLiteral("MkCloudOperationStoreLaneProcessTest.DISABLED_ChildHoldsTheLane"), directory.path());
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QFile::exists(directory.filePath(QStringLiteral("ready"))); }, 30000));
    holdLaneRepeatedly(path, QStringLiteral("parent"), directory.filePath(QStringLiteral("parent.log")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 120000));
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(child.exitCode(), 0);

    QList<std::pair<qint64, qint64>> intervals;
    for (const char *name : {"parent.log", "child.log"}) {
        QFile log(directory.filePath(QLatin1String(name)));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly | QIODevice::Text));
        int lines = 0;
        for (const QByteArray &line : log.readAll().split('\n')) {
            const QList<QByteArray> bounds = line.split(' ');
            // The text ends with a newline, so the last piece is empty and splits into one part;
            // the size check drops it.
            if (bounds.size() == 2) {
                intervals.append({bounds[0].toLongLong(), bounds[1].toLongLong()});
                ++lines;
            }
        }
        // Without this count an empty log would pass the overlap check, having nothing to compare.
        EXPECT_EQ(lines, kLeasesPerProcess) << name;
    }
    std::sort(intervals.begin(), intervals.end());
    for (qsizetype index = 1; index < intervals.size(); ++index) {
        // After sorting by start, comparing neighbours is enough: if each hold ends no later than
        // the next one starts, no two overlap. For example, 100-2100 followed by 2100-4200 passes,
        // while 100-2100 followed by 2000-4100 fails. Equal values are allowed because the clock
        // is cut to whole microseconds.
        ASSERT_LE(intervals[index - 1].second, intervals[index].first) << "at " << index;
    }
}

} // namespace
