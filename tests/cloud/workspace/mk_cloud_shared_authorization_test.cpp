/*
 * Checks how a cloud sign-in is stored and made known to other processes: the credential write,
 * the shared authorization state, the mailbox events and the refresh lease in a coordination
 * database. Each test calls build(), runs one or more operations on the fixture's actions object,
 * and reads the outcome back from the SQLite files, the fake credential map, the shown messages or
 * the captured log. The lease tests run on manual time: timers move in fixed steps with event
 * processing in between, so a wait of thirty seconds needs no real waiting. One of them starts a
 * second process to hold the lease.
 */
#include "foundation/mk_sqlite_database.h"
#include "foundation/mk_sqlite_statement.h"
#include "search/mk_search_log_capture.h"
#include "support/mk_cloud_actions_test_fixture.h"
#include "support/mk_test_paths.h"
#include "support/mk_test_process.h"

#include <QProcess>

namespace {

// The subtraction is done on whole microseconds before the division, so 30250000 microseconds
// apart gives 30.25. The result is negative when `to` lies before `from`.
double secondsBetween(const MkDateTime &from, const MkDateTime &to)
{
    return double(to.microsecondsSinceEpoch() - from.microsecondsSinceEpoch()) / 1e6;
}

// Adds a view of the lease table from outside the actions object, and a way to run a task that
// depends on manual time.
class MkCloudSharedAuthorizationTest : public CloudActionsTest
{
protected:
    // The peer process is given this same path, so both sides compete for a lease in one database.
    QString coordinationPath() const
    {
        return localRoot() + QStringLiteral("/cloud-provider-coordination.sqlite");
    }
    // The expiry of the account's refresh lease row, or none.
    std::optional<MkDateTime> leaseExpiry()
    {
        // A new connection for each call reads what is committed in the file at that moment, not a
        // remembered value.
        MkSqliteDatabase database(coordinationPath());
        // The query has no filter, so it relies on the tests here using a single lease scope; with
        // several rows it would return whichever came first.
        MkSqliteStatement select =
            database.prepare(QStringLiteral("SELECT expires_at FROM cloud_provider_refresh_leases;"));
        if (!select.step()) {
            return std::nullopt;
        }
        return MkDateTime::parseIso8601(select.columnText(0));
    }
    // The peer takes its lease under this id, so it has to equal the one derived for workspace w1
    // by the action under test. If the values differed, the two would not compete and the action
    // would run at once.
    QString scopeOfW1() const
    {
        QVariantMap configuration;
        configuration.insert(QStringLiteral("workspaceId"), QStringLiteral("w1"));
        configuration.insert(QStringLiteral("accountId"), QStringLiteral("acct"));
        configuration.insert(QStringLiteral("serverUrl"),
                             QStringLiteral("https://dav.example/remote.php/dav/files/me/"));
        return MkCloudProviderRequestCoordinator::scopeId(configuration, QStringLiteral("webdav"));
    }
    // Runs the task, moving manual time on in `step`s until it ends or `limit` passed.
    template <typename T>
    void driveManually(QCoro::Task<T> task, std::chrono::milliseconds step,
                       std::chrono::milliseconds limit, bool &done, std::exception_ptr &failure)
    {
        // The task and the result references are parameters, not captures: a coroutine keeps its
        // parameters in its own frame, while captures live in the lambda object, which is gone
        // once driveManually returns.
        auto runner = [](QCoro::Task<T> running, bool &finished,
                         std::exception_ptr &error) -> QCoro::Task<void> {
            try {
                co_await std::move(running);
            } catch (...) {
                error = std::current_exception();
            }
            // Set after success and after an exception alike; `failure` tells the two apart.
            finished = true;
        };
        QCoro::Task<void> watched = runner(std::move(task), done, failure);
        // Events run before each step and `done` is checked again, so time stops moving as soon as
        // the task has ended. With a step of 250 ms and a limit of 40 s the loop makes at most 161
        // turns.
        for (std::chrono::milliseconds passed {0}; !done && passed <= limit; passed += step) {
            QCoreApplication::processEvents();
            if (!done) {
                timers.advance(step);
            }
        }
        // Lets work that the last step made due come to its end, without moving time any further.
        for (int turn = 0; turn < 20 && !done; ++turn) {
            QCoreApplication::processEvents();
        }
        // An unfinished task is not waited for, since nothing would move manual time on during
        // that wait. The caller sees `done` still false and fails there.
        if (done) {
            mkWaitFor(std::move(watched));
        }
    }
};

TEST_F(MkCloudSharedAuthorizationTest, InteractiveSignInRecordsAuthorizingThenAuthorized)
{
    build();
    model.setActiveCloudWorkspaceId(QStringLiteral("w1"));
    std::optional<MkCloudRuntimeAuthorizationState> duringWrite;
    // Samples the shared state in the middle of the sign-in. This proves the order: authorizing is
    // recorded as generation 1 before the credential is written, and authorized as generation 2
    // after it.
    onCredentialWrite = [this, &duringWrite] { duringWrite = sharedState(); };
    mkWaitFor(actions->applyInteractiveAuthorization(workspace(QStringLiteral("w1")), session()));

    ASSERT_TRUE(duringWrite.has_value());
    EXPECT_EQ(duringWrite->generation, 1);
    EXPECT_EQ(duringWrite->status, MkCloudRuntimeAuthorizationStatus::authorizing);
    const std::optional<MkCloudRuntimeAuthorizationState> after = sharedState();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->generation, 2);
    EXPECT_EQ(after->status, MkCloudRuntimeAuthorizationStatus::authorized);
    EXPECT_EQ(after->sourceInstanceId, actions->authorizationEventSourceInstanceId());
    EXPECT_EQ(credentials.value(QStringLiteral("webdav/w1")), QStringLiteral("refresh-1"));
    EXPECT_TRUE(actions->isWorkspaceAuthorized(QStringLiteral("w1")));
    // A successful sign-in appends no event; the state row alone carries the change.
    EXPECT_TRUE(mailboxEventTexts().isEmpty());
    EXPECT_TRUE(messages.isEmpty());
    // The lease is given back.
    EXPECT_FALSE(leaseExpiry().has_value());
}

