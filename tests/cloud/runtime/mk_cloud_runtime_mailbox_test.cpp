/*
 * Exercises a mailbox that several runtime instances share through one SQLite file: an event log,
 * a table of live clients, one authorization row and one workspace row that guards removal. Each
 * test opens mailboxes on the same path in a temporary directory, so what one object writes
 * another reads back from the database. Time comes from a manual clock that the tests advance,
 * which lets them hit lease and expiry limits to the millisecond. A removal goes begin, commit,
 * complete, then optionally purge, then finish, and each step must name the generation and owner
 * of the current claim. Raw SQL sets up rows the mailbox would not write itself.
 */
#include "cloud/runtime/mk_cloud_runtime_mailbox.h"

#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "foundation/mk_sqlite_database.h"
#include "cloud/runtime/mk_cloud_operation_store_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Claim = MkCloudWorkspaceRemovalClaimStatus;
using WorkspaceStatus = MkCloudRuntimeWorkspaceStatus;

// Holds the directory and clock that the mailboxes of one test share. Mailboxes are locals of the
// test bodies, so they are destroyed before the directory that contains their database is deleted.
class MkCloudRuntimeMailboxTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // usable directory.
    void SetUp() override { ASSERT_TRUE(m_directory.isValid()); }

    // The same file for each call within a test. Two mailboxes therefore behave like two processes
    // on one workspace.
    QString path() const { return m_directory.filePath(QStringLiteral("operations.sqlite")); }

    std::unique_ptr<MkCloudRuntimeMailbox> openMailbox(const QString &clientId)
    {
        // The form of the client ID decides what opening does. "client:<process>:<number>"
        // registers a row and can be refused by the workspace row, while IDs such as "worker:a" or
        // "removal:1" register nothing.
        return MkCloudRuntimeMailbox::open(clientId, path(), m_clock);
    }

    // A removal claim by "remover" (process 1) on a mailbox of its own.
    std::unique_ptr<MkCloudRuntimeMailbox> remover()
    {
        // Because this ID is not of the shared "client:" form, the remover neither adds to the
        // client count nor blocks its own claim.
        return openMailbox(QStringLiteral("removal:1"));
    }

    // Reads past the mailbox, straight from the file, so a test can see the stored text. An SQL
    // NULL comes back as the text "NULL", which the check of a finished lease relies on.
    QString rawValue(const QString &sql) { return mkSqliteFirstValue(path(), sql); }
    void rawExec(const QString &sql)
    {
        // A second connection is opened while mailboxes are still open on the file. The busy
        // timeout makes it wait up to five seconds for a lock instead of failing at once.
        MkSqliteDatabase database(path());
        database.setBusyTimeout(std::chrono::milliseconds(5000));
        database.exec(sql);
    }
    // Claims the removal as `owner` of process 1 and carries it to removed; its generation.
    static qint64 claimAndRemove(MkCloudRuntimeMailbox &removing, const QString &owner)
    {
        // The state is dereferenced without a check, so callers must make sure that the claim can
        // succeed: no live client of another process and no live claim by another owner.
        const qint64 generation =
            removing.beginWorkspaceRemoval(QStringLiteral("1"), owner).state->generation;
        // Commit moves the row from preparingRemoval to removing, and complete moves it on to
        // removed. These are EXPECT checks because the ASSERT macros need a function that returns
        // void. The lease is still in place afterwards, since finish has not been called.
        EXPECT_TRUE(removing.commitWorkspaceRemoval(generation, owner));
        EXPECT_TRUE(removing.completeWorkspaceRemoval(generation, owner));
        return generation;
    }

    // The status of the row that refused a shared client, or none when it opened.
    std::optional<WorkspaceStatus> refusedStatus(const QString &clientId, QString *text = nullptr)
    {
        // Only the refusal by the workspace row is caught here. Another exception, such as the one
        // for an unknown status, passes through and fails the calling test.
        try {
            openMailbox(clientId);
        } catch (const MkCloudRuntimeWorkspaceUnavailableException &error) {
            if (text) {
                *text = error.message();
            }
            return error.status();
        }
        // Reaching this point means that the open succeeded, so comparing the result with a status
        // then fails.
        return std::nullopt;
    }
    int clientCount()
    {
        // Counts the rows as stored and sweeps nothing. An expired client still counts until a
        // mailbox call removes it.
        return rawValue(QStringLiteral("SELECT COUNT(*) FROM cloud_runtime_clients;")).toInt();
    }

    QTemporaryDir m_directory;
    // A fixed start time makes lease ends exact: a claim made now ends at 08:00:30 UTC. Mailboxes
    // that are already open see each advance of this clock.
    MkManualClock m_clock {*MkDateTime::utc(2025, 6, 1, 8, 0, 0)};
};

