/*
 * Turns a section's block heights into tops and finds the block at an offset. The constructor sums
 * the heights once and keeps a top per stride; topAt() and blockIndexAtOffset() start from a kept
 * top and add the few heights that remain. The search relies on heights that are not negative, so
 * that bottoms never decrease.
 */
#include "editor/mk_editor/view/lazy/mk_section_geometry.h"

#include <algorithm>

MkSectionGeometry::MkSectionGeometry(MkScopedSectionTopology::Ptr topology,
                                     std::vector<double> heights)
    : m_topology(std::move(topology)), m_heights(std::move(heights))
{
    const std::size_t count = m_heights.size();
    if (count > kTopStride) {
        m_strideTops.reserve((count - 1) / kTopStride);
    }
    double top = 0;
    for (std::size_t index = 0; index < count; ++index) {
        // Forty blocks keep two tops, those of blocks 16 and 32; block 0 needs none, as its top is
        // 0.
        if (index > 0 && index % kTopStride == 0) {
            m_strideTops.push_back(top);
        }
        top += m_heights[index];
    }
    m_height = top;
}

double MkSectionGeometry::topAt(qsizetype index) const
{
    // For index 35 this is the kept top of block 32 plus the heights of blocks 32, 33 and 34. The
    // index must name a block.
    const std::size_t end = static_cast<std::size_t>(index);
    const std::size_t stride = end / kTopStride;
    double top = strideTop(stride);
    for (std::size_t each = stride * kTopStride; each < end; ++each) {
        top += m_heights[each];
    }
    return top;
}

qsizetype MkSectionGeometry::blockIndexAtOffset(double offset) const
{
    const qsizetype count = blockCount();
    if (count == 0) {
        return 0;
    }
    // The first block whose bottom lies below the offset: first the stride that holds it (the
    // bottom of a stride's last block is the next stride's top, or the section's height), then
    // the block within it.
    const std::size_t strides = m_strideTops.size() + 1;
    std::size_t low = 0;
    std::size_t high = strides;
    // With 40 blocks of height 20 the stride bottoms are 320, 640 and 800; offset 330 picks the
    // second stride, whose first block ends at 340, so the result is 16.
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const double bottom = middle + 1 < strides ? m_strideTops[middle] : m_height;
        if (offset >= bottom) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low >= strides) {
        return count - 1;
    }
    const std::size_t end = std::min(static_cast<std::size_t>(count), (low + 1) * kTopStride);
    double top = strideTop(low);
    for (std::size_t index = low * kTopStride; index < end; ++index) {
        top += m_heights[index];
        if (!(offset >= top)) {
            return static_cast<qsizetype>(index);
        }
    }
    return static_cast<qsizetype>(end) - 1;
}

MkSectionGeometry::Ptr
MkSectionGeometry::withBlockHeights(const Ptr &section,
                                    const QList<std::pair<qsizetype, double>> &heights)
{
    // Stays empty until the first real change, so an unchanged section is not copied. A repeated
    // index is compared with the height already replaced.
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
