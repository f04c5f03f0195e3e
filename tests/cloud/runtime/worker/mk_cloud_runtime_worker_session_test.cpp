/*
 * Tests the worker's session handling and the small rules around it: which remote paths are
 * accepted, how cards are compared and matched, and when the provider counts as reachable. Helpers
 * without state are called directly through the probe, while the other tests start a core, send it
 * attach or detach commands and read its status messages, call counts and state. Session and
 * reachability are kept apart: attaching offline keeps the session but leaves the provider
 * unreachable, whereas requiring the session while offline drops it.
 */
#include "cloud/runtime/worker/mk_cloud_runtime_worker_test_support.h"

#include <cmath>
#include <limits>

namespace {

using Probe = MkCloudRuntimeWorkerProbe;

class MkCloudRuntimeWorkerSessionTest : public MkCloudRuntimeWorkerTestBase
{
protected:
    // Keeps the remaining card and schedule fields constant, so two cards differ just in what a
    // test passes.
    static SrsCard sessionTestCard(std::optional<QString> id, qsizetype line, const QString &front,
                                   QList<double> state, std::optional<qint64> offset = 0)
    {
        const ReviewSchedule schedule(QStringLiteral("fsrs-6"), startTime().addSeconds(86'400),
                                      startTime(), offset, std::move(state));
        return SrsCard(std::move(id), QStringLiteral("cards.md"), front, QStringLiteral("A"),
                       line, std::nullopt, 1, false, false, schedule);
    }

    // Returns the shown text of whatever the step throws, or "no failure", so that one comparison
    // checks both that it failed and how. The catch-all matters because the steps may throw
    // different exception types.
    static QString failureText(const std::function<void()> &step)
    {
        try {
            step();
        } catch (...) {
            return mkShownExceptionText(std::current_exception());
        }
        return QStringLiteral("no failure");
    }

    // Holds no reply port, so a test that wants to see the answer adds one. Without it only the
    // published events and the state show the outcome.
    QVariantMap attachCommand(const QVariant &token) const
    {
        return {{QStringLiteral("type"), QStringLiteral("attachProviderSession")},
                {QStringLiteral("configuration"),
                 QVariantMap {{QStringLiteral("accessToken"), token},
                              {QStringLiteral("expiresAt"),
                               startTime().addSeconds(3600).toIso8601String()}}}};
    }
};

TEST_F(MkCloudRuntimeWorkerSessionTest, RemotePathsAreNormalisedOrRefused)
{
    EXPECT_EQ(Probe::validRemotePath(QStringLiteral("\\a\\\\b\\")), "a/b");
    EXPECT_EQ(Probe::validRemotePath(QStringLiteral("/Notes//day.md")), "Notes/day.md");
    // Dot segments are refused rather than resolved: a/../b does not turn into b. A path without
    // any segment is refused too, because it would name the root and not an item.
    for (const QString &path : {QString(), QStringLiteral("///"), QStringLiteral("a/../b"),
                               QStringLiteral("./a")}) {
        // The message quotes the path as it was passed, before any normalising.
        EXPECT_EQ(failureText([&] { Probe::validRemotePath(path); }),
                  QStringLiteral("Invalid argument (remotePath): must be workspace-local: \"")
                      + path + QStringLiteral("\""));
    }
    // For a directory an empty result is valid and means the root, the one difference from
    // validRemotePath shown here. Dot segments are still refused.
    EXPECT_EQ(Probe::validDirectoryPath(QString()), "");
    EXPECT_EQ(Probe::validDirectoryPath(QStringLiteral("\\//")), "");
    EXPECT_EQ(Probe::validDirectoryPath(QStringLiteral("a\\b")), "a/b");
    EXPECT_NE(failureText([] { Probe::validDirectoryPath(QStringLiteral("a/..")); }), "no failure");
    // An item at the top level has the root as its parent, written as an empty path.
    EXPECT_EQ(Probe::parentRemotePath(QStringLiteral("a")), "");
    EXPECT_EQ(Probe::parentRemotePath(QStringLiteral("a/b/c.md")), "a/b");
}

TEST_F(MkCloudRuntimeWorkerSessionTest, OperationIdsOfTheSameArgumentsDiffer)
{
    startCore(configuration());
    // Path and time are equal in both calls, so something else must make the ids differ. Otherwise
    // two operations on one file within the same clock reading would share an id.
    const QString first = Probe::operationId(*m_core, QStringLiteral("a.md"), startTime());
    const QString second = Probe::operationId(*m_core, QStringLiteral("a.md"), startTime());
    EXPECT_NE(first, second);
    EXPECT_EQ(first.size(), 64);
}

TEST_F(MkCloudRuntimeWorkerSessionTest, PersistedStatesCompareWithoutTheDayOffset)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const SrsCard base = sessionTestCard(QStringLiteral("c1"), 0, QStringLiteral("Q"), {3.0, 2.5});
    // Line, front and day offset differ here (0 and 4, Q and Other, 0 and 7), yet the cards count
    // as equal because id and scheduler state agree.
    EXPECT_TRUE(Probe::samePersistedState(
        base, sessionTestCard(QStringLiteral("c1"), 4, QStringLiteral("Other"), {3.0, 2.5}, 7)));
    EXPECT_FALSE(Probe::samePersistedState(
        base, sessionTestCard(QStringLiteral("c1"), 0, QStringLiteral("Q"), {3.0, 2.6})));
    // A shorter state list is a difference even though its only value, 3.0, agrees with the first
    // of the base card.
    EXPECT_FALSE(Probe::samePersistedState(
        base, sessionTestCard(QStringLiteral("c1"), 0, QStringLiteral("Q"), {3.0})));
    // NaN is not equal to itself, so a card with such a state does not even match itself and
    // counts as changed.
    const SrsCard withNan = sessionTestCard(QStringLiteral("c1"), 0, QStringLiteral("Q"), {3.0, nan});
    EXPECT_FALSE(Probe::samePersistedState(withNan, withNan));
    EXPECT_FALSE(Probe::samePersistedState(
        base, sessionTestCard(QStringLiteral("c2"), 0, QStringLiteral("Q"), {3.0, 2.5})));
}

TEST_F(MkCloudRuntimeWorkerSessionTest, ACardWithoutIdMatchesTheFirstOfItsLineAndFront)
{
    const QList<SrsCard> cards = {
        sessionTestCard(QStringLiteral("x"), 2, QStringLiteral("Q"), {1.0}),
        sessionTestCard(QStringLiteral("y"), 2, QStringLiteral("Q"), {2.0}),
        sessionTestCard(QStringLiteral("z"), 5, QStringLiteral("R"), {3.0}),
    };
    const std::optional<SrsCard> byLine =
        Probe::matchingCard(cards, sessionTestCard(std::nullopt, 2, QStringLiteral("Q"), {}));
    ASSERT_TRUE(byLine.has_value());
    EXPECT_EQ(byLine->id(), QStringLiteral("x"));
    EXPECT_EQ(Probe::matchingCard(cards, sessionTestCard(QStringLiteral("z"), 0, QString(), {}))
                  ->lineIndex(),
              5);
    EXPECT_FALSE(
        Probe::matchingCard(cards, sessionTestCard(std::nullopt, 3, QStringLiteral("Q"), {})));
}

TEST_F(MkCloudRuntimeWorkerSessionTest, OnlyTransportFailuresAndSuccessesChangeReachability)
{
    startCore(withSession(configuration()));
    Probe::Decorator &provider = Probe::provider(*m_core);
    QList<bool> reported;
    // The handler is called for changes only, so repeated failures or successes in the same state
    // add nothing to the list.
    provider.setReachabilityHandler([&reported](bool reachable) { reported.append(reachable); });
    ASSERT_TRUE(provider.isReachable());

    // A stale revision is an answer from the service, which shows that it can be reached, so
    // nothing is reported.
    m_cloud->scriptFault(QStringLiteral("loadItem"),
                         {.kind = MkCloudProviderErrorKind::staleRevision, .count = 1});
    EXPECT_ANY_THROW(mkWaitFor(provider.loadItem(QStringLiteral("root"))));
    m_cloud->scriptFault(QStringLiteral("loadItem"),
                         {.kind = MkCloudProviderErrorKind::transient, .count = 1});
    // The transient failure already turned the state to unreachable. The timeout that follows is a
    // transport failure as well but no change, so the list still holds a single false.
    m_cloud->scriptFault(QStringLiteral("checkReachability"), {.timeout = true, .count = 1});
    EXPECT_ANY_THROW(mkWaitFor(provider.loadItem(QStringLiteral("root"))));
    EXPECT_ANY_THROW(mkWaitFor(provider.checkReachability()));
    EXPECT_EQ(reported, QList<bool>({false}));
    m_cloud->scriptFault(QStringLiteral("loadItem"),
                         {.kind = MkCloudProviderErrorKind::notFound, .count = 1});
    EXPECT_ANY_THROW(mkWaitFor(provider.loadItem(QStringLiteral("root"))));
    // The first success reports true, and the reachability check after it finds the state
    // unchanged.
    mkWaitFor(provider.loadItem(QStringLiteral("root")));
    mkWaitFor(provider.checkReachability());
    EXPECT_EQ(reported, QList<bool>({false, true}));
}

TEST_F(MkCloudRuntimeWorkerSessionTest, AttachingOfflinePublishesOfflineAndLeavesTheProviderUnreachable)
{
    startCore(configuration());
    Probe::setNetworkAvailable(*m_core, false);
    // Drops the messages from the start, so that the checks below see just those caused by the
    // attach.
    m_received.clear();
    m_core->handle(attachCommand(QStringLiteral("token-2")));
    settle();
    const QStringList messages = statusMessages();
    ASSERT_FALSE(messages.isEmpty());
    // Each message must say offline, not only the last, so a brief "connected" before the network
    // check would fail.
    EXPECT_EQ(messages.count(QStringLiteral("offline")), messages.size()) << messages.join(',').toStdString();
    EXPECT_FALSE(Probe::provider(*m_core).isReachable());
    EXPECT_FALSE(Probe::isConnected(*m_core));
    EXPECT_TRUE(Probe::state(*m_core).session.has_value());
    // With no network the attach must not try the provider at all, neither to test the connection
    // nor to take a cursor.
    EXPECT_EQ(callCount(QStringLiteral("checkReachability")), 0);
    EXPECT_EQ(callCount(QStringLiteral("loadChanges")), 0);
}

TEST_F(MkCloudRuntimeWorkerSessionTest, AProviderCallWhileOfflineDropsTheSession)
{
    startCore(withSession(configuration()));
    ASSERT_TRUE(Probe::state(*m_core).session.has_value());
    EXPECT_NO_THROW(Probe::requireSession(*m_core));
    // Losing the network does not drop the session by itself in this step. The drop is checked
    // after requireSession has found the worker offline.
    Probe::setNetworkAvailable(*m_core, false);
    EXPECT_EQ(failureText([&] { Probe::requireSession(*m_core); }),
              "Bad state: This file is not cached and the cloud workspace is offline.");
    EXPECT_FALSE(Probe::state(*m_core).session.has_value());
    // The network coming back does not bring the session back.
    Probe::setNetworkAvailable(*m_core, true);
    EXPECT_FALSE(Probe::state(*m_core).session.has_value());
    EXPECT_NE(failureText([&] { Probe::requireSession(*m_core); }), "no failure");
}

TEST_F(MkCloudRuntimeWorkerSessionTest, ABadTokenIsRefusedWithoutItsValueAndNoEventHoldsTheToken)
{
    startCore(configuration());
    const MkCloudRequestChannel refused = MkCloudReceivePort::openRequest(m_events.get());
    QVariantMap bad = attachCommand(QStringLiteral("x"));
    // toMap returns a copy, so the changed configuration has to be put back into the command
    // below.
    QVariantMap badConfiguration = bad.value(QStringLiteral("configuration")).toMap();
    // A number in place of the text makes the token invalid, and its digits are easy to find
    // should the value leak into a message.
    badConfiguration.insert(QStringLiteral("accessToken"), 4242424242LL);
    bad.insert(QStringLiteral("configuration"), badConfiguration);
    bad.insert(QStringLiteral("replyPort"), mkCloudPortValue(refused.port));
    m_core->handle(bad);

    const MkCloudRequestChannel accepted = MkCloudReceivePort::openRequest(m_events.get());
    QVariantMap good = attachCommand(QStringLiteral("secret-token-9f2c"));
    good.insert(QStringLiteral("replyPort"), mkCloudPortValue(accepted.port));
    m_core->handle(good);
    // The accepted attach answers after queued work has run. Twenty rounds bound the wait, and the
    // assertion below reports an answer that did not come.
    for (int round = 0; round < 20 && !accepted.reply.isFinished(); ++round) {
        settle();
    }
    ASSERT_TRUE(refused.reply.isFinished());
    EXPECT_EQ(refused.reply.result().toMap().value(QStringLiteral("error")),
              QStringLiteral("Invalid argument (accessToken): must be text"));
    ASSERT_TRUE(accepted.reply.isFinished());
    EXPECT_EQ(accepted.reply.result().toMap(), (QVariantMap {{QStringLiteral("ok"), true}}));
    EXPECT_TRUE(Probe::isConnected(*m_core));

    // Opens the same database under a name of its own and reads from the beginning, so it sees the
    // events as they were stored.
    const auto mailbox = MkCloudRuntimeMailbox::open(QStringLiteral("worker:probe"), databasePath(),
                                                     m_clock);
    const QList<MkCloudRuntimeMailboxEvent> logged = mailbox->eventsAfter(0);
    // Without this check an empty log would let the loop below pass while proving nothing.
    ASSERT_FALSE(logged.isEmpty());
    for (const MkCloudRuntimeMailboxEvent &event : logged) {
        const QString json = mkCloudMessageJsonText(event.message);
        EXPECT_FALSE(json.contains(QStringLiteral("secret-token"))) << json.toStdString();
        EXPECT_FALSE(json.contains(QStringLiteral("4242424242"))) << json.toStdString();
    }
}

TEST_F(MkCloudRuntimeWorkerSessionTest, AttachingWithPollingStoresACursorOnceAndDetachingGoesOffline)
{
    QVariantMap values = configuration();
    values.insert(QStringLiteral("deltaPollingIntervalSeconds"), 60);
    startCore(values);
    MkCloudOperationStore &store = *Probe::state(*m_core).store;
    const QString cursorKey = m_cloud->changeCursorStateKey();
    // The second attach finds the cursor stored by the first and must not ask for another, hence
    // one loadChanges call for two attaches.
    for (int attach = 0; attach < 2; ++attach) {
        m_core->handle(attachCommand(QStringLiteral("token-2")));
        settle();
    }
    EXPECT_FALSE(store.runtimeState(cursorKey).value_or(QString()).isEmpty());
    EXPECT_EQ(callCount(QStringLiteral("loadChanges")), 1);
    EXPECT_TRUE(Probe::isConnected(*m_core));
    // The pass the attach asked for ends with its own status without message.
    EXPECT_EQ(statusMessages().mid(statusMessages().size() - 2),
              QStringList({QStringLiteral("connected"), QStringLiteral("null")}));

    // Detaching differs from losing the network: the network stays available, but the session is
    // gone, so the provider counts as unreachable.
    m_core->handle(QVariantMap {{QStringLiteral("type"), QStringLiteral("detachProviderSession")}});
    settle();
    EXPECT_EQ(statusMessages().last(), QStringLiteral("offline"));
    EXPECT_FALSE(Probe::state(*m_core).session.has_value());
    EXPECT_FALSE(Probe::provider(*m_core).isReachable());
    EXPECT_FALSE(Probe::isConnected(*m_core));
}

} // namespace
