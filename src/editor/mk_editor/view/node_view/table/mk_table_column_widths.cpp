/*
 * Turns the measurements of a table's cells into one fixed width per column. A pass over the cells
 * gathers sums and maxima, and from these each column gets a base it may not go below, a demand at
 * which its content fits on one line, and an average between the two that serves as its weight.
 * The available width then decides: the demands when it is unbounded, the bases when even they are
 * too wide, otherwise a sharing out by distribute, either from the bases towards the demands or of
 * the surplus on top of the demands. No state is kept between calls.
 */
#include "editor/mk_editor/view/node_view/table/mk_table_column_widths.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

double sumOf(const QList<double> &values)
{
    return std::accumulate(values.begin(), values.end(), 0.0);
}

} // namespace

// A width of 0 counts as no limit, just like infinity or NaN; a negative width does not.
bool MkTableColumnWidths::isUnbounded(double availableWidth)
{
    return !std::isfinite(availableWidth) || availableWidth == 0;
}

double MkTableColumnWidths::tableWidth(const QList<double> &widths, double availableWidth)
{
    const double sum = sumOf(widths);
    if (isUnbounded(availableWidth))
        return sum;
    // Columns of 300 in a space of 500 give a table 500 wide; columns of 620 keep their 620 and
    // overflow.
    return std::max(sum, availableWidth);
}

// Example with one counted row and no atoms: words of 30 and 60 and full widths of 76 and 276 give
// bases 54 and 84, and demands and averages 100 and 300. At 300 available, the 162 above the bases
// is split 1 to 3, giving 94.5 and 205.5. At 500, the surplus of 100 is split likewise, giving 125
// and 375.
QList<double> MkTableColumnWidths::compute(const MkTableCellMeasurer &measurer,
                                           const QList<int> &cellCounts,
                                           const QList<bool> &countedRows, int columnCount,
                                           double availableWidth)
{
    if (columnCount <= 0)
        return {};
    QList<double> sumFull(columnCount, 0.0);
    QList<double> maxFull(columnCount, 0.0);
    QList<double> maxWord(columnCount, 0.0);
    QList<double> maxAtomic(columnCount, 0.0);
    int counted = 0;
    for (qsizetype row = 0; row < cellCounts.size(); ++row) {
        const bool counts = row < countedRows.size() && countedRows.at(row);
        counted += counts ? 1 : 0;
        // Cells beyond the column count are ignored, and a shorter row adds nothing to the columns
        // it lacks.
        const int cells = std::min(cellCounts.at(row), columnCount);
        for (int column = 0; column < cells; ++column) {
            // An empty cell adds no width, but its row stays in the divisor: a full width of 100
            // in one of two counted rows averages 50.
            if (measurer.isEmpty(int(row), column))
                continue;
            const MkTableCellMeasurer::ContentWidths widths = measurer.contentWidths(int(row), column);
            if (counts)
                sumFull[column] += widths.full;
            maxFull[column] = std::max(maxFull[column], widths.full);
            maxWord[column] = std::max(maxWord[column], widths.word);
            maxAtomic[column] = std::max(maxAtomic[column],
                                         measurer.widestAtomicWidth(int(row), column));
        }
    }
    QList<double> base(columnCount);
    QList<double> average(columnCount);
    QList<double> demand(columnCount);
    for (int column = 0; column < columnCount; ++column) {
        // The cap applies to words after padding, so a word of 150 gives 160 and not 174. Atoms
        // are not capped: one of 320 makes the base 360.
        base[column] = std::max(std::clamp(maxWord[column] + kCellPadding, kMinimumColumnWidth,
                                           kMaximumWordColumnWidth),
                                maxAtomic[column] + kAtomicPadding);
        // With no counted rows the mean is 0, which avoids a division by zero and leaves the base
        // as the average.
        const double meanFull = counted > 0 ? sumFull[column] / counted : 0;
        average[column] = std::max(base[column], meanFull + kCellPadding);
        demand[column] = std::max(base[column], maxFull[column] + kCellPadding);
    }
    if (isUnbounded(availableWidth))
        return demand;
    if (sumOf(base) > availableWidth)
        return base;
    if (sumOf(demand) > availableWidth)
        return distribute(average, base, availableWidth, demand);
    const QList<double> extra = distribute(average, QList<double>(columnCount, 0.0),
                                           availableWidth - sumOf(demand), std::nullopt);
    QList<double> widths(columnCount);
    for (int column = 0; column < columnCount; ++column)
        widths[column] = demand[column] + extra[column];
    return widths;
}

QList<double> MkTableColumnWidths::distribute(const QList<double> &weights,
                                              const QList<double> &start, double target,
                                              const std::optional<QList<double>> &demandWidths)
{
    QList<double> widths = start;
    double remaining = target - sumOf(widths);
    const qsizetype count = widths.size();
    // Columns only grow: a target at or below the sum of the starts returns the starts unchanged.
    if (remaining <= 0 || count == 0)
        return widths;
    const auto weightOf = [&](qsizetype column) {
        return column < weights.size() ? weights.at(column) : 0.0;
    };
    const auto demandOf = [&](qsizetype column) {
        return demandWidths && column < demandWidths->size() ? demandWidths->at(column)
                                                             : start.at(column);
    };
    QList<bool> open(count, true);
    if (demandWidths) {
        // A column that already starts at its demand takes no share.
        for (qsizetype column = 0; column < count; ++column)
            open[column] = demandOf(column) > start.at(column);
    }
    const auto anyOpen = [&] { return std::find(open.begin(), open.end(), true) != open.end(); };
    // Each round either closes at least one column or hands out all that remains, so the loop
    // ends. With equal weights, starts 50 and 50, demands 60 and 200 and target 200, the first
    // column closes at 60, and the next round gives the remaining 90 to the second, which ends at
    // 140.
    while (remaining > kOverflowTolerance && anyOpen()) {
        double weightSum = 0;
        qsizetype openCount = 0;
        for (qsizetype column = 0; column < count; ++column) {
            if (open.at(column)) {
                weightSum += weightOf(column);
                ++openCount;
            }
        }
        QList<double> shares(count, 0.0);
        for (qsizetype column = 0; column < count; ++column) {
            if (open.at(column))
                shares[column] = weightSum > 0 ? weightOf(column) * remaining / weightSum
                                               : remaining / double(openCount);
        }
        if (demandWidths) {
            bool closedAny = false;
            for (qsizetype column = 0; column < count; ++column) {
                if (!open.at(column))
                    continue;
                const double goal = std::max(start.at(column), demandOf(column));
                const double need = goal - widths.at(column);
                // A column closes only when it needs no more than its share, so the columns closed
                // in one round cannot use up more than remained at its start.
                if (need <= shares.at(column)) {
                    widths[column] = goal;
                    open[column] = false;
                    remaining -= need;
                    closedAny = true;
                }
            }
            // The shares were worked out with the closed columns included, so they are computed
            // anew before anything is added to the open ones.
            if (closedAny)
                continue;
        }
        for (qsizetype column = 0; column < count; ++column) {
            if (open.at(column))
                widths[column] += shares.at(column);
        }
        remaining = 0;
    }
    // Reached with width left over only when every column has met its demand; the rest then goes
    // to all columns by weight, beyond their demands.
    if (remaining > kOverflowTolerance) {
        double weightSum = 0;
        for (qsizetype column = 0; column < count; ++column)
            weightSum += weightOf(column);
        for (qsizetype column = 0; column < count; ++column)
            widths[column] += weightSum > 0 ? weightOf(column) * remaining / weightSum
                                            : remaining / double(count);
    }
    return widths;
}
