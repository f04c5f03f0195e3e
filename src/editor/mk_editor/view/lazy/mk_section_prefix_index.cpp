/*
 * Answers height sums and offset searches from m_tops, which tops() brings up to date before each
 * read. Because const reads may write this cache, reads from several threads would need a lock
 * around them.
 */
#include "editor/mk_editor/view/lazy/mk_section_prefix_index.h"

#include <algorithm>

MkSectionPrefixIndex::MkSectionPrefixIndex(std::vector<double> values)
    : m_values(std::move(values)), m_tops(m_values.size() + 1, 0.0)
{
}

const std::vector<double> &MkSectionPrefixIndex::tops() const
{
    const std::size_t size = m_values.size();
    for (std::size_t index = std::max<std::size_t>(m_staleFrom, 1); index <= size; ++index) {
        m_tops[index] = m_tops[index - 1] + m_values[index - 1];
    }
    // One past the last entry: nothing is stale.
    m_staleFrom = size + 1;
    return m_tops;
}

double MkSectionPrefixIndex::prefixBefore(qsizetype index) const
{
    index = std::clamp<qsizetype>(index, 0, count());
    return tops()[static_cast<std::size_t>(index)];
}

void MkSectionPrefixIndex::update(qsizetype index, double value)
{
    double &held = m_values[static_cast<std::size_t>(index)];
    if (held == value) {
        return;
    }
    held = value;
    // tops[index + 1] is the first sum that includes this value, so updating section 2 leaves tops
    // 0 to 2 valid.
    m_staleFrom = std::min(m_staleFrom, static_cast<std::size_t>(index) + 1);
}

qsizetype MkSectionPrefixIndex::indexAtOffset(double offset) const
{
    return descend(offset, false);
}

qsizetype MkSectionPrefixIndex::indexBeforeOffset(double offset) const
{
    return descend(offset, true);
}

qsizetype MkSectionPrefixIndex::descend(double offset, bool strict) const
{
    const qsizetype size = count();
    if (size == 0) {
        return 0;
    }
    // The last top at or below the offset (below it when strict): each halving keeps the upper
    // half when its first top passes, chosen without a branch.
    const std::vector<double> &all = tops();
    const double *base = all.data();
    std::size_t length = all.size();
    while (length > 1) {
        const std::size_t half = length / 2;
        const double top = base[half];
        base = (strict ? top < offset : top <= offset) ? base + half : base;
        length -= half;
    }
    // The tops have one entry more than there are sections, the total, so an offset past the end
    // lands one too far before the clamp.
    return std::clamp<qsizetype>(base - all.data(), 0, size - 1);
}
