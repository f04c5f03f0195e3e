#include "editor/mk_editor/document/model/mk_node_number_table.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

// The table against a reference map under a long mix of insertions, updates and removals, with
// keys drawn from a small range so that probe runs collide, wrap around the end of the array and
// are closed up by removals.
TEST(MkNodeNumberTableTest, AgreesWithAReferenceMapUnderMixedEdits)
{
    MkNodeNumberTable<int> table;
    std::map<qint64, int> reference;
    std::mt19937_64 random(7);
    for (int step = 0; step < 200'000; ++step) {
        const qint64 key = qint64(random() % 3000) - 1000;
        switch (random() % 3) {
        case 0:
            table[key] = step;
            reference[key] = step;
            break;
        case 1: {
            const bool had = reference.erase(key) > 0;
            ASSERT_EQ(table.remove(key), had) << "step " << step;
            break;
        }
        default: {
            const int *found = table.find(key);
            const auto expected = reference.find(key);
            ASSERT_EQ(found != nullptr, expected != reference.end()) << "step " << step;
            if (found) {
                ASSERT_EQ(*found, expected->second);
            }
            break;
        }
        }
        ASSERT_EQ(table.size(), qsizetype(reference.size()));
    }
    std::map<qint64, int> visited;
    table.forEach([&visited](qint64 key, int value) { visited.emplace(key, value); });
    EXPECT_EQ(visited, reference);
}