TEST_F(MkCloudSharedAuthorizationTest, SessionWithoutRefreshTokenIsRevokedAndAnnounced)
{
    build();
    mkWaitFor(actions->applyInteractiveAuthorization(workspace(QStringLiteral("w1")),
                                                     session(std::nullopt)));
    EXPECT_TRUE(credentials.isEmpty());
    const std::optional<MkCloudRuntimeAuthorizationState> after = sharedState();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->generation, 2);
    EXPECT_EQ(after->status, MkCloudRuntimeAuthorizationStatus::revoked);
    const QString source = actions->authorizationEventSourceInstanceId();
    // The text is compared as a whole, so the order of the keys counts too. The event id ends in
    // 2, the generation of the revoked state.
    EXPECT_EQ(mailboxEventTexts(),
              QStringList {QStringLiteral("{\"kind\":\"authorizationRevoked\",\"workspaceId\":\"w1\","
                                          "\"sourceInstanceId\":\"")
                           + source
                           + QStringLiteral("\",\"eventId\":\"authorization-state:2\",\"isConnected\":false,"
                                            "\"message\":\"authorization revoked\"}")});
    // The session still works in this process although the shared state says revoked, because
    // there is nothing stored that another process could use.
    EXPECT_TRUE(actions->isWorkspaceAuthorized(QStringLiteral("w1")));
    EXPECT_TRUE(messages.isEmpty());
    // An empty refresh token is handled like a missing one: nothing is written to the credential
    // store.
    mkWaitFor(actions->applyInteractiveAuthorization(workspace(QStringLiteral("w1")),
                                                     session(QString())));
    EXPECT_TRUE(credentials.isEmpty());
}

TEST_F(MkCloudSharedAuthorizationTest, FailingCredentialWriteIsShownAndRevoked)
{
    build();
    // The user sees a general sentence about the sign-in not being saved, not this cause.
    credentialWriteFailure = QStringLiteral("The Secret Service is not available.");
    mkWaitFor(actions->applyInteractiveAuthorization(workspace(QStringLiteral("w1")), session()));
    EXPECT_EQ(messages, QStringList {QStringLiteral(
                            "The cloud workspace is connected for this session, but Mnemark could not "
                            "save the sign-in securely.")});
    EXPECT_EQ(sharedState()->status, MkCloudRuntimeAuthorizationStatus::revoked);
    EXPECT_TRUE(actions->isWorkspaceAuthorized(QStringLiteral("w1")));
}

