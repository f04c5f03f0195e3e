#include "editor/mk_editor/view/node_view/table/mk_table_column_widths.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <optional>

namespace {

// Cells by row and column; a missing or empty cell shows nothing.
class FakeMeasurer : public MkTableCellMeasurer
{
public:
    struct Cell
    {
        double full = 0;
        double word = 0;
        double atomic = 0;
    };

    explicit FakeMeasurer(QList<QList<std::optional<Cell>>> cells) : m_cells(std::move(cells)) {}

    QList<int> cellCounts() const
    {
        QList<int> counts;
        for (const auto &row : m_cells)
            counts.append(int(row.size()));
        return counts;
    }
    bool isEmpty(int row, int column) const override { return !m_cells.at(row).at(column); }
    ContentWidths contentWidths(int row, int column) const override
    {
        const Cell &cell = *m_cells.at(row).at(column);
        return {cell.full, cell.word};
    }
    double widestAtomicWidth(int row, int column) const override
    {
        return m_cells.at(row).at(column)->atomic;
    }

private:
    QList<QList<std::optional<Cell>>> m_cells;
};

QList<double> widthsFor(const FakeMeasurer &measurer, double available,
                        std::optional<QList<bool>> counted = std::nullopt)
{
    const QList<int> counts = measurer.cellCounts();
    const QList<bool> rows = counted.value_or(QList<bool>(counts.size(), true));
    int columns = 0;
    for (int count : counts)
        columns = std::max(columns, count);
    return MkTableColumnWidths::compute(measurer, counts, rows, columns, available);
}

// Column A holds 100 and 60 px of text with words of 40 and 60 px, column B 300 and 100 with
// words of 80 and 100.
FakeMeasurer twoByTwo()
{
    return FakeMeasurer({{FakeMeasurer::Cell{100, 40}, FakeMeasurer::Cell{300, 80}},
                         {FakeMeasurer::Cell{60, 60}, FakeMeasurer::Cell{100, 100}}});
}

struct FittingCase
{
    double available;
    double first;
    double second;
};

class TableColumnFittingTest : public testing::TestWithParam<FittingCase>
{
};

TEST_P(TableColumnFittingTest, ColumnsFitTheAvailableWidth)
{
    const FittingCase &fitting = GetParam();
    const QList<double> widths = widthsFor(twoByTwo(), fitting.available);
    ASSERT_EQ(widths.size(), 2);
    EXPECT_NEAR(widths.at(0), fitting.first, 0.001);
    EXPECT_NEAR(widths.at(1), fitting.second, 0.001);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, TableColumnFittingTest,
    testing::Values(
        // Room to spare: the demands and the rest in proportion to the averages (104 : 224).
        FittingCase{600, 172.195, 427.805},
        // Between the minimums and the demands: A reaches its demand, B takes the rest.
        FittingCase{400, 124, 276},
        // Less than the minimums: they stay and the table scrolls.
        FittingCase{200, 84, 124},
        // No limit: the demands.
        FittingCase{std::numeric_limits<double>::infinity(), 124, 324},
        FittingCase{0, 124, 324}));

TEST(TableColumnWidthsTest, AFittingTableFillsTheWidthExactly)
{
    const QList<double> widths = widthsFor(twoByTwo(), 600);
    EXPECT_DOUBLE_EQ(std::accumulate(widths.begin(), widths.end(), 0.0), 600);
    EXPECT_DOUBLE_EQ(MkTableColumnWidths::tableWidth(widths, 600), 600);
}

TEST(TableColumnWidthsTest, TheTableWidthIsAtLeastTheSpaceUnlessUnbounded)
{
    EXPECT_DOUBLE_EQ(MkTableColumnWidths::tableWidth({84, 124}, 200), 208);
    EXPECT_DOUBLE_EQ(MkTableColumnWidths::tableWidth({84, 124}, 400), 400);
    EXPECT_DOUBLE_EQ(MkTableColumnWidths::tableWidth({84, 124}, 0), 208);
    EXPECT_DOUBLE_EQ(
        MkTableColumnWidths::tableWidth({84, 124}, std::numeric_limits<double>::infinity()), 208);
}

TEST(TableColumnWidthsTest, AnEmptyColumnIsFortyEightWideAndStillGetsItsShare)
{
    // Column B is empty in every row: base, average and demand are all 48.
    const FakeMeasurer measurer({{FakeMeasurer::Cell{100, 40}, std::nullopt},
                                 {FakeMeasurer::Cell{60, 60}, std::nullopt}});
    EXPECT_EQ(widthsFor(measurer, 100), (QList<double>{84, 48})) << "minimums that do not fit";
    EXPECT_EQ(widthsFor(measurer, std::numeric_limits<double>::infinity()),
              (QList<double>{124, 48}));
    // 300 - (124 + 48) = 128 spare, shared 104 : 48.
    const QList<double> widths = widthsFor(measurer, 300);
    EXPECT_NEAR(widths.at(0), 124 + 128.0 * 104 / 152, 1e-9);
    EXPECT_NEAR(widths.at(1), 48 + 128.0 * 48 / 152, 1e-9);
}

TEST(TableColumnWidthsTest, ALongWordCapsTheMinimumButAnImageDoesNot)
{
    const FakeMeasurer longWord({{FakeMeasurer::Cell{500, 500}}});
    EXPECT_EQ(widthsFor(longWord, 10), (QList<double>{160}));
    const FakeMeasurer image({{FakeMeasurer::Cell{500, 500, 300}}});
    EXPECT_EQ(widthsFor(image, 10), (QList<double>{340}));
}

TEST(TableColumnWidthsTest, OnlyCountedRowsWeighInTheAverages)
{
    // The second row is not counted: column A averages 100 alone, B 300.
    const QList<double> widths = widthsFor(twoByTwo(), 600, QList<bool>{true, false});
    const double spare = 600 - 448;
    EXPECT_NEAR(widths.at(0), 124 + spare * 124 / (124 + 324), 1e-9);
    EXPECT_NEAR(widths.at(1), 324 + spare * 324 / (124 + 324), 1e-9);
    // No counted row at all: the averages fall back to the minimums.
    const QList<double> none = widthsFor(twoByTwo(), 600, QList<bool>{false, false});
    EXPECT_NEAR(none.at(0), 124 + spare * 84 / 208, 1e-9);
}

TEST(TableColumnWidthsTest, ShortRowsAndNoColumnsTakeNothing)
{
    const FakeMeasurer shortRow({{FakeMeasurer::Cell{100, 40}, FakeMeasurer::Cell{100, 40}},
                                 {FakeMeasurer::Cell{300, 300}}});
    const QList<double> widths = widthsFor(shortRow, std::numeric_limits<double>::infinity());
    EXPECT_EQ(widths, (QList<double>{324, 124}));
    EXPECT_TRUE(MkTableColumnWidths::compute(shortRow, {}, {}, 0, 400).isEmpty());
}

TEST(TableColumnWidthsTest, DistributionWithoutDemandsSharesByWeight)
{
    EXPECT_EQ(MkTableColumnWidths::distribute({1, 3}, {0, 0}, 100, std::nullopt),
              (QList<double>{25, 75}));
    EXPECT_EQ(MkTableColumnWidths::distribute({0, 0}, {10, 10}, 40, std::nullopt),
              (QList<double>{20, 20}))
        << "without weights the rest is shared evenly";
    EXPECT_EQ(MkTableColumnWidths::distribute({1, 1}, {30, 30}, 40, std::nullopt),
              (QList<double>{30, 30}))
        << "nothing to hand out";
}

TEST(TableColumnWidthsTest, DistributionPastEveryDemandGrowsAllColumns)
{
    // Both columns reach their demands (60 and 70) with 50 to spare, shared 1 : 4.
    const QList<double> widths =
        MkTableColumnWidths::distribute({1, 4}, {50, 50}, 180, QList<double>{60, 70});
    EXPECT_NEAR(widths.at(0), 60 + 10, 1e-9);
    EXPECT_NEAR(widths.at(1), 70 + 40, 1e-9);
}

} // namespace
