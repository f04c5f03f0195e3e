/*
 * Drives the connectivity monitor with a hand-fed source and a manual clock, so the debounce of a
 * loss can be checked to the millisecond without real waiting. The fixture builds the monitor on
 * first use and collects what it publishes and logs in plain lists. A test sets the source's
 * fields, awaits start(), then feeds readings with change() and moves time with advance().
 * Switches such as noBackend or failReadiness have to be set before the start() they are meant to
 * affect.
 */
#include "cloud/mk_network_connectivity_monitor.h"

#include "foundation/mk_async.h"
#include "foundation/mk_manual_timer_factory.h"
#include "platform/mk_platform_exception.h"

#include <QFuture>
#include <QPromise>
#include <QStringList>

#include <QCoroFuture>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;
using Kinds = QList<MkConnectivityKind>;
constexpr MkConnectivityKind kNone = MkConnectivityKind::none;
constexpr MkConnectivityKind kWifi = MkConnectivityKind::wifi;

// Readings of the test's choosing; `events` records what happened in order.
class FakeConnectivitySource : public MkConnectivitySource
{
public:
    // Refers to the source without owning it, so the source must outlive whoever holds the
    // subscription.
    class Subscription : public MkConnectivitySubscription
    {
    public:
        explicit Subscription(FakeConnectivitySource &source) : m_source(source) {}
        QCoro::Task<void> cancel() override
        {
            // With the callback gone, a later change() fails its assertion instead of feeding a
            // cancelled subscription.
            m_source.onChange = nullptr;
            ++m_source.cancellations;
            co_return;
        }

    private:
        FakeConnectivitySource &m_source;
    };

    QCoro::Task<QList<MkConnectivityKind>> check() override
    {
        // Recorded before the failure switch is looked at, so a check that throws is still listed.
        events->append("check");
        if (failChecks) {
            throw MkPlatformException("UNAVAILABLE", "no reading");
        }
        co_return reading;
    }

    std::unique_ptr<MkConnectivitySubscription> subscribe(ChangeCallback change,
                                                          ErrorCallback error) override
    {
        // Thrown before anything is counted or stored, so a refused subscription leaves
        // `subscriptions` as it was.
        if (noBackend) {
            throw MkPlatformException("UNAVAILABLE", "No network information backend");
        }
        ++subscriptions;
        onChange = std::move(change);
        onError = std::move(error);
        return std::make_unique<Subscription>(*this);
    }

    // Delivers a reading synchronously and leaves `reading` alone, so a later check() still
    // returns the old value. Without a subscriber the assertion returns early, which keeps an
    // empty callback from being called.
    void change(const Kinds &kinds)
    {
        ASSERT_TRUE(onChange);
        onChange(kinds);
    }

    std::shared_ptr<QStringList> events = std::make_shared<QStringList>();
    Kinds reading{kWifi};
    bool noBackend = false;
    bool failChecks = false;
    int subscriptions = 0;
    int cancellations = 0;
    ChangeCallback onChange;
    ErrorCallback onError;
};

class NetworkConnectivityMonitorTest : public ::testing::Test
{
protected:
    // Building on first use lets a test prepare the source first. The callbacks reach the fixture
    // through `this`, so switches changed between two starts take effect on the next one.
    MkNetworkConnectivityMonitor &monitor()
    {
        if (!m_monitor) {
            MkNetworkConnectivityMonitor::Platform platform;
            platform.source = &source;
            // The captured `this` lives in the closure and not in the coroutine frame, so the
            // function object has to stay alive while the step waits at the gate.
            platform.ensureReady = [this]() -> QCoro::Task<void> {
                ++readinessSteps;
                if (readinessGate) {
                    QFuture<void> gate = readinessGate->future();
                    co_await gate;
                }
                if (failReadiness) {
                    throw MkPlatformException("REGISTRATION", "plug-in refused");
                }
            };
            platform.timers = &timers;
            platform.log = [this](const QString &message, const QString &) { logged.append(message); };
            platform.observeApplicationState = false;
            // The resume callback writes into the source's own list, which puts it in one sequence
            // with the checks.
            m_monitor = std::make_unique<MkNetworkConnectivityMonitor>(
                [this](bool available) { published.append(available); },
                [this] { source.events->append("resumed"); }, std::move(platform));
        }
        return *m_monitor;
    }

    // A test may have disposed the monitor already, so dispose() has to bear a second call.
    void TearDown() override
    {
        if (m_monitor) {
            mkWaitFor(m_monitor->dispose());
        }
    }

    FakeConnectivitySource source;
    // The timer factory is built from the clock, so the clock must be declared before it.
    MkManualClock clock;
    MkManualTimerFactory timers{clock};
    QList<bool> published;
    QStringList logged;
    int readinessSteps = 0;
    bool failReadiness = false;
    std::unique_ptr<QPromise<void>> readinessGate;

private:
    // Declared last and therefore destroyed first, while the source, timers and lists used by its
    // callbacks still exist.
    std::unique_ptr<MkNetworkConnectivityMonitor> m_monitor;
};

// The start publishes true. The connection returns at 499 ms, one short of the 500 ms debounce, so
// the loss is dropped and true is not published again.
TEST_F(NetworkConnectivityMonitorTest, ABriefLossBetweenTwoConnectionsGoesUnnoticed)
{
    mkWaitFor(monitor().start());
    source.change({kNone});
    timers.advance(499ms);
    source.change({kWifi});
    timers.advance(2s);
    EXPECT_EQ(published, QList<bool>{true});
}

