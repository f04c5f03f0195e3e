/*
 * Checks that the system clock stays usable while a process shuts down, by having the test binary
 * start itself as a child that exits with a thread still reading the clock.
 */
#include "foundation/mk_time.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Run only as a child of the test below: leaves a thread reading the clock while the process
// exits and runs its static destructors.
TEST(ClockLifetimeChild, DISABLED_ExitsWhileAThreadReadsTheClock)
{
    if (qEnvironmentVariableIsEmpty("MK_CLOCK_LIFETIME_CHILD")) {
        GTEST_SKIP() << "only run by SystemClockOutlivesStaticDestruction";
    }
    // Static, because the detached thread goes on using it after the test body has returned.
    static std::atomic<bool> running{false};
    std::thread([] {
        for (;;) {
            running = true;
            (void)MkClock::system().now();
            (void)MkClock::system().monotonicMicroseconds();
        }
    }).detach();
    // Waits until the thread is in its loop, otherwise the process might exit before the clock is
    // read at all.
    while (!running) {
        std::this_thread::yield();
    }
}

TEST(ClockLifetime, SystemClockOutlivesStaticDestruction)
{
    // Whether a read falls into the shutdown is a matter of timing, so five runs raise the chance
    // of hitting it.
    for (int run = 0; run < 5; ++run) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MK_CLOCK_LIFETIME_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=ClockLifetimeChild.DISABLED_ExitsWhileAThreadReadsTheClock")});
        ASSERT_TRUE(child.waitForFinished(30'000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    }
}

} // namespace
