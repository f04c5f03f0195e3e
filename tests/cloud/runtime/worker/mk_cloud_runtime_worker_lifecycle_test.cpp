/*
 * Runs a worker core inside the test process and checks its configuration, file lanes, command
 * chain and shutdown. A case starts the core on a configuration map, then either sends messages
 * with request and reads the answer with replyOf, or calls inner functions through the Probe
 * alias. Waits are measured on m_clock, which the cases move themselves, so thirty seconds of
 * waiting need no real time. The lease cases open a second operation store on the same database
 * and clock to play a rival instance.
 */
#include "cloud/runtime/worker/mk_cloud_runtime_worker_test_support.h"

#include "cloud/runtime/store/mk_cloud_operation_store.h"

#include <QCoroFuture>

namespace {

using Probe = MkCloudRuntimeWorkerProbe;

class MkCloudRuntimeWorkerLifecycleTest : public MkCloudRuntimeWorkerTestBase
{
protected:
    // Gives a message that holds nothing but its type; a case that needs more keys inserts them
    // into the returned map.
    static QVariantMap command(const QString &type)
    {
        return {{QStringLiteral("type"), type}};
    }
};

TEST_F(MkCloudRuntimeWorkerLifecycleTest, LeaseDurationAndFileLanesFollowTheConfiguration)
{
    struct LaneCase
    {
        const char *providerId;
        // An invalid QVariant means the key is left out of the configuration, so the provider's
        // default shows; 0 and -2 are valid variants and are really inserted.
        QVariant configured;
        qlonglong lanes;
    };
    // Settings below one come out as one lane (-2 gives 1), and 5 is taken as it stands. With no
    // setting the count depends on the provider: 2 for baidu_pan and webdav, 3 for dropbox.
    const QList<LaneCase> cases = {
        {"onedrive", 0, 1},          {"onedrive", -2, 1},   {"baidu_pan", QVariant(), 2},
        {"webdav", QVariant(), 2},   {"dropbox", QVariant(), 3}, {"onedrive", 5, 5},
    };
    for (const LaneCase &testCase : cases) {
        QVariantMap values = configuration(QString::fromLatin1(testCase.providerId));
        if (testCase.configured.isValid()) {
            values.insert(QStringLiteral("maximumConcurrentFileSynchronizations"),
                          testCase.configured);
        }
        startCore(values);
        EXPECT_EQ(Probe::diagnostics(*m_core).value(QStringLiteral("maximumFileLanes")).toLongLong(),
                  testCase.lanes)
            << testCase.providerId << " " << testCase.configured.toString().toStdString();
        // Each round needs a core built from its own values, so this one is closed and then
        // destroyed before the next start.
        closeCore();
        m_core.reset();
    }
}

TEST_F(MkCloudRuntimeWorkerLifecycleTest, TheRequestBudgetAppliesOnlyToWebDavOnTheCappedHost)
{
    struct BudgetCase
    {
        const char *providerId;
        QString serverUrl;
        bool budget;
    };
    const QString capped = mkCloudCappedWebDavHost();
    // Provider and host must both match. The upper-case row shows that the host is compared
    // without regard to case, and the onedrive row that the capped host alone is not enough.
    const QList<BudgetCase> cases = {
        {"webdav", QStringLiteral("https://") + capped.toUpper() + QStringLiteral("/dav/"), true},
        {"webdav", QStringLiteral("https://") + capped + QStringLiteral("/dav/"), true},
        {"webdav", QStringLiteral("https://dav.example.org/"), false},
        {"onedrive", QStringLiteral("https://") + capped + QStringLiteral("/dav/"), false},
    };
    for (const BudgetCase &testCase : cases) {
        QVariantMap values = configuration(QString::fromLatin1(testCase.providerId));
        values.insert(QStringLiteral("serverUrl"), testCase.serverUrl);
        startCore(values);
        const QVariant capacity =
            Probe::diagnostics(*m_core).value(QStringLiteral("providerRequestBudgetCapacity"));
        // A missing budget is reported as a null value, not as a capacity of 0, so the two states
        // stay distinct.
        EXPECT_EQ(capacity.isNull(), !testCase.budget) << testCase.serverUrl.toStdString();
        if (testCase.budget) {
            EXPECT_EQ(capacity.toLongLong(), 600);
        }
        closeCore();
        m_core.reset();
    }
}

TEST_F(MkCloudRuntimeWorkerLifecycleTest, AOneSecondLeaseSettingGivesThreeSecondLeasesRenewedEachSecond)
{
    QVariantMap values = configuration();
    values.insert(QStringLiteral("ioLeaseDurationSeconds"), 1);
    startCore(values);
    // The configured single second is raised to three.
    EXPECT_EQ(Probe::state(*m_core).ioLeaseDuration, std::chrono::seconds(3));

    MkCloudOperationStore other(m_clock);
    other.open(databasePath());
    // Tries to take the same lane as a different instance. A success really takes the lease, so
    // the call made during the action must fail, and the last one leaves the lane with the rival.
    const auto othersTake = [&] {
        return other.tryAcquireIoLease(std::chrono::seconds(3), QStringLiteral("item:a"),
                                       m_clock.now(), QStringLiteral("contentSync"),
                                       QStringLiteral("instance:2:2"), QStringLiteral("w1"))
            .has_value();
    };
    std::exception_ptr failure;
    bool done = false;
    // The closure has to stay a named local until the task is done: a coroutine reaches its
    // captures through the closure object, not through its own frame.
    auto runner = [&]() -> QCoro::Task<void> {
        std::function<QCoro::Task<void>()> action = [this]() -> QCoro::Task<void> {
            // The action lasts 6000 ms, twice the three-second lease, so it cannot finish under
            // the first lease alone.
            co_await Probe::delay(*m_core, std::chrono::milliseconds(6000));
        };
        try {
            co_await Probe::waitForIoLease(*m_core, std::move(action), QStringLiteral("item:a"));
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    };
    QCoro::Task<void> running = runner();
    settle();
    // Past the first lease's end only the renewals keep the lane.
    advance(std::chrono::milliseconds(4500), std::chrono::milliseconds(500));
    EXPECT_FALSE(done);
    EXPECT_FALSE(othersTake());
    // Brings the total to 6500 ms, past the action's 6000 ms.
    advance(std::chrono::milliseconds(2000), std::chrono::milliseconds(500));
    EXPECT_TRUE(done);
    EXPECT_FALSE(failure);
    // Released: the lane is free at once.
    EXPECT_TRUE(othersTake());
}

TEST_F(MkCloudRuntimeWorkerLifecycleTest, ALaneHeldElsewhereFailsTheWaitAfterThirtySeconds)
{
    startCore(configuration());
    MkCloudOperationStore other(m_clock);
    other.open(databasePath());
    // One hour far outlasts the wait, so the lane cannot come free by expiry while the worker is
    // trying.
    ASSERT_TRUE(other.tryAcquireIoLease(std::chrono::hours(1), QStringLiteral("item:a"),
                                        m_clock.now(), QStringLiteral("contentSync"),
                                        QStringLiteral("instance:2:2"), QStringLiteral("w1")));
    // Stays false only if the action is never started without the lane.
    bool ran = false;
    const MkDateTime began = m_clock.now();
    const std::exception_ptr failure = drive(Probe::waitForIoLease(
        *m_core,
        [&ran]() -> QCoro::Task<void> {
            ran = true;
            co_return;
        },
        QStringLiteral("item:a")));
    ASSERT_TRUE(failure);
    EXPECT_EQ(mkShownExceptionText(failure),
              "Bad state: Another Mnemark instance is still synchronizing this file.");
    EXPECT_FALSE(ran);
    const qint64 waited = m_clock.now().microsecondsSinceEpoch() - began.microsecondsSinceEpoch();
    // In microseconds: at least 30 seconds, with less than 0.2 seconds of overshoot allowed.
    EXPECT_GE(waited, 30'000'000);
    EXPECT_LT(waited, 30'200'000);
}

TEST_F(MkCloudRuntimeWorkerLifecycleTest, ALeaseTakenOverMidActionFailsItAndLeavesTheNewHolder)
{
    startCore(configuration());
    MkCloudOperationStore other(m_clock);
    other.open(databasePath());
    std::optional<MkCloudIoLease> taken;
    const std::exception_ptr failure = drive(Probe::waitForIoLease(
        *m_core,
        [&]() -> QCoro::Task<void> {
            // Time passes without the renewal getting a turn, as in a stalled process.
            m_clock.advanceMilliseconds(31'000);
            // The rival gets the lane only if the worker's lease has already run out, so the
            // default lease must be shorter than the 31-second jump.
            taken = other.tryAcquireIoLease(std::chrono::seconds(30), QStringLiteral("item:a"),
                                            m_clock.now(), QStringLiteral("contentSync"),
                                            QStringLiteral("instance:2:2"), QStringLiteral("w1"));
            co_return;
        },
        QStringLiteral("item:a")));
    ASSERT_TRUE(taken.has_value());
    ASSERT_TRUE(failure);
    EXPECT_EQ(mkShownExceptionText(failure),
              "Bad state: The cloud file operation lease expired before completion.");
    // The failed worker must not release the lane by name alone, as that would drop the lease of
    // the new holder.
    EXPECT_TRUE(other.ownsIoLease(*taken, m_clock.now()));
}

TEST_F(MkCloudRuntimeWorkerLifecycleTest, UnknownTypesAnswerTheUnknownCommandError)
{
    startCore(configuration());
    EXPECT_EQ(replyOf(request(command(QStringLiteral("x")))).toMap(),
              (QVariantMap {{QStringLiteral("error"),
                             QStringLiteral("Bad state: Unknown cloud worker command \"x\".")}}));
    // A message without a type is answered too, with the missing type shown as null.
    EXPECT_EQ(replyOf(request({})).toMap().value(QStringLiteral("error")),
              QStringLiteral("Bad state: Unknown cloud worker command \"null\"."));
    // Without a port nothing can be answered, and the chain goes on.
    m_core->handle(command(QStringLiteral("x")));
    EXPECT_TRUE(replyOf(request(command(QStringLiteral("syncQueue"))))
                    .toMap()
                    .contains(QStringLiteral("entries")));
}

TEST_F(MkCloudRuntimeWorkerLifecycleTest, OneWayMessagesNeverAnswerAndFailingStepsKeepTheOrder)
{
    startCore(configuration());
    QList<QFuture<QVariant>> oneWay;
    for (const QString &type : {QStringLiteral("sync"), QStringLiteral("cancelIndexScan"),
                               QStringLiteral("setNetworkAvailable"),
                               QStringLiteral("setReviewWorkingSet"),
                               QStringLiteral("setOpenFileWorkingSet")}) {
        oneWay.append(request(command(type)));
    }
    // The item id is given but the path is left out, which makes this step fail.
    QVariantMap missingPath = command(QStringLiteral("documentSyncStatus"));
    missingPath.insert(QStringLiteral("itemId"), QStringLiteral("i1"));
    const QFuture<QVariant> failing = request(missingPath);
    // Sent before the failing step has been awaited, so it stands behind that step in the chain
    // and shows that an error does not stop the chain.
    const QFuture<QVariant> next = request(command(QStringLiteral("runtimeStatus")));
    EXPECT_TRUE(replyOf(failing).toMap().contains(QStringLiteral("error")));
    EXPECT_TRUE(failing.isFinished());
    EXPECT_TRUE(replyOf(next).toMap().contains(QStringLiteral("diagnostics")));
    // Checked last: a command queued after the one-way messages has been answered by now, so their
    // futures are not merely waiting for a turn.
    for (const QFuture<QVariant> &reply : oneWay) {
        EXPECT_FALSE(reply.isFinished());
    }
}

TEST_F(MkCloudRuntimeWorkerLifecycleTest, CloseAnswersOnceAfterTheChainAndIgnoresEverythingLater)
{
    startCore(withSession(configuration()));
    int ended = 0;
    m_core->setEndedHandler([&ended] { ++ended; });
    // All four requests go out before any answer is read, which puts close behind syncQueue and
    // ahead of the last two.
    const QFuture<QVariant> queued = request(command(QStringLiteral("syncQueue")));
    const QFuture<QVariant> closed = request(command(QStringLiteral("close")));
    const QFuture<QVariant> secondClose = request(command(QStringLiteral("close")));
    const QFuture<QVariant> later = request(command(QStringLiteral("runtimeStatus")));
    EXPECT_TRUE(replyOf(queued).toMap().contains(QStringLiteral("entries")));
    EXPECT_EQ(replyOf(closed).toMap(), (QVariantMap {{QStringLiteral("ok"), true}}));
    settle();
    // Two close messages still call the ended handler once.
    EXPECT_EQ(ended, 1);
    // Requests behind the first close get no answer at all, not even an error, so their futures
    // stay open.
    EXPECT_FALSE(secondClose.isFinished());
    EXPECT_FALSE(later.isFinished());
    EXPECT_TRUE(m_core->isClosed());
}

TEST_F(MkCloudRuntimeWorkerLifecycleTest, AFailureEscapingABackgroundTaskEndsTheWorkerInOrder)
{
    startCore(configuration());
    int ended = 0;
    m_core->setEndedHandler([&ended] { ++ended; });
    const QFuture<void> task =
        Probe::startBackgroundTask(*m_core, []() -> QCoro::Task<void> {
            // The co_return after the throw is never reached, but it makes the lambda a coroutine,
            // so the exception arises inside the task and not in the call that starts it.
            throw MkStateException(QStringLiteral("pass failed"));
            co_return;
        });
    settle();
    EXPECT_TRUE(task.isFinished());
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(m_core->isClosed());
    // A task that ends well leaves the worker running.
    startCore(configuration());
    // Runs on a fresh core, because the failure above closed the previous one.
    Probe::startBackgroundTask(*m_core, []() -> QCoro::Task<void> { co_return; });
    settle();
    EXPECT_FALSE(m_core->isClosed());
}

TEST_F(MkCloudRuntimeWorkerLifecycleTest, CreatedFilesGetTheContentTypeOfTheirExtension)
{
    // Only the last suffix counts, without regard to case: archive.tar.gz is judged by gz.
    // Suffixes without an entry, such as svg and mp4, and names without a dot fall back to
    // application/octet-stream. The text types carry a charset.
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("Notes.MD"), QStringLiteral("text/markdown; charset=utf-8")},
        {QStringLiteral("a.markdown"), QStringLiteral("text/markdown; charset=utf-8")},
        {QStringLiteral("a.txt"), QStringLiteral("text/plain; charset=utf-8")},
        {QStringLiteral("photo.JPEG"), QStringLiteral("image/jpeg")},
        {QStringLiteral("voice.oga"), QStringLiteral("audio/ogg")},
        {QStringLiteral("song.wma"), QStringLiteral("audio/x-ms-wma")},
        {QStringLiteral("archive.tar.gz"), QStringLiteral("application/octet-stream")},
        {QStringLiteral("drawing.svg"), QStringLiteral("application/octet-stream")},
        {QStringLiteral("clip.mp4"), QStringLiteral("application/octet-stream")},
        {QStringLiteral("a.webp"), QStringLiteral("image/webp")},
        {QStringLiteral("a.Flac"), QStringLiteral("audio/flac")},
        {QStringLiteral("README"), QStringLiteral("application/octet-stream")},
    };
    for (const auto &[name, type] : cases) {
        EXPECT_EQ(Probe::contentType(name), type) << name.toStdString();
    }
}

} // namespace