// The loss read at the start would be due at 500 ms. The empty reading at 300 ms moves that to 800
// ms: nothing is published at 799 ms, and false follows one millisecond later.
TEST_F(NetworkConnectivityMonitorTest, ALastingLossIsReportedAfterTheDebounceWhichEachLossRestarts)
{
    source.reading = {kNone};
    mkWaitFor(monitor().start());
    timers.advance(300ms);
    source.change({}); // an empty reading has no connection either
    timers.advance(499ms);
    EXPECT_TRUE(published.isEmpty());
    timers.advance(1ms);
    EXPECT_EQ(published, QList<bool>{false});
    // The first report after construction may be false; the next loss is no change.
    source.change({kNone});
    timers.advance(1s);
    EXPECT_EQ(published, QList<bool>{false});
}

TEST_F(NetworkConnectivityMonitorTest, AnyKindButNoneIsAConnectionAndIsReportedOnce)
{
    mkWaitFor(monitor().start());
    source.change({kNone, MkConnectivityKind::vpn});
    source.change({MkConnectivityKind::ethernet});
    EXPECT_EQ(published, QList<bool>{true});
    source.change({kNone});
    timers.advance(500ms);
    // A connection is published at once, with no timer moved; only a loss waits.
    source.change({kNone, MkConnectivityKind::other});
    EXPECT_EQ(published, (QList<bool>{true, false, true}));
}

TEST_F(NetworkConnectivityMonitorTest, TwoStartsShareOneReadinessStepAndOneSubscription)
{
    readinessGate = std::make_unique<QPromise<void>>();
    readinessGate->start();
    // A QCoro task runs up to its first suspension when called, so the first start is held at the
    // gate while the second one begins.
    QCoro::Task<void> first = monitor().start();
    QCoro::Task<void> second = monitor().start();
    readinessGate->finish();
    mkWaitFor(std::move(first));
    mkWaitFor(std::move(second));
    // A start after a completed one must not subscribe or read again either.
    mkWaitFor(monitor().start());

    EXPECT_EQ(readinessSteps, 1);
    EXPECT_EQ(source.subscriptions, 1);
    EXPECT_EQ(*source.events, QStringList{"check"});
    EXPECT_EQ(published, QList<bool>{true});
}

// The two causes fail at different steps: the source refuses the subscription before any check,
// then the readiness step throws before subscribing. Both times start() returns normally and the
// error ends up in the log.
TEST_F(NetworkConnectivityMonitorTest, AFailedStartIsLoggedPublishesNothingAndCanBeRetried)
{
    source.noBackend = true;
    mkWaitFor(monitor().start());
    EXPECT_EQ(logged, QStringList{"Could not start network connectivity monitoring"});
    EXPECT_TRUE(published.isEmpty());
    EXPECT_TRUE(source.events->isEmpty());

    source.noBackend = false;
    failReadiness = true;
    mkWaitFor(monitor().start());
    EXPECT_EQ(logged.size(), 2);
    EXPECT_EQ(source.subscriptions, 0);

    failReadiness = false;
    mkWaitFor(monitor().start());
    EXPECT_EQ(source.subscriptions, 1);
    EXPECT_EQ(published, QList<bool>{true});
}

TEST_F(NetworkConnectivityMonitorTest, AFailedReadingIsLoggedAndChangesNothing)
{
    mkWaitFor(monitor().start());
    source.failChecks = true;
    mkWaitFor(monitor().refresh());
    EXPECT_EQ(logged, QStringList{"Could not read network connectivity"});
    EXPECT_EQ(published, QList<bool>{true});
    // An error from the stream is logged but leaves the subscription in place, so the next change
    // still counts.
    source.onError("stream broke");
    EXPECT_EQ(logged.last(), "Network connectivity monitoring failed");
    source.change({kNone});
    timers.advance(500ms);
    EXPECT_EQ(published, (QList<bool>{true, false})); // the subscription goes on
}

TEST_F(NetworkConnectivityMonitorTest, DisposeDuringTheWaitNeverReportsTheLoss)
{
    mkWaitFor(monitor().start());
    source.change({kNone});
    mkWaitFor(monitor().dispose());
    timers.advance(1s);
    EXPECT_EQ(published, QList<bool>{true});
    EXPECT_EQ(source.cancellations, 1);
    EXPECT_EQ(timers.activeTimerCount(), 0);
    // Starting or refreshing after dispose() does nothing: no second subscription and no second
    // check.
    mkWaitFor(monitor().start());
    mkWaitFor(monitor().refresh());
    EXPECT_EQ(source.subscriptions, 1);
    EXPECT_EQ(*source.events, QStringList{"check"});
}

TEST_F(NetworkConnectivityMonitorTest, OnResumeTheCallbackRunsBeforeTheFreshReading)
{
    mkWaitFor(monitor().start());
    source.reading = {kNone};
    monitor().didChangeAppLifecycleState(Qt::ApplicationInactive);
    monitor().didChangeAppLifecycleState(Qt::ApplicationActive);
    mkWaitFor(monitor().refresh()); // lets the detached reading finish too

    // The three checks come from the start, the resume and the explicit refresh(), in that order.
    EXPECT_EQ(*source.events, (QStringList{"check", "resumed", "check", "check"}));
    timers.advance(500ms);
    EXPECT_EQ(published, (QList<bool>{true, false}));
}

} // namespace
