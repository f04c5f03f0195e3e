/*
 * Shows that a chain runs coroutine steps one at a time and that a step's failure reaches the task
 * returned for that step, while the next step still runs. A promise serves as a gate that holds
 * the first step open, so the order can be checked halfway.
 */
#include "foundation/mk_serial_chain.h"

#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"

#include <QFuture>
#include <QPromise>

#include <QCoroFuture>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(MkSerialChainTest, StepsRunOneAfterAnotherAndAFailureReachesOnlyItsCaller)
{
    MkSerialChain chain;
    QStringList order;
    // Shared because std::function needs a callable it can copy, and a QPromise can only be moved.
    auto gate = std::make_shared<QPromise<void>>();
    gate->start();

    // A coroutine lambda reads its captures from the closure, so the closure has to outlive the
    // run.
    std::function<QCoro::Task<void>()> first = [&order, gate]() -> QCoro::Task<void> {
        order.append(QStringLiteral("first started"));
        QFuture<void> opened = gate->future();
        co_await opened;
        order.append(QStringLiteral("first done"));
        throw MkStateException(QStringLiteral("first failed"));
    };
    std::function<QCoro::Task<void>()> second = [&order]() -> QCoro::Task<void> {
        order.append(QStringLiteral("second"));
        co_return;
    };
    QCoro::Task<void> firstRun = chain.append(first);
    QCoro::Task<void> secondRun = chain.append(second);
    EXPECT_FALSE(chain.isIdle());
    // The first step has already run up to its gate inside append(), and the second has not begun.
    EXPECT_EQ(order, QStringList{QStringLiteral("first started")});

    gate->finish();
    // The exception comes out of the first task alone; waiting for the second one must not throw.
    EXPECT_THROW(mkWaitFor(std::move(firstRun)), MkStateException);
    mkWaitFor(std::move(secondRun));
    EXPECT_EQ(order, (QStringList{QStringLiteral("first started"), QStringLiteral("first done"),
                                  QStringLiteral("second")}));
    EXPECT_TRUE(chain.isIdle());
}

} // namespace
