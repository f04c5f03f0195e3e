#include "editor/mk_editor/view/lazy/mk_section_prefix_index.h"

#include <algorithm>
#include <bit>

namespace {

qsizetype lowestBit(qsizetype index)
{
    return index & -index;
}

} // namespace

MkSectionPrefixIndex::MkSectionPrefixIndex(std::vector<double> values)
    : m_values(std::move(values)), m_tree(m_values.size() + 1, 0.0)
{
    const qsizetype size = count();
    for (qsizetype index = 1; index <= size; ++index) {
        m_tree[static_cast<std::size_t>(index)] += m_values[static_cast<std::size_t>(index - 1)];
        const qsizetype parent = index + lowestBit(index);
        if (parent <= size) {
            m_tree[static_cast<std::size_t>(parent)] += m_tree[static_cast<std::size_t>(index)];
        }
    }
}

double MkSectionPrefixIndex::prefixBefore(qsizetype index) const
{
    index = std::clamp<qsizetype>(index, 0, count());
    double sum = 0;
    while (index > 0) {
        sum += m_tree[static_cast<std::size_t>(index)];
        index -= lowestBit(index);
    }
    return sum;
}

void MkSectionPrefixIndex::update(qsizetype index, double value)
{
    const double delta = value - m_values[static_cast<std::size_t>(index)];
    if (delta == 0) {
        return;
    }
    m_values[static_cast<std::size_t>(index)] = value;
    for (qsizetype position = index + 1; position <= count(); position += lowestBit(position)) {
        m_tree[static_cast<std::size_t>(position)] += delta;
    }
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
    qsizetype step = static_cast<qsizetype>(std::bit_floor(static_cast<std::size_t>(size)));
    qsizetype position = 0;
    double sum = 0;
    for (; step > 0; step /= 2) {
        const qsizetype next = position + step;
        if (next > size) {
            continue;
        }
        const double candidate = sum + m_tree[static_cast<std::size_t>(next)];
        if (strict ? candidate < offset : candidate <= offset) {
            position = next;
            sum = candidate;
        }
    }
    return std::clamp<qsizetype>(position, 0, size - 1);
}
