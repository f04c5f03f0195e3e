/*
 * Checks how node ids are made, read back as numbers and used as keys. createNodeId writes a
 * prefix and a decimal number, and mkNodeIdNumber gives the number back for texts in that exact
 * spelling; other texts stay text ids. The node, set and hash tests then check that both forms
 * behave alike from outside, while two spellings of one number remain two ids. The last number
 * given out is shared by the whole process and moves forward from test to test, so expected ids
 * are derived from an earlier id and not written as constants.
 */
#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/mk_node_id_hash.h"
#include "foundation/mk_time.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <limits>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Cuts off the seven characters of the prefix and parses the rest. toLongLong answers 0 for text
// that is no number, so pass just ids that came from createNodeId.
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
    // The first number depends on what earlier tests drew, so the test fixes the distances: N, N +
    // 1, N + 2.
    const qint64 first = idNumber(createNodeId(clock));
    EXPECT_EQ(idNumber(createNodeId(clock)), first + 1);
    EXPECT_EQ(idNumber(createNodeId(clock)), first + 2);
}

TEST(MkNodeIdTest, IdFollowsWallClockWhenItIsAhead)
{
    // The ids count microseconds, so this lies 1,000 seconds past the number just drawn, far
    // enough that the real clock can't catch up during the test.
    const qint64 farFuture = idNumber(createNodeId()) + 1'000'000'000LL;
    const MkManualClock clock(MkDateTime::fromMicrosecondsSinceEpoch(farFuture, true));
    EXPECT_EQ(idNumber(createNodeId(clock)), farFuture);
    // The real clock is now behind the last number. The generator has to go on from that number,
    // since falling back to the clock could repeat ids.
    EXPECT_GT(idNumber(createNodeId()), farFuture);
}

// Checks two things: the numbers one thread draws rise strictly, and no two threads draw the same
// number.
TEST(MkNodeIdTest, IdsStayStrictlyIncreasingAcrossEightThreads)
{
    constexpr int kThreads = 8;
    constexpr int kIdsPerThread = 20000;
    std::vector<std::vector<qint64>> numbers(kThreads);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        // The outer vector has its final size before the first thread starts and each thread fills
        // just its own element, so no lock is needed. The thread index is captured by value
        // because the loop goes on changing it.
        threads.emplace_back([&numbers, thread] {
            numbers[thread].reserve(kIdsPerThread);
            for (int index = 0; index < kIdsPerThread; ++index) {
                numbers[thread].push_back(idNumber(createNodeId()));
            }
        });
    }
    // The joins must come before the reads below: they make the threads' writes visible here.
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
    // The set drops duplicates, so it reaches 8 * 20,000 = 160,000 entries just when all numbers
    // differ.
    EXPECT_EQ(all.size(), kThreads * kIdsPerThread);
}

struct IdNumberCase
{
    // A null-terminated UTF-16 literal: fromUtf16 gets no length and reads up to the terminator.
    const char16_t *id;
    std::optional<qint64> number;
};

class MkNodeIdNumberTest : public ::testing::TestWithParam<IdNumberCase>
{
};

TEST_P(MkNodeIdNumberTest, OnlyIdsWrittenAsCreateNodeIdWritesThemHaveANumber)
{
    const IdNumberCase &row = GetParam();
    const QString id = QString::fromUtf16(row.id);
    EXPECT_EQ(mkNodeIdNumber(id), row.number) << id.toStdString();
    // A number must lead back to the very same text. That is why "MkNode-007" can't have one: 7
    // would be written as "MkNode-7".
    if (row.number) {
        EXPECT_EQ(mkNodeIdForNumber(*row.number), id);
    }
}

// Both ends of the qint64 range have a number, while one past the maximum has none. Leading zeros,
// "-0" and a plus sign are refused because the number would be written differently, and trailing
// text or another prefix makes a plain text id.
INSTANTIATE_TEST_SUITE_P(
    Ids, MkNodeIdNumberTest,
    ::testing::Values(IdNumberCase{u"MkNode-1734271234567890", 1734271234567890LL},
                      IdNumberCase{u"MkNode-0", 0}, IdNumberCase{u"MkNode--42", -42},
                      IdNumberCase{u"MkNode-9223372036854775807",
                                   std::numeric_limits<qint64>::max()},
                      IdNumberCase{u"MkNode--9223372036854775808",
                                   std::numeric_limits<qint64>::min()},
                      IdNumberCase{u"MkNode-9223372036854775808", std::nullopt},
                      IdNumberCase{u"MkNode-99999999999999999999", std::nullopt},
                      IdNumberCase{u"MkNode-007", std::nullopt},
                      IdNumberCase{u"MkNode--0", std::nullopt},
                      IdNumberCase{u"MkNode-+5", std::nullopt},
                      IdNumberCase{u"MkNode-", std::nullopt},
                      IdNumberCase{u"MkNode-12a", std::nullopt},
                      IdNumberCase{u"MkNode-12-body", std::nullopt},
                      IdNumberCase{u"mknode-12", std::nullopt},
                      IdNumberCase{u"p1", std::nullopt}, IdNumberCase{u"", std::nullopt}));

TEST(MkNodeIdTest, NodeAnswersTheIdItWasGivenInEitherForm)
{
    for (const QString &id : {createNodeId(), QStringLiteral("MkNode-007"), QStringLiteral("p1"),
                              QString(), createNodeId() + QStringLiteral("-body")}) {
        EXPECT_EQ(MkNode(id).id(), id) << id.toStdString();
    }
}