TEST_F(MkCloudSharedAuthorizationTest, ARenewedSignInThatCannotBeStoredIsLoggedAndShownOnce)
{
    build();
    const QString notSaved = QStringLiteral(
        "The cloud workspace is connected for this session, but Mnemark could not save the "
        "sign-in securely.");
    SearchLogCapture log;
    credentialWriteFailure = QStringLiteral("The Secret Service is not available.");
    // Both renewals fail and return false, but the second adds no further message.
    for (int renewal = 0; renewal < 2; ++renewal) {
        EXPECT_FALSE(mkWaitFor(actions->persistSession(workspace(QStringLiteral("w1")), session(), false)));
    }
    EXPECT_EQ(messages, QStringList {notSaved});
    // Once a renewal is stored, the next failure is news again.
    credentialWriteFailure.reset();
    EXPECT_TRUE(mkWaitFor(actions->persistSession(workspace(QStringLiteral("w1")), session(), false)));
    credentialWriteFailure = QStringLiteral("The Secret Service is not available.");
    EXPECT_FALSE(mkWaitFor(actions->persistSession(workspace(QStringLiteral("w1")), session(), false)));
    EXPECT_EQ(messages, (QStringList {notSaved, notSaved}));

    const QList<ParsedLogEntry> errors = log.errors();
    // All three failures are logged, while only two of them were shown: the first, and the one
    // after the stored renewal.
    ASSERT_EQ(errors.size(), 3);
    for (const ParsedLogEntry &error : errors) {
        EXPECT_EQ(error.message, QStringLiteral("Could not store the cloud sign-in"));
        EXPECT_EQ(error.details, QStringLiteral("workspace=w1"));
        EXPECT_TRUE(error.error.value_or(QString()).contains(QLatin1String("Secret Service")));
        // The refresh token itself must not reach the log.
        EXPECT_FALSE(error.error.value_or(QString()).contains(QLatin1String("refresh-1")));
    }
}

TEST_F(MkCloudSharedAuthorizationTest, RevocationWhoseEventCannotBeAppendedStillRecordsItsState)
{
    build();
    // Takes generation 1, so the revocation below must come out as generation 2.
    mkWaitFor(actions->recordSharedAuthorizationState(workspace(QStringLiteral("w1")),
                                                      MkCloudRuntimeAuthorizationStatus::authorized));
    {
        // The inner block closes this connection before the actions object writes to the same file
        // again.
        MkSqliteDatabase database(mailboxPath());
        // Refuses inserts into the event table while the state can still be written. If both
        // shared one transaction, the abort would take the new state with it.
        database.exec(QStringLiteral("CREATE TRIGGER refuse_events BEFORE INSERT ON cloud_runtime_events "
                                     "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    }
    SearchLogCapture capture;
    const MkCloudRuntimeAuthorizationState written = mkWaitFor(actions->recordSharedAuthorizationState(
        workspace(QStringLiteral("w1")), MkCloudRuntimeAuthorizationStatus::revoked, true));
    EXPECT_EQ(written.generation, 2);
    EXPECT_EQ(sharedState()->status, MkCloudRuntimeAuthorizationStatus::revoked);
    const QList<ParsedLogEntry> errors = capture.errors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].message, QStringLiteral("Could not append the cloud authorization revocation event"));
    EXPECT_EQ(errors[0].area, QStringLiteral("cloud authorization"));
    EXPECT_EQ(errors[0].details.value_or(QString()), QStringLiteral("workspace=w1"));
}

TEST_F(MkCloudSharedAuthorizationTest, RevocationUnderTheLeaseDeletesTheCredential)
{
    build();
    credentials.insert(QStringLiteral("webdav/w1"), QStringLiteral("refresh-0"));
    mkWaitFor(actions->revokeStoredAuthorizationUnderLease(workspace(QStringLiteral("w1"))));
    EXPECT_TRUE(credentials.isEmpty());
    // Generations start at 1, so a 2 here means that another state was recorded before the revoked
    // one.
    EXPECT_EQ(sharedState()->generation, 2);
    EXPECT_EQ(sharedState()->status, MkCloudRuntimeAuthorizationStatus::revoked);
    EXPECT_EQ(mailboxEventTexts().size(), 1);
}

TEST_F(MkCloudSharedAuthorizationTest, UnreadableMailboxIsLoggedAndRaised)
{
    build();
    const QString directory = mkWaitFor(actions->cloudRuntimeDirectory(QStringLiteral("w1")));
    // A directory in the place of the database file makes opening it fail, even for a user with
    // full rights.
    ASSERT_TRUE(QDir().mkpath(directory + QStringLiteral("/operations.sqlite")));
    SearchLogCapture capture;
    // An unreadable mailbox must not look like a workspace without any state, so the error is
    // passed on as well as logged.
    EXPECT_ANY_THROW(sharedState());
    const QList<ParsedLogEntry> errors = capture.errors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].message, QStringLiteral("Could not read shared cloud authorization state"));
}

