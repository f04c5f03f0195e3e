#include "editor/mk_editor/view/lazy/mk_section_geometry.h"

#include <algorithm>

MkSectionGeometry::MkSectionGeometry(MkScopedSectionTopology::Ptr topology,
                                     std::vector<double> heights)
    : m_topology(std::move(topology)), m_heights(std::move(heights)), m_tops(m_heights.size())
{
    double top = 0;
    for (std::size_t index = 0; index < m_heights.size(); ++index) {
        m_tops[index] = top;
        top += m_heights[index];
    }
    m_height = top;
}

qsizetype MkSectionGeometry::blockIndexAtOffset(double offset) const
{
    const qsizetype count = blockCount();
    if (count == 0) {
        return 0;
    }
    qsizetype low = 0;
    qsizetype high = count;
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (offset >= topAt(middle) + heightAt(middle)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return std::clamp<qsizetype>(low, 0, count - 1);
}

MkSectionGeometry::Ptr
MkSectionGeometry::withBlockHeights(const Ptr &section,
                                    const QList<std::pair<qsizetype, double>> &heights)
{
    std::vector<double> replaced;
    for (const auto &[index, height] : heights) {
        if (index < 0 || index >= section->blockCount()) {
            continue;
        }
        const double old = replaced.empty() ? section->heightAt(index)
                                            : replaced[static_cast<std::size_t>(index)];
        if (!mkIsGeometryChange(old, height)) {
            continue;
        }
        if (replaced.empty()) {
            replaced = section->heights();
        }
        replaced[static_cast<std::size_t>(index)] = height;
    }
    if (replaced.empty()) {
        return section;
    }
    return std::make_shared<const MkSectionGeometry>(section->topology(), std::move(replaced));
}
