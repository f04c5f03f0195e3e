/*
 * Checks that mkWaitFor hands back a task's result and rethrows its exception, whether the task
 * fails after suspending or before.
 */
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"

#include <QCoroTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

QCoro::Task<int> later(int value)
{
    co_await QCoro::sleepFor(1ms);
    co_return value;
}

QCoro::Task<> failLater()
{
    co_await QCoro::sleepFor(1ms);
    throw MkStateException(QString::fromUtf8("late failure"));
}

QCoro::Task<> failAtOnce()
{
    throw MkStateException(QString::fromUtf8("early failure"));
    // Unreachable, but it makes the function a coroutine; without it the exception would leave the
    // call itself, before any task exists.
    co_return;
}

} // namespace

TEST(MkWaitForTest, GivesResultsAndRaisesErrors)
{
    EXPECT_EQ(mkWaitFor(later(5)), 5);
    EXPECT_THROW(mkWaitFor(failLater()), MkStateException);
    EXPECT_THROW(mkWaitFor(failAtOnce()), MkStateException);
}
