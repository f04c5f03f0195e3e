/*
 * Drives the reveal state of answer tables by taps and reads back cell visibility and the three
 * key sets, with no widget involved. Row 0 is the header row throughout, so a tap there switches a
 * whole column and a tap on a later row switches one cell. The table-driven test brings a fresh
 * object into one of four states and taps once; the remaining tests cover the first column, what
 * concealing a column forgets, and which keys match.
 */
#include "srs/review_session/answer_editor/mk_review_answer_table_reveal.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString kTable = QStringLiteral("t1");
const QString kOther = QStringLiteral("t2");
constexpr int kRow = 2;
constexpr int kColumn = 1;

// The column and the body cell of one table, in each of the four states of the state table.
struct Start
{
    const char *name;
    // Uses taps alone, so the start is a state that a user can reach.
    std::function<void(ReviewAnswerTableReveal &)> reach;
    bool cellShown;
};

// The rows of the state table below refer to these entries by position, so their order is fixed.
const QList<Start> kStarts = {
    {"column concealed, cell concealed", [](ReviewAnswerTableReveal &) {}, false},
    {"column concealed, cell revealed",
     [](ReviewAnswerTableReveal &reveal) { reveal.tap(kTable, kRow, kColumn); }, true},
    {"column revealed, cell shown",
     [](ReviewAnswerTableReveal &reveal) { reveal.tap(kTable, 0, kColumn); }, true},
    {"column revealed, cell concealed again",
     [](ReviewAnswerTableReveal &reveal) {
         reveal.tap(kTable, 0, kColumn);
         // The order of the two taps matters: a cell tap made first would record a single reveal,
         // and the header tap would then leave the cell shown.
         reveal.tap(kTable, kRow, kColumn);
     },
     false},
};

struct Sets
{
    // Three sets of the same type, so a swapped order would still compile; setsOf fills them in
    // this order. The second holds single reveals, the third cells concealed again inside a
    // revealed column.
    QSet<QString> columns, cells, hidden;
    bool operator==(const Sets &) const = default;
};

Sets setsOf(const ReviewAnswerTableReveal &reveal)
{
    return {reveal.revealedColumns(), reveal.revealedCells(), reveal.hiddenCells()};
}

const QString kCell = ReviewAnswerTableReveal::cellKey(kTable, kRow, kColumn);
const QString kColumnKey = ReviewAnswerTableReveal::columnKey(kTable, kColumn);

TEST(ReviewAnswerTableRevealTest, TapsFollowTheStateTableOverTheThreeKeySets)
{
    struct Row
    {
        int start;
        bool onHeader;
        bool cellShown;
        Sets sets;
    };
    // Both taps are tried from each start. From start 2, for instance, column 1 is revealed;
    // tapping cell (2, 1) keeps the column key and adds the cell to the hidden set, and the same
    // tap from start 3 takes it out again.
    const QList<Row> rows = {
        {0, false, true, {{}, {kCell}, {}}},
        {0, true, true, {{kColumnKey}, {}, {}}},
        {1, false, false, {{}, {}, {}}},
        // The single reveal stays recorded until the column is concealed again.
        {1, true, true, {{kColumnKey}, {kCell}, {}}},
        {2, false, false, {{kColumnKey}, {}, {kCell}}},
        {2, true, false, {{}, {}, {}}},
        {3, false, true, {{kColumnKey}, {}, {}}},
        {3, true, false, {{}, {}, {}}},
    };
    for (const Row &row : rows) {
        const Start &start = kStarts.at(row.start);
        SCOPED_TRACE(std::string(start.name) + (row.onHeader ? ", tap on the header" : ", tap on the cell"));
        ReviewAnswerTableReveal reveal;
        start.reach(reveal);
        // Stops here when the start itself is wrong, so the checks after the tap speak of that tap
        // alone.
        ASSERT_EQ(reveal.isCellVisible(kTable, kRow, kColumn), start.cellShown);
        EXPECT_TRUE(reveal.tap(kTable, row.onHeader ? 0 : kRow, kColumn));
        EXPECT_EQ(reveal.isCellVisible(kTable, kRow, kColumn), row.cellShown);
        EXPECT_EQ(setsOf(reveal), row.sets);
        // A header cell shows exactly while its column is revealed.
        EXPECT_EQ(reveal.isCellVisible(kTable, 0, kColumn), reveal.revealedColumns().contains(kColumnKey));
    }
}

TEST(ReviewAnswerTableRevealTest, TheFirstColumnIsAlwaysShownAndHeadersStartConcealed)
{
    ReviewAnswerTableReveal reveal;
    EXPECT_TRUE(reveal.isCellVisible(kTable, 0, 0));
    EXPECT_TRUE(reveal.isCellVisible(kTable, 3, 0));
    EXPECT_FALSE(reveal.isCellVisible(kTable, 0, 1));
    EXPECT_FALSE(reveal.isCellVisible(kTable, 1, 2));
    // A tap in the first column answers false and records nothing.
    EXPECT_FALSE(reveal.tap(kTable, 1, 0));
    EXPECT_EQ(setsOf(reveal), Sets{});
}

TEST(ReviewAnswerTableRevealTest, ConcealingAColumnForgetsItsSingleChoicesButNoOtherTables)
{
    ReviewAnswerTableReveal reveal;
    reveal.tap(kTable, 1, 1);  // single reveal first
    reveal.tap(kOther, 1, 1);  // the same place in another table
    reveal.tap(kTable, 0, 1);  // column shown
    reveal.tap(kTable, 2, 1);  // one cell hidden inside it
    reveal.tap(kTable, 1, 2);  // another column of the same table
    // Drops the reveal of (1, 1) and the hiding of (2, 1) together, as both belong to column 1 of
    // this table.
    reveal.tap(kTable, 0, 1);  // column concealed again
    EXPECT_FALSE(reveal.isCellVisible(kTable, 1, 1)) << "the earlier single reveal is forgotten";
    EXPECT_FALSE(reveal.isCellVisible(kTable, 2, 1));
    EXPECT_TRUE(reveal.isCellVisible(kTable, 1, 2)) << "other columns keep their choices";
    EXPECT_TRUE(reveal.isCellVisible(kOther, 1, 1)) << "other tables keep their choices";
    // Cell (2, 1) was hidden before the column was concealed; a leftover entry would keep it
    // concealed here.
    reveal.tap(kTable, 0, 1);
    EXPECT_TRUE(reveal.isCellVisible(kTable, 2, 1)) << "a later header tap shows every cell again";
    reveal.clear();
    EXPECT_EQ(setsOf(reveal), Sets{});
}

TEST(ReviewAnswerTableRevealTest, OnlyCellKeysOfTheSameTableAndColumnMatch)
{
    struct Case
    {
        QString key;
        bool matches;
    };
    // A match needs exactly table, row and column. The last key begins like a matching one, so
    // comparing only the beginning would wrongly accept it.
    const QList<Case> cases = {
        {QStringLiteral("t1:3:1"), true},  {QStringLiteral("t1:3:2"), false},
        {QStringLiteral("t2:3:1"), false}, {QStringLiteral("t1:1"), false},
        {QStringLiteral("t1:3:x"), false}, {QStringLiteral("t1:3:1:0"), false},
    };
    for (const Case &row : cases) {
        EXPECT_EQ(ReviewAnswerTableReveal::isCellKeyForColumn(row.key, kTable, 1), row.matches)
            << row.key.toStdString();
    }
}

} // namespace
