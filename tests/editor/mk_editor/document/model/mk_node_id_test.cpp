#include "editor/mk_editor/document/model/mk_node_id.h"
#include "foundation/mk_time.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <thread>
#include <vector>

namespace {

qint64 idNumber(const QString &id)
{
    return id.mid(QStringLiteral("MkNode-").size()).toLongLong();
}

TEST(MkNodeIdTest, IdIsPrefixAndDecimalNumber)
{
    const QString id = createNodeId();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^MkNode-[0-9]+$")).match(id).hasMatch()) << id.toStdString();
}

TEST(MkNodeIdTest, IdsWithinOneMicrosecondAreConsecutive)
{
    // A clock standing still (in the past) leaves only the increment.
    const MkManualClock clock;
    const qint64 first = idNumber(createNodeId(clock));
    EXPECT_EQ(idNumber(createNodeId(clock)), first + 1);
    EXPECT_EQ(idNumber(createNodeId(clock)), first + 2);
}

TEST(MkNodeIdTest, IdFollowsWallClockWhenItIsAhead)
{
    const qint64 farFuture = idNumber(createNodeId()) + 1'000'000'000LL;
    const MkManualClock clock(MkDateTime::fromMicrosecondsSinceEpoch(farFuture, true));
    EXPECT_EQ(idNumber(createNodeId(clock)), farFuture);
    EXPECT_GT(idNumber(createNodeId()), farFuture);
}

TEST(MkNodeIdTest, IdsStayStrictlyIncreasingAcrossEightThreads)
{
    constexpr int kThreads = 8;
    constexpr int kIdsPerThread = 20000;
    std::vector<std::vector<qint64>> numbers(kThreads);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&numbers, thread] {
            numbers[thread].reserve(kIdsPerThread);
            for (int index = 0; index < kIdsPerThread; ++index) {
                numbers[thread].push_back(idNumber(createNodeId()));
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    QSet<qint64> all;
    for (const auto &perThread : numbers) {
        for (size_t index = 1; index < perThread.size(); ++index) {
            ASSERT_LT(perThread[index - 1], perThread[index]);
        }
        for (const qint64 number : perThread) {
            all.insert(number);
        }
    }
    EXPECT_EQ(all.size(), kThreads * kIdsPerThread);
}

} // namespace