TEST_F(MkCloudSharedAuthorizationTest, LeaseHeldByAPeerWaitsThirtySecondsThenFails)
{
    build();
    ASSERT_TRUE(QDir().mkpath(localRoot()));
    QProcess peer;
    // A real second process holds the lease, so the exclusion is tested through the database file
    // and not through memory shared within one process.
    peer.start(mkTestBinaryPath(QStringLiteral("tests/mk_cloud_peer")),
               {root.path(), root.path(), QStringLiteral("refresh-lease"), coordinationPath(), scopeOfW1()});
    ASSERT_TRUE(peer.waitForStarted(10000));
    ASSERT_TRUE(peer.waitForReadyRead(10000));
    // The peer reports once it has the lease. Starting the action earlier could let it win the
    // lease and run.
    ASSERT_EQ(peer.readLine().trimmed(), QByteArray("held"));

    int waited = 0;
    bool ran = false;
    bool done = false;
    std::exception_ptr failure;
    const MkDateTime started = clock.now();
    // The last callback counts the notices of waiting. It is expected once for the whole wait,
    // however often the lease is tried again.
    driveManually(actions->withProviderRefreshLease<int>(
                      workspace(QStringLiteral("w1")),
                      [&ran]() -> QCoro::Task<int> {
                          ran = true;
                          co_return 1;
                      },
                      [&waited] { ++waited; }),
                  std::chrono::milliseconds(250), std::chrono::seconds(40), done, failure);
    // The peer is released before the assertions, because a failing ASSERT returns from the test
    // and would leave it running.
    peer.closeWriteChannel();
    EXPECT_TRUE(mkChildEnded(peer, 10000));

    ASSERT_TRUE(done);
    EXPECT_FALSE(ran);
    EXPECT_EQ(waited, 1);
    EXPECT_GE(secondsBetween(started, clock.now()), 30.0);
    // The upper bound is the thirty seconds plus one step of 250 ms, the coarsest error the
    // stepping can add.
    EXPECT_LE(secondsBetween(started, clock.now()), 30.25);
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), MkCloudProviderRefreshLeaseUnavailable);
}

TEST_F(MkCloudSharedAuthorizationTest, LongActionKeepsItsLeaseRenewed)
{
    build();
    // Holds the action open until finish() is called, so the test decides how long the lease is
    // needed.
    auto gate = std::make_shared<QPromise<void>>();
    gate->start();
    bool done = false;
    std::exception_ptr failure;
    auto runner = [](MkCloudWorkspaceActions &target, MkCloudWorkspaceConfig config,
                     std::shared_ptr<QPromise<void>> release, bool &finished,
                     std::exception_ptr &error) -> QCoro::Task<void> {
        try {
            std::function<QCoro::Task<void>()> action = [release]() -> QCoro::Task<void> {
                const QFuture<void> released = release->future();
                co_await released;
            };
            co_await target.withProviderRefreshLease<void>(config, std::move(action));
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
    };
    // QCoro tasks start running when called, so the lease row is already there when this returns
    // and no events have to be processed first.
    QCoro::Task<void> running = runner(*actions, workspace(QStringLiteral("w1")), gate, done, failure);
    const MkDateTime start = clock.now();
    ASSERT_TRUE(leaseExpiry().has_value());
    EXPECT_NEAR(secondsBetween(start, *leaseExpiry()), 120.0, 0.01);
    // Each renewal sets the expiry to 120 s from the current time. After 30, 60 and 90 s it
    // therefore lies 150, 180 and 210 s after the start.
    for (int renewal = 1; renewal <= 3; ++renewal) {
        timers.advance(std::chrono::seconds(30));
        QCoreApplication::processEvents();
        ASSERT_TRUE(leaseExpiry().has_value());
        EXPECT_NEAR(secondsBetween(start, *leaseExpiry()), 120.0 + 30 * renewal, 0.01);
    }
    // Ends the action, after which the lease row has to be gone rather than left to expire.
    gate->finish();
    mkWaitFor(std::move(running));
    EXPECT_TRUE(done);
    EXPECT_FALSE(failure);
    EXPECT_FALSE(leaseExpiry().has_value());
}

} // namespace
