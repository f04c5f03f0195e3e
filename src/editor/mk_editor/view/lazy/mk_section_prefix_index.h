#pragma once

#include <QtGlobal>

#include <vector>

// The sum of the section heights before any section, kept as a Fenwick tree so that one section's
// new height and the section at an offset both cost O(log S).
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
    qsizetype descend(double offset, bool strict) const;

    std::vector<double> m_values;
    // 1-based: entry i holds values[i - lowbit(i)] … values[i - 1]; entry 0 is never read.
    std::vector<double> m_tree{0};
};