TEST(MkNodeNumberTableTest, NewKeysReadDefaultAndClearEmptiesTheTable)
{
    MkNodeNumberTable<qsizetype> table;
    EXPECT_EQ(table.find(5), nullptr);
    EXPECT_FALSE(table.remove(5));
    table.reserve(100'000);
    // Consecutive numbers, as the ids of one burst of new nodes are.
    for (qint64 key = 1'700'000'000'000'000; key < 1'700'000'000'100'000; ++key) {
        EXPECT_EQ(table[key], 0);
        table[key] = 1;
    }
    EXPECT_EQ(table.size(), 100'000);
    EXPECT_TRUE(table.contains(1'700'000'000'050'000));
    EXPECT_FALSE(table.contains(1'700'000'000'100'000));
    table.clear();
    EXPECT_TRUE(table.isEmpty());
    EXPECT_EQ(table.find(1'700'000'000'050'000), nullptr);
    table[-3] = 4;
    EXPECT_EQ(*table.find(-3), 4);
}

// Growth moves the old array over later edits: while it drains, every key stays findable once,
// values moved across keep their owners, copies and moves carry both arrays, and nothing leaks.
TEST(MkNodeNumberTableTest, KeepsEveryValueWhileAGrownTableDrains)
{
    std::vector<std::weak_ptr<int>> made;
    {
        MkNodeNumberTable<std::shared_ptr<int>> table;
        std::map<qint64, int> reference;
        std::mt19937_64 random(11);
        for (int key = 0; key < 20'000; ++key) {
            auto value = std::make_shared<int>(key);
            made.push_back(value);
            table[key] = std::move(value);
            reference[key] = key;
            // Some earlier keys go or are overwritten while an old array may still hold them.
            if (key % 7 == 3) {
                const qint64 old = qint64(random() % std::uint64_t(key));
                ASSERT_EQ(table.remove(old), reference.erase(old) > 0) << "key " << key;
            }
            if (key % 11 == 5) {
                const qint64 old = qint64(random() % std::uint64_t(key));
                table[old] = std::make_shared<int>(-int(old));
                reference[old] = -int(old);
            }
            const qint64 probe = qint64(random() % std::uint64_t(key + 1));
            const std::shared_ptr<int> *found = table.find(probe);
            const auto expected = reference.find(probe);
            ASSERT_EQ(found != nullptr, expected != reference.end()) << "key " << key;
            if (found) {
                ASSERT_EQ(**found, expected->second) << "key " << key;
            }
            ASSERT_EQ(table.size(), qsizetype(reference.size()));
            // Every 250 keys: some checks fall while an old array drains, some after.
            if (key % 250 == 249) {
                MkNodeNumberTable<std::shared_ptr<int>> copy(table);
                MkNodeNumberTable<std::shared_ptr<int>> moved(std::move(copy));
                std::map<qint64, int> seen;
                moved.forEach([&seen](qint64 each, const std::shared_ptr<int> &value) {
                    EXPECT_TRUE(seen.emplace(each, *value).second) << "key twice: " << each;
                });
                ASSERT_EQ(seen, reference) << "key " << key;
            }
        }
        std::map<qint64, int> visited;
        table.forEach([&visited](qint64 key, const std::shared_ptr<int> &value) {
            EXPECT_TRUE(visited.emplace(key, *value).second) << "key twice: " << key;
        });
        EXPECT_EQ(visited, reference);
    }
    for (const std::weak_ptr<int> &value : made) {
        EXPECT_TRUE(value.expired());
    }
}

// 0 and the smallest number mark empty and retired slots inside the array: as keys they are
// kept beside it and behave as every other key, also while a grown array drains and in copies.
TEST(MkNodeNumberTableTest, TheMarkerKeysAreOrdinaryKeys)
{
    constexpr qint64 kSmallest = std::numeric_limits<qint64>::min();
    MkNodeNumberTable<std::shared_ptr<int>> table;
    EXPECT_EQ(table.find(0), nullptr);
    EXPECT_FALSE(table.remove(kSmallest));
    table[0] = std::make_shared<int>(10);
    table[kSmallest] = std::make_shared<int>(20);
    for (qint64 key = 1; key < 5'000; ++key) {
        table[key] = std::make_shared<int>(int(key));
        table[-key] = std::make_shared<int>(-int(key));
    }
    EXPECT_EQ(table.size(), 10'000);
    ASSERT_NE(table.find(0), nullptr);
    EXPECT_EQ(**table.find(0), 10);
    EXPECT_EQ(**table.find(kSmallest), 20);
    const MkNodeNumberTable<std::shared_ptr<int>> copy(table);
    std::map<qint64, int> visited;
    copy.forEach([&visited](qint64 key, const std::shared_ptr<int> &value) {
        EXPECT_TRUE(visited.emplace(key, *value).second) << "key twice: " << key;
    });
    EXPECT_EQ(visited.size(), 10'000u);
    EXPECT_EQ(visited.at(0), 10);
    EXPECT_EQ(visited.at(kSmallest), 20);
    EXPECT_TRUE(table.remove(0));
    EXPECT_FALSE(table.remove(0));
    EXPECT_EQ(table.find(0), nullptr);
    EXPECT_EQ(table.size(), 9'999);
    EXPECT_EQ(**copy.find(0), 10);
    EXPECT_EQ(*table[kSmallest], 20);
}

// The array follows what it holds: reserved for a count it is at most a third larger, and grown
// one key at a time it stays at most twice the keys (a power of two would reach nearly three
// times past a doubling).
TEST(MkNodeNumberTableTest, IsSizedToWhatItHolds)
{
    MkNodeNumberTable<double> reserved;
    reserved.reserve(29'000);
    EXPECT_GE(reserved.capacity(), 29'000 + 29'000 / 3);
    EXPECT_LE(reserved.capacity(), 29'000 + 29'000 / 3 + 1);

    MkNodeNumberTable<double> grown;
    for (qint64 key = 1; key <= 100'000; ++key) {
        grown[key * 7919] = double(key);
    }
    // Reserving what it holds only finishes the drain of the old array.
    grown.reserve(grown.size());
    EXPECT_LE(grown.capacity(), 2 * grown.size());
    EXPECT_GE(grown.capacity(), grown.size() + grown.size() / 3);
    for (qint64 key = 1; key <= 100'000; ++key) {
        ASSERT_NE(grown.find(key * 7919), nullptr);
        ASSERT_EQ(*grown.find(key * 7919), double(key));
    }
}

// A table that held many keys and then lost most of them gives the room back, keeps every value
// while the larger array drains, and takes new keys meanwhile without running out of room.
TEST(MkNodeNumberTableTest, ShrinksOnceMostKeysAreGone)
{
    MkNodeNumberTable<std::shared_ptr<int>> table;
    constexpr qint64 kKeys = 30'000;
    for (qint64 key = 1; key <= kKeys; ++key) {
        table[key * 7919] = std::make_shared<int>(int(key));
    }
    table.reserve(table.size());
    const qsizetype full = table.capacity();
    // Keep one key in ten.
    for (qint64 key = 1; key <= kKeys; ++key) {
        if (key % 10 != 0) {
            ASSERT_TRUE(table.remove(key * 7919)) << "key " << key;
        }
    }
    ASSERT_EQ(table.size(), kKeys / 10);
    // New keys while the old array may still drain.
    for (qint64 key = kKeys + 1; key <= kKeys + 2'000; ++key) {
        table[key * 7919] = std::make_shared<int>(int(key));
    }
    table.reserve(table.size());
    EXPECT_LT(table.capacity(), full / 4);
    EXPECT_LE(table.capacity(), 2 * table.size());
    for (qint64 key = 1; key <= kKeys + 2'000; ++key) {
        const std::shared_ptr<int> *found = table.find(key * 7919);
        if (key <= kKeys && key % 10 != 0) {
            ASSERT_EQ(found, nullptr) << "key " << key;
        } else {
            ASSERT_NE(found, nullptr) << "key " << key;
            ASSERT_EQ(**found, int(key));
        }
    }
}

} // namespace
