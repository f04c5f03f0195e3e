#include "editor/mk_editor/document/model/mk_node_number_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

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

} // namespace