// Appends one event more than the log keeps and looks at both ends. The index stored in each
// message equals the sequence it should get, so a message returned under the wrong sequence would
// show.
TEST_F(MkCloudRuntimeMailboxTest, TheEventLogKeepsItsNewest2048EventsAndNeverReusesASequence)
{
    auto mailbox = openMailbox(QStringLiteral("worker:a"));
    EXPECT_EQ(mailbox->latestEventSequence(), 0);
    EXPECT_TRUE(mailbox->eventsAfter(0).isEmpty());

    // With 2049 appends and a limit of 2048, just the event with sequence 1 is dropped, which
    // leaves 2 to 2049.
    for (int index = 1; index <= 2049; ++index) {
        mailbox->appendEvent({{QStringLiteral("type"), QStringLiteral("status")},
                              {QStringLiteral("index"), index}});
    }
    EXPECT_EQ(mailbox->latestEventSequence(), 2049);
    // Asking for events after 0 means from the start, since the first sequence is 1. A reader that
    // fell behind gets no error here; it sees that the first sequence is 2 and not 1.
    const QList<MkCloudRuntimeMailboxEvent> events = mailbox->eventsAfter(0);
    ASSERT_EQ(events.size(), 2048);
    EXPECT_EQ(events.first().sequence, 2);
    EXPECT_EQ(events.first().message.value(QStringLiteral("index")).toLongLong(), 2);
    EXPECT_EQ(events.last().sequence, 2049);

    // The bound is exclusive: after 2047 come 2048 and 2049. A reader can pass the last sequence
    // it handled without getting that event again.
    const QList<MkCloudRuntimeMailboxEvent> tail = mailbox->eventsAfter(2047);
    ASSERT_EQ(tail.size(), 2);
    EXPECT_EQ(tail.at(0).sequence, 2048);
    EXPECT_EQ(tail.at(0).message.value(QStringLiteral("type")).toString(), QStringLiteral("status"));
}

// Puts two unusable rows between two good ones. The first is valid JSON but a list, the second is
// no JSON at all, and neither may stop the reading of the rows after it.
TEST_F(MkCloudRuntimeMailboxTest, EventRowsThatAreNoMapAreSkipped)
{
    auto mailbox = openMailbox(QStringLiteral("worker:a"));
    mailbox->appendEvent({{QStringLiteral("type"), QStringLiteral("first")}});
    rawExec(QStringLiteral("INSERT INTO cloud_runtime_events (event_json, created_at) VALUES "
                           "('[1, 2]', 'x'), ('not json', 'x');"));
    mailbox->appendEvent({{QStringLiteral("type"), QStringLiteral("last")}});
    const QList<MkCloudRuntimeMailboxEvent> events = mailbox->eventsAfter(0);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events.at(0).sequence, 1);
    // The inserted rows took sequences 2 and 3, so the last event has 4. Gaps in the sequences
    // returned are therefore normal, and a reader must not count events to find its position.
    EXPECT_EQ(events.at(1).sequence, 4);
    EXPECT_EQ(mailbox->latestEventSequence(), 4);
}

