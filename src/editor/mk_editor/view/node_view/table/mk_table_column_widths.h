#pragma once

#include <QList>

#include <optional>

// What the column widths of a table need to know of its cells, measured in the style of their
// row (the first row bold): whether a cell shows anything, the natural width of its content on
// one line, its widest word and its widest inline atom (an image, a medium, a typeset formula).
class MkTableCellMeasurer
{
public:
    struct ContentWidths
    {
        double full = 0;
        double word = 0;
    };

    virtual ~MkTableCellMeasurer() = default;

    virtual bool isEmpty(int row, int column) const = 0;
    virtual ContentWidths contentWidths(int row, int column) const = 0;
    virtual double widestAtomicWidth(int row, int column) const = 0;
};

// The fixed column widths of a table for an available width: columns never go below the width
// of their longest word (within 48..160 px) or of their widest atom, share what is left in
// proportion to their average content, and the table fills the space exactly when its content
// fits; when even the minimums do not fit, the table keeps them and scrolls.
struct MkTableColumnWidths
{
    static constexpr double kMinimumColumnWidth = 48;
    static constexpr double kMaximumWordColumnWidth = 160;
    static constexpr double kCellPadding = 24;
    static constexpr double kAtomicPadding = 40;
    // A table wider than the space by this much or less does not scroll.
    static constexpr double kOverflowTolerance = 0.5;

    // `cellCounts` holds the number of cells of each row; `countedRows` marks the rows whose
    // content weighs in the averages (the others still set the minimums and demands).
    static QList<double> compute(const MkTableCellMeasurer &measurer, const QList<int> &cellCounts,
                                 const QList<bool> &countedRows, int columnCount,
                                 double availableWidth);

    // Grows `start` by `target` minus its sum, in proportion to `weights`; with demands, a
    // column stops at its demand and hands the rest to the others.
    static QList<double> distribute(const QList<double> &weights, const QList<double> &start,
                                    double target,
                                    const std::optional<QList<double>> &demandWidths);

    // The sum of the widths, and at least the available width when that is finite and not 0.
    static double tableWidth(const QList<double> &widths, double availableWidth);
    static bool isUnbounded(double availableWidth);
};
