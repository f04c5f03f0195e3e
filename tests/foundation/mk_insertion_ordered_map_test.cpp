/*
 * Checks a map that remembers insertion order: lookups go by key, while listing and taking the
 * oldest entry follow the order, which a move to the newest place changes.
 */
#include "foundation/mk_insertion_ordered_map.h"

#include <gtest/gtest.h>

namespace {

MkInsertionOrderedMap<int> abc()
{
    MkInsertionOrderedMap<int> map;
    map.insert(QStringLiteral("a"), 1);
    map.insert(QStringLiteral("b"), 2);
    map.insert(QStringLiteral("c"), 3);
    return map;
}

TEST(InsertionOrderedMapTest, InsertKeepsTheFirstPlaceAndValue)
{
    MkInsertionOrderedMap<int> map = abc();

    // A duplicate key is refused with false, and neither its value nor its place changes.
    EXPECT_FALSE(map.insert(QStringLiteral("a"), 9));

    EXPECT_EQ(map.keys(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(*map.find(QStringLiteral("a")), 1);
}

TEST(InsertionOrderedMapTest, MovesTakesAndRemovesKeepTheOrder)
{
    MkInsertionOrderedMap<int> map = abc();

    // Moving "a" to the end turns a, b, c into b, c, a, so the oldest entry taken below is "b". An
    // unknown key reports false and leaves the order alone.
    EXPECT_TRUE(map.moveToNewest(QStringLiteral("a")));
    EXPECT_FALSE(map.moveToNewest(QStringLiteral("x")));
    EXPECT_EQ(map.keys(), (QStringList{"b", "c", "a"}));

    const auto oldest = map.takeOldest();
    EXPECT_EQ(oldest.first, QStringLiteral("b"));
    EXPECT_EQ(oldest.second, 2);
    EXPECT_FALSE(map.contains(QStringLiteral("b")));

    EXPECT_TRUE(map.remove(QStringLiteral("c")));
    EXPECT_FALSE(map.remove(QStringLiteral("c")));
    EXPECT_EQ(map.keys(), QStringList{"a"});
    EXPECT_EQ(map.size(), 1);
    EXPECT_EQ(map.find(QStringLiteral("c")), nullptr);
}

TEST(InsertionOrderedMapTest, CopiesAreIndependentAndKeysCompareWithoutOrder)
{
    MkInsertionOrderedMap<int> map = abc();
    MkInsertionOrderedMap<int> copy = map;
    copy.moveToNewest(QStringLiteral("a"));
    copy.remove(QStringLiteral("b"));
    // The moved-from map's entries still answer through the new owner.
    MkInsertionOrderedMap<int> moved = std::move(copy);
    // The copy held c, a after its changes, so "b" joins at the end, while the source map still
    // lists a, b, c.
    moved.insert(QStringLiteral("b"), 2);

    EXPECT_EQ(map.keys(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(moved.keys(), (QStringList{"c", "a", "b"}));
    // Taking "c" leaves a, b, so the key sets differ until "c" is inserted again.
    EXPECT_EQ(moved.takeOldest().first, QStringLiteral("c"));
    EXPECT_FALSE(map.hasSameKeys(moved));
    moved.insert(QStringLiteral("c"), 3);
    EXPECT_TRUE(map.hasSameKeys(moved));
}

} // namespace