// Follows a client past its lifetime of 30 seconds. Expired rows are deleted as a side effect of
// other calls, and the object that owned such a row cannot create it again by touching it or
// setting paths.
TEST_F(MkCloudRuntimeMailboxTest, AStaleClientDisappearsAndATouchDoesNotBringItBack)
{
    auto stale = openMailbox(QStringLiteral("client:10:1"));
    stale->setReviewWorkingPaths({QStringLiteral("old.md")});
    // One second over the limit of 30 seconds, so the next registration finds the first client
    // expired.
    m_clock.advanceMilliseconds(31'000);
    auto fresh = openMailbox(QStringLiteral("client:11:1"));
    // The registration of the second client swept the first.
    EXPECT_EQ(clientCount(), 1);
    // Both calls change an existing row and do not insert one. If they inserted, a client that
    // others already treat as gone would come back and its paths would count again.
    stale->touchClient();
    stale->setReviewWorkingPaths({QStringLiteral("again.md")});
    EXPECT_EQ(clientCount(), 1);
    EXPECT_TRUE(fresh->activeReviewWorkingPaths().isEmpty());

    // A read of the working paths sweeps too.
    fresh->setOpenFileWorkingPaths({QStringLiteral("a.md")});
    // An age of exactly 30,000 ms is still alive, and one more millisecond ends it. The boundary
    // belongs to the living side.
    m_clock.advanceMilliseconds(30'000);
    EXPECT_EQ(fresh->activeOpenFileWorkingPaths(), QSet<QString>({QStringLiteral("a.md")}));
    m_clock.advanceMilliseconds(1);
    EXPECT_TRUE(fresh->activeOpenFileWorkingPaths().isEmpty());
    // The reader's own row is swept as well. Reading the paths does not renew the client that
    // asks.
    EXPECT_EQ(clientCount(), 0);
}

// Checks the stored form of the paths and the union that readers get. The stored text is compared
// exactly, so a change of order, spacing or escaping shows up here.
TEST_F(MkCloudRuntimeMailboxTest, WorkingPathsAreStoredOnceSortedByCodeUnitsAndUnitedOverClients)
{
    auto first = openMailbox(QStringLiteral("client:10:1"));
    auto second = openMailbox(QStringLiteral("client:11:1"));
    // U+FF41 sorts after "b" by code unit, U+1F600 (a surrogate pair) before U+FF41.
    first->setReviewWorkingPaths({QStringLiteral("b.md"), QString::fromUtf8("\uff41.md"),
                                  QStringLiteral("B.md"), QStringLiteral("b.md"),
                                  QString::fromUtf8("\U0001F600.md")});
    // "b.md" was given twice and is stored once. The first code units are 0x42 for "B", 0x62 for
    // "b", 0xD83D for the emoji and 0xFF41 for the last name; sorting by code point would swap the
    // last two.
    EXPECT_EQ(rawValue(QStringLiteral("SELECT review_paths_json FROM cloud_runtime_clients "
                                      "WHERE client_id = 'client:10:1';")),
              QString::fromUtf8("[\"B.md\",\"b.md\",\"\U0001F600.md\",\"\uff41.md\"]"));
    second->setReviewWorkingPaths({QStringLiteral("b.md"), QStringLiteral("c.md")});
    second->setOpenFileWorkingPaths({QStringLiteral("open.md")});
    // The two clients have four and two paths with "b.md" in common, so the union has five. The
    // answer does not depend on which mailbox asks.
    EXPECT_EQ(first->activeReviewWorkingPaths(),
              QSet<QString>({QStringLiteral("B.md"), QStringLiteral("b.md"),
                             QString::fromUtf8("\U0001F600.md"), QString::fromUtf8("\uff41.md"),
                             QStringLiteral("c.md")}));
    EXPECT_EQ(first->activeOpenFileWorkingPaths(), QSet<QString>({QStringLiteral("open.md")}));

    // Values that are no JSON list of texts add nothing.
    rawExec(QStringLiteral("UPDATE cloud_runtime_clients SET open_paths_json = '{\"a\": 1}' "
                           "WHERE client_id = 'client:11:1';"));
    // The list of the other client is now an object and adds nothing. In this one the number 3 is
    // dropped by itself, and the text beside it still counts.
    rawExec(QStringLiteral("UPDATE cloud_runtime_clients SET open_paths_json = '[\"x.md\", 3]' "
                           "WHERE client_id = 'client:10:1';"));
    EXPECT_EQ(first->activeOpenFileWorkingPaths(), QSet<QString>({QStringLiteral("x.md")}));
}

// Worker mailboxes may call the client methods without harm, so shared code need not ask first
// which kind of mailbox it holds.
TEST_F(MkCloudRuntimeMailboxTest, ANonSharedClientRegistersNothingAndItsClientCallsDoNothing)
{
    auto worker = openMailbox(QStringLiteral("worker:instance"));
    EXPECT_EQ(worker->clientId(), QStringLiteral("worker:instance"));
    EXPECT_EQ(clientCount(), 0);
    worker->touchClient();
    worker->setReviewWorkingPaths({QStringLiteral("a.md")});
    worker->setOpenFileWorkingPaths({QStringLiteral("a.md")});
    worker->removeClient();
    EXPECT_EQ(clientCount(), 0);

    // Opening alone is enough to register a shared client, and removeClient takes exactly that row
    // away again.
    auto client = openMailbox(QStringLiteral("client:5:7"));
    EXPECT_EQ(clientCount(), 1);
    client->removeClient();
    EXPECT_EQ(clientCount(), 0);
}

// Each write replaces the single row and raises its generation, starting from 1. Readers can
// compare generations to notice a change even when the status is the same.
TEST_F(MkCloudRuntimeMailboxTest, AuthorizationStateGrowsItsGenerationWithEveryWrite)
{
    auto mailbox = openMailbox(QStringLiteral("worker:a"));
    EXPECT_FALSE(mailbox->authorizationState().has_value());
    const MkCloudRuntimeAuthorizationState first = mailbox->recordAuthorizationState(
        QStringLiteral("worker:a"), MkCloudRuntimeAuthorizationStatus::authorized);
    EXPECT_EQ(first, (MkCloudRuntimeAuthorizationState {1, MkCloudRuntimeAuthorizationStatus::authorized,
                                                        QStringLiteral("worker:a")}));
    // The number column is kept in step with the status text: 1 for authorized and 0 for revoking.
    // A reader that knows just this column sees access as ended while the revocation is still
    // under way.
    EXPECT_EQ(rawValue(QStringLiteral("SELECT is_authorized FROM cloud_runtime_authorization_state;")),
              QStringLiteral("1"));
    const MkCloudRuntimeAuthorizationState second = mailbox->recordAuthorizationState(
        QStringLiteral("ui:b"), MkCloudRuntimeAuthorizationStatus::revoking);
    EXPECT_EQ(second.generation, 2);
    EXPECT_EQ(mailbox->authorizationState(), second);
    EXPECT_EQ(rawValue(QStringLiteral("SELECT is_authorized FROM cloud_runtime_authorization_state;")),
              QStringLiteral("0"));

    rawExec(QStringLiteral("UPDATE cloud_runtime_authorization_state SET status = 'paused';"));
    // An unknown status is an error and is not mapped to a default, since a guess here would
    // decide about authorization.
    EXPECT_THROW(mailbox->authorizationState(), MkStateException);
    rawExec(QStringLiteral("UPDATE cloud_runtime_authorization_state SET status = 'revoked', "
                           "changed_at = 'yesterday';"));
    // The status is valid again, so this failure comes from the time alone. The changed_at text is
    // parsed on reading and has to be a real time.
    EXPECT_THROW(mailbox->authorizationState(), MkFormatException);
}

// Builds the table as it was without a status column and lets opening a mailbox add it. The inner
// blocks close each connection before the next step changes the schema.
TEST_F(MkCloudRuntimeMailboxTest, AnOldAuthorizationTableGainsItsStatusColumn)
{
    {
        MkSqliteDatabase old(path());
        old.exec(QStringLiteral(
            "CREATE TABLE cloud_runtime_authorization_state (singleton_id INTEGER PRIMARY KEY "
            "CHECK(singleton_id = 1), generation INTEGER NOT NULL, is_authorized INTEGER NOT NULL, "
            "source_instance_id TEXT NOT NULL, changed_at TEXT NOT NULL);"
            "INSERT INTO cloud_runtime_authorization_state VALUES "
            "(1, 4, 1, 'worker:old', '2025-01-01T00:00:00.000Z');"));
    }
    {
        // The flag 1 becomes authorized, while generation 4 and the source stay as they were. The
        // upgrade does not count as a write of the state.
        auto mailbox = openMailbox(QStringLiteral("worker:a"));
        EXPECT_EQ(mailbox->authorizationState(),
                  (MkCloudRuntimeAuthorizationState {4, MkCloudRuntimeAuthorizationStatus::authorized,
                                                     QStringLiteral("worker:old")}));
    }
    // Both values map; a second open finds the column and changes nothing.
    rawExec(QStringLiteral("ALTER TABLE cloud_runtime_authorization_state RENAME TO migrated;"
                           "CREATE TABLE cloud_runtime_authorization_state (singleton_id INTEGER "
                           "PRIMARY KEY, generation INTEGER NOT NULL, is_authorized INTEGER NOT NULL, "
                           "source_instance_id TEXT NOT NULL, changed_at TEXT NOT NULL);"
                           "INSERT INTO cloud_runtime_authorization_state VALUES "
                           "(1, 2, 0, 'worker:old', '2025-01-01T00:00:00.000Z');"));
    auto mailbox = openMailbox(QStringLiteral("worker:a"));
    // The flag 0 becomes revoked. The old column cannot tell revoking from revoked, and the final
    // state is the one chosen.
    EXPECT_EQ(mailbox->authorizationState()->status, MkCloudRuntimeAuthorizationStatus::revoked);
    auto again = openMailbox(QStringLiteral("worker:b"));
    // Still 2 after another open, so repeating the upgrade neither rewrites the row nor raises its
    // generation.
    EXPECT_EQ(again->authorizationState()->generation, 2);
}

// A claim needs the workspace to be free of live clients of other processes. Clients of the
// claiming process do not count, so a window can remove the workspace it has open.
TEST_F(MkCloudRuntimeMailboxTest, OnlyTheRemoversOwnClientsLetItAcquireTheClaim)
{
    auto own = openMailbox(QStringLiteral("client:1:100"));
    auto ownSecond = openMailbox(QStringLiteral("client:1:200"));
    // "client:12:..." does not match the pattern of process 1.
    auto other = openMailbox(QStringLiteral("client:12:100"));
    auto removing = remover();

    // Process 1 asks while its own two clients and one of process 12 are registered. Only the last
    // one stands in the way.
    const MkCloudWorkspaceRemovalClaim busy =
        removing->beginWorkspaceRemoval(QStringLiteral("1"), QStringLiteral("ui:1"));
    EXPECT_EQ(busy.status, Claim::inUse);
    EXPECT_FALSE(busy.state.has_value());
    // A refused first claim leaves no row behind, so new clients are not locked out by an attempt
    // that failed.
    EXPECT_FALSE(removing->workspaceState().has_value());

    other->removeClient();
    const MkCloudWorkspaceRemovalClaim claim =
        removing->beginWorkspaceRemoval(QStringLiteral("1"), QStringLiteral("ui:1"));
    EXPECT_EQ(claim.status, Claim::acquired);
    // A fatal check, because the lines below dereference the state.
    ASSERT_TRUE(claim.state.has_value());
    EXPECT_EQ(claim.state->generation, 1);
    EXPECT_EQ(claim.state->status, WorkspaceStatus::preparingRemoval);
    EXPECT_EQ(claim.state->sourceInstanceId, QStringLiteral("ui:1"));
    EXPECT_EQ(claim.state->leaseExpiresAt, m_clock.now().addSeconds(30));
    EXPECT_EQ(removing->workspaceState(), claim.state);

    // An existing row of another process's live client keeps it unchanged.
    m_clock.advanceMilliseconds(31'000);
    // Written by SQL because opening a real client at this moment would clear the expired claim
    // that the test needs. The time comes from the test clock, so the row counts as live.
    rawExec(QStringLiteral("INSERT INTO cloud_runtime_clients (client_id, updated_at) "
                           "VALUES ('client:7:1', '%1');")
                .arg(mkCloudUtcText(m_clock.now())));
    const MkCloudWorkspaceRemovalClaim blocked =
        removing->beginWorkspaceRemoval(QStringLiteral("1"), QStringLiteral("ui:1"));
    EXPECT_EQ(blocked.status, Claim::inUse);
    // The claim is refused but still reports the existing row, with generation 1 and its old
    // lease. Even its own owner cannot renew it this way while a foreign client is active.
    EXPECT_EQ(blocked.state, claim.state);
    EXPECT_EQ(removing->workspaceState(), claim.state);
}

// Shows who may replace a claim and when. The owner can do it at once, another owner must wait for
// the lease to end, and each new claim gets a higher generation.
TEST_F(MkCloudRuntimeMailboxTest, AnotherOwnersLiveClaimIsInProgressAndAfterItsLeaseIsTakenOver)
{
    auto removing = remover();
    const MkCloudWorkspaceRemovalClaim first =
        removing->beginWorkspaceRemoval(QStringLiteral("1"), QStringLiteral("ui:first"));
    ASSERT_EQ(first.status, Claim::acquired);

    // One second of the 30-second lease is left, so the second owner is turned away and is shown
    // the claim that blocks it.
    m_clock.advanceMilliseconds(29'000);
    const MkCloudWorkspaceRemovalClaim during =
        removing->beginWorkspaceRemoval(QStringLiteral("2"), QStringLiteral("ui:second"));
    EXPECT_EQ(during.status, Claim::removalInProgress);
    EXPECT_EQ(during.state, first.state);

    // The owner itself claims again, with the next generation.
    const MkCloudWorkspaceRemovalClaim own =
        removing->beginWorkspaceRemoval(QStringLiteral("1"), QStringLiteral("ui:first"));
    EXPECT_EQ(own.status, Claim::acquired);
    // Claiming again starts a new lease as well: it now ends 59 seconds after the start and no
    // longer at 30.
    EXPECT_EQ(own.state->generation, 2);

    // This lands exactly on the end of the lease, 29 + 30 = 59 seconds. A lease that ends now
    // already counts as over, so the takeover succeeds.
    m_clock.advanceMilliseconds(30'000);
    const MkCloudWorkspaceRemovalClaim taken =
        removing->beginWorkspaceRemoval(QStringLiteral("2"), QStringLiteral("ui:second"));
    EXPECT_EQ(taken.status, Claim::acquired);
    EXPECT_EQ(taken.state->generation, 3);
    EXPECT_EQ(taken.state->sourceInstanceId, QStringLiteral("ui:second"));
    // The first owner's steps now find another generation and owner.
    EXPECT_FALSE(removing->renewWorkspaceRemoval(2, QStringLiteral("ui:first")));
    // A false result tells the late owner that it lost the claim and must stop its work. Without
    // this check it could go on deleting data under the new owner's claim.
    EXPECT_FALSE(removing->commitWorkspaceRemoval(2, QStringLiteral("ui:first")));
    EXPECT_FALSE(removing->cancelWorkspaceRemoval(2, QStringLiteral("ui:first")));
    EXPECT_EQ(removing->workspaceState(), taken.state);
}

// Walks one claim through preparingRemoval, removing and removed. Between the steps it tries calls
// with a wrong generation, a wrong owner or the wrong status, which must return false.
TEST_F(MkCloudRuntimeMailboxTest, ARemovalRunsThroughItsStatesWithGenerationAndOwnerChecked)
{
    auto removing = remover();
    const QString owner = QStringLiteral("ui:1");
    const qint64 generation =
        removing->beginWorkspaceRemoval(QStringLiteral("1"), owner).state->generation;

    m_clock.advanceMilliseconds(5'000);
    // Generation and owner are each wrong in turn. One match is not enough.
    EXPECT_FALSE(removing->renewWorkspaceRemoval(generation + 1, owner));
    EXPECT_FALSE(removing->renewWorkspaceRemoval(generation, QStringLiteral("ui:2")));
    ASSERT_TRUE(removing->renewWorkspaceRemoval(generation, owner));
    // The new lease counts from the renewal and not from the old end: 5 + 30 = 35 seconds after
    // the claim.
    EXPECT_EQ(removing->workspaceState()->leaseExpiresAt, m_clock.now().addSeconds(30));

    // Only from the status each step expects.
    EXPECT_FALSE(removing->completeWorkspaceRemoval(generation, owner));
    EXPECT_FALSE(removing->finishWorkspaceRemoval(generation, owner));
    EXPECT_FALSE(removing->purgeRemovedWorkspaceCoordinationData(generation, owner));
    ASSERT_TRUE(removing->commitWorkspaceRemoval(generation, owner));
    EXPECT_EQ(removing->workspaceState()->status, WorkspaceStatus::removing);
    // A repeated commit is refused because the row is already removing. From here there is no way
    // back either, so cancel fails too.
    EXPECT_FALSE(removing->commitWorkspaceRemoval(generation, owner));
    EXPECT_FALSE(removing->cancelWorkspaceRemoval(generation, owner));

    // A removing row refuses every shared client, whatever its lease.
    m_clock.advanceMilliseconds(60'000);
    EXPECT_EQ(refusedStatus(QStringLiteral("client:3:1")), WorkspaceStatus::removing);
    // A removal resumed after a crash keeps its status.
    const MkCloudWorkspaceRemovalClaim resumed =
        removing->beginWorkspaceRemoval(QStringLiteral("1"), owner);
    EXPECT_EQ(resumed.status, Claim::acquired);
    EXPECT_EQ(resumed.state->status, WorkspaceStatus::removing);
    const qint64 resumedGeneration = resumed.state->generation;
    // A resumed claim gets a new generation, and the steps below must use that one. The status
    // stays removing, so the work goes on where it stopped and needs no second commit.
    EXPECT_EQ(resumedGeneration, generation + 1);

    ASSERT_TRUE(removing->completeWorkspaceRemoval(resumedGeneration, owner));
    EXPECT_EQ(removing->workspaceState()->status, WorkspaceStatus::removed);
    // A removed row can still be renewed as long as it is claimed, which leaves time for a purge
    // before finish.
    ASSERT_TRUE(removing->renewWorkspaceRemoval(resumedGeneration, owner));
    ASSERT_TRUE(removing->finishWorkspaceRemoval(resumedGeneration, owner));
    // Finish drops the lease and keeps the row. What remains is a mark that the workspace is gone,
    // held by nobody.
    EXPECT_FALSE(removing->workspaceState()->leaseExpiresAt.has_value());
    EXPECT_EQ(rawValue(QStringLiteral("SELECT lease_expires_at FROM cloud_runtime_workspace_state;")),
              QStringLiteral("NULL"));

    // A finished tombstone is claimed again as already removed, by anyone.
    const MkCloudWorkspaceRemovalClaim again =
        removing->beginWorkspaceRemoval(QStringLiteral("9"), QStringLiteral("ui:9"));
    EXPECT_EQ(again.status, Claim::alreadyRemoved);
    // Even for a finished removal the caller gets a claim of its own, with the next generation and
    // a fresh lease, so it can run the purge and finish again.
    EXPECT_EQ(again.state->generation, resumedGeneration + 1);
    EXPECT_EQ(again.state->status, WorkspaceStatus::removed);
    EXPECT_EQ(again.state->leaseExpiresAt, m_clock.now().addSeconds(30));
    // While that claim lives, another owner sees the removal in progress.
    const MkCloudWorkspaceRemovalClaim foreign =
        removing->beginWorkspaceRemoval(QStringLiteral("1"), owner);
    EXPECT_EQ(foreign.status, Claim::removalInProgress);
    EXPECT_EQ(foreign.state, again.state);
}

// Fills the event log, the client table and the authorization row, then checks that purge clears
// them for the exact claim holder alone.
TEST_F(MkCloudRuntimeMailboxTest, APurgeWithAStaleGenerationDeletesNothing)
{
    // The client belongs to process 1, the same one that claims the removal. A client of another
    // process would make the claim fail here.
    auto client = openMailbox(QStringLiteral("client:1:1"));
    client->appendEvent({{QStringLiteral("type"), QStringLiteral("status")}});
    client->recordAuthorizationState(QStringLiteral("ui"), MkCloudRuntimeAuthorizationStatus::authorized);
    auto removing = remover();
    const QString owner = QStringLiteral("ui:1");
    const qint64 generation = claimAndRemove(*removing, owner);

    // The first call has the right owner with an old generation, the second the right generation
    // with a foreign owner. The next three checks show that the data survived both.
    EXPECT_FALSE(removing->purgeRemovedWorkspaceCoordinationData(generation - 1, owner));
    EXPECT_FALSE(removing->purgeRemovedWorkspaceCoordinationData(generation, QStringLiteral("ui:2")));
    EXPECT_EQ(removing->latestEventSequence(), 1);
    EXPECT_EQ(clientCount(), 1);
    EXPECT_TRUE(removing->authorizationState().has_value());

    ASSERT_TRUE(removing->purgeRemovedWorkspaceCoordinationData(generation, owner));
    // An empty log reports 0, the same as a log that was never used.
    EXPECT_EQ(removing->latestEventSequence(), 0);
    EXPECT_EQ(clientCount(), 0);
    EXPECT_FALSE(removing->authorizationState().has_value());
    // Purge keeps the workspace row. Without it clients could open the workspace again as if
    // nothing had happened.
    EXPECT_EQ(removing->workspaceState()->status, WorkspaceStatus::removed);
    // Sequences go on after the purge.
    removing->appendEvent({{QStringLiteral("type"), QStringLiteral("status")}});
    // The deleted event had sequence 1, and the new one gets 2. A reader that remembers position 1
    // therefore still receives it.
    EXPECT_EQ(removing->latestEventSequence(), 2);
}

// While a removal is being prepared, shared clients are refused, but just for the length of the
// lease. A remover that crashed at this stage cannot lock the workspace for good.
TEST_F(MkCloudRuntimeMailboxTest, APreparingRemovalRefusesClientsUntilItsLeaseEnds)
{
    auto removing = remover();
    ASSERT_EQ(removing->beginWorkspaceRemoval(QStringLiteral("1"), QStringLiteral("ui:1")).status,
              Claim::acquired);
    QString text;
    EXPECT_EQ(refusedStatus(QStringLiteral("client:2:1"), &text), WorkspaceStatus::preparingRemoval);
    EXPECT_EQ(text, QStringLiteral("Another Mnemark instance is preparing to remove this cloud workspace."));
    // The refused open left no client row behind, so it cannot block the remover.
    EXPECT_EQ(clientCount(), 0);

    m_clock.advanceMilliseconds(30'000);
    auto client = openMailbox(QStringLiteral("client:2:1"));
    // Opening at the exact end of the lease succeeds and also deletes the abandoned claim.
    EXPECT_FALSE(client->workspaceState().has_value());
    EXPECT_EQ(clientCount(), 1);
}

TEST_F(MkCloudRuntimeMailboxTest, ARefusedClientsTextsNameTheRowsStatus)
{
    const struct
    {
        WorkspaceStatus status;
        const char *text;
    } cases[] = {
        {WorkspaceStatus::removed, "This cloud workspace has been removed from Mnemark."},
        {WorkspaceStatus::removing, "This cloud workspace is being removed in another Mnemark instance."},
        {WorkspaceStatus::preparingRemoval,
         "Another Mnemark instance is preparing to remove this cloud workspace."},
    };
    for (const auto &row : cases) {
        // Builds the exception directly from a status, so the three texts are checked without
        // bringing a database into each state.
        EXPECT_EQ(MkCloudRuntimeWorkspaceUnavailableException(row.status).message(),
                  QString::fromUtf8(row.text));
    }
}

// After finish the refusal has no time limit, and an explicit registration is what lifts it.
TEST_F(MkCloudRuntimeMailboxTest, AFinishedRemovalRefusesClientsUntilTheWorkspaceIsRegisteredAgain)
{
    auto removing = remover();
    const QString owner = QStringLiteral("ui:1");
    const qint64 generation = claimAndRemove(*removing, owner);
    ASSERT_TRUE(removing->purgeRemovedWorkspaceCoordinationData(generation, owner));
    ASSERT_TRUE(removing->finishWorkspaceRemoval(generation, owner));

    // An hour passes to show that a removed row without a lease does not expire the way a claim
    // does.
    m_clock.advanceMilliseconds(3'600'000);
    QString text;
    EXPECT_EQ(refusedStatus(QStringLiteral("client:2:1"), &text), WorkspaceStatus::removed);
    EXPECT_EQ(text, QStringLiteral("This cloud workspace has been removed from Mnemark."));

    try {
        // Registration adds a client row for the ID it is given, so an ID without the "client:"
        // form is an error of the caller and throws. The row count below shows that nothing was
        // written.
        removing->beginWorkspaceRegistration(QStringLiteral("ui:2:1"));
        FAIL() << "registered";
    } catch (const MkArgumentException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Invalid argument (registrationClientId): A shared "
                                                  "runtime client ID is required.: ui:2:1"));
    }
    EXPECT_EQ(clientCount(), 0);

    // One call drops the mark of the removed workspace and registers the caller, so "client:2:5"
    // is present as soon as the workspace is open again.
    ASSERT_TRUE(removing->beginWorkspaceRegistration(QStringLiteral("client:2:5")));
    EXPECT_FALSE(removing->workspaceState().has_value());
    EXPECT_EQ(rawValue(QStringLiteral("SELECT client_id FROM cloud_runtime_clients;")),
              QStringLiteral("client:2:5"));
    auto client = openMailbox(QStringLiteral("client:2:1"));
    EXPECT_EQ(clientCount(), 2);
}

// Tries to register against each kind of unfinished removal. The result depends on the status
// first and on the lease second.
TEST_F(MkCloudRuntimeMailboxTest, RegistrationWaitsForALiveClaimAndALeaselessRemoval)
{
    auto removing = remover();
    const QString owner = QStringLiteral("ui:1");
    const qint64 generation =
        removing->beginWorkspaceRemoval(QStringLiteral("1"), owner).state->generation;
    // The claim has just been made and its lease is live, so registration returns false and does
    // not throw. The caller may try again later.
    EXPECT_FALSE(removing->beginWorkspaceRegistration(QStringLiteral("client:2:1")));
    ASSERT_TRUE(removing->commitWorkspaceRemoval(generation, owner));
    m_clock.advanceMilliseconds(31'000);
    // A removal under way whose lease ran out is still not undone by a registration.
    EXPECT_FALSE(removing->beginWorkspaceRegistration(QStringLiteral("client:2:1")));
    // Deletion may already have begun in this status, so an ended lease is no reason to open the
    // workspace again. Someone has to resume the removal and complete it.
    EXPECT_EQ(removing->workspaceState()->status, WorkspaceStatus::removing);
    EXPECT_EQ(clientCount(), 0);

    // Neither is an expired preparingRemoval row left behind by a crash.
    rawExec(QStringLiteral("UPDATE cloud_runtime_workspace_state SET status = 'preparingRemoval';"));
    // Only the status was set back; the lease is still one second past its end. An abandoned
    // preparation has not committed to deleting, so registration clears the row and adds its
    // client.
    ASSERT_TRUE(removing->beginWorkspaceRegistration(QStringLiteral("client:2:1")));
    EXPECT_FALSE(removing->workspaceState().has_value());
    EXPECT_EQ(clientCount(), 1);
}

// An unreadable status must stop both a plain read and the opening of a shared client. Treating it
// as no row would let clients into a workspace whose state is not known.
TEST_F(MkCloudRuntimeMailboxTest, AnUnknownWorkspaceStatusMakesReadingTheRowFail)
{
    // The mailbox has to be opened first, since opening creates the table that the raw insert
    // writes to.
    auto mailbox = openMailbox(QStringLiteral("worker:a"));
    rawExec(QStringLiteral("INSERT INTO cloud_runtime_workspace_state VALUES "
                           "(1, 1, 'archived', 'ui', '2025-01-01T00:00:00.000Z', NULL);"));
    EXPECT_THROW(mailbox->workspaceState(), MkStateException);
    // A refused open closes its connection and passes the failure on.
    EXPECT_THROW(openMailbox(QStringLiteral("client:1:1")), MkStateException);
}

} // namespace