TEST(MkNodeIdTest, SameIdComparesNumbersAndTextsButNeverOneWithTheOther)
{
    const QString id = createNodeId();
    EXPECT_TRUE(MkNode(id).hasSameId(MkNode(id)));
    EXPECT_FALSE(MkNode(id).hasSameId(MkNode(createNodeId())));
    EXPECT_TRUE(MkNode(QStringLiteral("p1")).hasSameId(MkNode(QStringLiteral("p1"))));
    // The first id is a number and the second a text, so they differ although both digits read as
    // 7.
    EXPECT_FALSE(MkNode(QStringLiteral("MkNode-7")).hasSameId(MkNode(QStringLiteral("MkNode-07"))));
}

TEST(MkNodeIdTest, IdSetsFindNodesByIdTextAndUniteBothKinds)
{
    const auto numbered = std::make_shared<MkNode>(createNodeId());
    const auto named = std::make_shared<MkNode>(QStringLiteral("named"));
    const auto other = std::make_shared<MkNode>(createNodeId());
    MkNodeIdSet first;
    first.insert(*numbered);
    MkNodeIdSet second;
    second.insert(*named);
    second.insert(*numbered);

    MkNodeIdSet united;
    united.unite(first);
    united.unite(second);
    // Three insertions, but the numbered node is in both sets and counts once.
    EXPECT_EQ(united.size(), 2);
    EXPECT_TRUE(united.contains(numbered->id()));
    EXPECT_TRUE(united.contains(QStringLiteral("named")));
    EXPECT_FALSE(united.contains(other->id()));
    // An id written another way than createNodeId writes it is a different id.
    EXPECT_FALSE(united.contains(QStringLiteral("MkNode-0") + numbered->id().mid(7)));
    // The first set, shared by the union while it was empty, keeps its own ids.
    EXPECT_EQ(first.size(), 1);
    EXPECT_FALSE(first.contains(QStringLiteral("named")));
}

TEST(MkNodeIdTest, AnIdRemovedAsTextLeavesTheHashForItsNodeInEitherForm)
{
    const auto numbered = std::make_shared<MkNode>(createNodeId());
    const auto named = std::make_shared<MkNode>(QStringLiteral("MkNode-007"));
    MkNodeIdHash<int> hash;
    hash.insert(*numbered, 1);
    hash.insert(*named, 2);

    // "MkNode-7" is a number id and "MkNode-007" a text id, so this removal must find nothing and
    // leave the second entry alone.
    EXPECT_FALSE(hash.remove(QStringLiteral("MkNode-7")));
    EXPECT_TRUE(hash.remove(numbered->id()));
    EXPECT_FALSE(hash.contains(*numbered));
    // An assertion that stops the test, because the next line writes through the pointer. That
    // write has to show when the entry is then looked up by its node.
    ASSERT_NE(hash.find(QStringLiteral("MkNode-007")), nullptr);
    *hash.find(QStringLiteral("MkNode-007")) = 3;
    EXPECT_EQ(*hash.find(*named), 3);
    EXPECT_TRUE(hash.remove(QStringLiteral("MkNode-007")));
    EXPECT_TRUE(hash.isEmpty());
}

// Derived ids, as a code block gives its parts, are written as text: tens of thousands of them
// must stay findable, removable and counted while their table grows.
TEST(MkNodeIdTest, ManyTextIdsKeepTheirValuesWhileTheHashGrows)
{
    MkNodeIdHash<int> hash;
    std::map<QString, int> reference;
    for (int index = 0; index < 40'000; ++index) {
        const QString id = QStringLiteral("block-%1-body").arg(index);
        hash[id] = index;
        reference[id] = index;
        // Every third step removes an id inserted earlier: step 2 removes block-1, step 5 block-2,
        // step 8 block-4. Removals are thus spread over the whole growth.
        if (index % 3 == 2) {
            const QString gone = QStringLiteral("block-%1-body").arg(index / 2);
            ASSERT_EQ(hash.remove(gone), reference.erase(gone) > 0) << index;
        }
        ASSERT_EQ(hash.size(), qsizetype(reference.size()));
    }
    for (const auto &[id, value] : reference) {
        const int *found = hash.find(id);
        ASSERT_NE(found, nullptr) << id.toStdString();
        EXPECT_EQ(*found, value);
    }
    EXPECT_FALSE(hash.contains(QStringLiteral("block-1-body")));
    qsizetype visited = 0;
    hash.forEachValue([&visited](int) { ++visited; });
    EXPECT_EQ(visited, qsizetype(reference.size()));

    MkNodeIdHash<int> united;
    // This key is in both hashes, and unite lets the argument's value win: -1 becomes 39,999.
    // "other" is in the target alone and stays, hence one entry more than the reference.
    united[QStringLiteral("block-39999-body")] = -1;
    united[QStringLiteral("other")] = 7;
    united.unite(hash);
    EXPECT_EQ(united.size(), qsizetype(reference.size()) + 1);
    EXPECT_EQ(*united.find(QStringLiteral("block-39999-body")), 39'999);
    EXPECT_EQ(*united.find(QStringLiteral("other")), 7);
}

} // namespace
