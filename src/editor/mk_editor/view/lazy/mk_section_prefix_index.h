#pragma once

#include <QtGlobal>

#include <vector>

// The sum of the section heights before any section, kept as one array of running sums (the
// sections' tops). A viewport query reads a top in one step and finds the section at an offset
// by one halving search over contiguous numbers, where a tree of sums walked a level per halving
// for each; a new height only marks the tops after it stale, and they are summed again, once,
// when next read.
class MkSectionPrefixIndex
{
public:
    MkSectionPrefixIndex() = default;
    // Built in one pass.
    explicit MkSectionPrefixIndex(std::vector<double> values);

    qsizetype count() const { return static_cast<qsizetype>(m_values.size()); }
    double valueAt(qsizetype index) const { return m_values[static_cast<std::size_t>(index)]; }
    // The sum of the first `count` values; `count` is clamped into 0 … count().
    double prefixBefore(qsizetype count) const;
    double total() const { return prefixBefore(count()); }
    void update(qsizetype index, double value);
    // The section with top <= offset < bottom: sections of height 0 on a boundary are passed over,
    // offsets below 0 give 0 and offsets at or past the end the last section.
    qsizetype indexAtOffset(double offset) const;
    // The last section whose top is below the offset (clamped likewise).
    qsizetype indexBeforeOffset(double offset) const;

private:
    // Sums the stale tops again.
    const std::vector<double> &tops() const;
    qsizetype descend(double offset, bool strict) const;

    std::vector<double> m_values;
    // tops[i] is the sum of values[0] … values[i - 1]: count() + 1 entries, the last the total.
    mutable std::vector<double> m_tops{0.0};
    // Tops from this index on are stale.
    mutable std::size_t m_staleFrom = 1;
};
