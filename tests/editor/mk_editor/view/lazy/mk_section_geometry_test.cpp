#include "editor/mk_editor/view/lazy/mk_section_geometry.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_section_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

MkSectionGeometry::Ptr sectionOf(const std::vector<double> &heights)
{
    QList<MkNode::Ptr> blocks;
    for (std::size_t index = 0; index < heights.size(); ++index) {
        blocks.append(std::make_shared<MkParagraphNode>(QStringLiteral("p%1").arg(index),
                                                        QStringLiteral("word")));
    }
    auto rootChild = std::make_shared<MkSectionNode>(QStringLiteral("s"), blocks);
    auto topology =
        std::make_shared<const MkScopedSectionTopology>(QStringLiteral("s"), rootChild, blocks);
    return std::make_shared<const MkSectionGeometry>(topology, heights);
}

// The first block whose bottom (its top plus its height) is above the offset, as a binary search
// over every block's running top finds it.
qsizetype referenceIndexAt(const std::vector<double> &tops, const std::vector<double> &heights,
                           double offset)
{
    const qsizetype count = qsizetype(heights.size());
    if (count == 0) {
        return 0;
    }
    qsizetype low = 0;
    qsizetype high = count;
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (offset >= tops[std::size_t(middle)] + heights[std::size_t(middle)]) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return std::clamp<qsizetype>(low, 0, count - 1);
}

// Only every sixteenth top is kept: the others, summed on from it, must be the very numbers of a
// running sum from the section's top, and the block search must agree with a search over all
// of them, on block edges too, for sections shorter and longer than one stride.
TEST(MkSectionGeometryTest, TopsAndBlockSearchAgreeWithRunningSums)
{
    std::mt19937_64 random(5);
    for (const std::size_t count : {0, 1, 15, 16, 17, 32, 33, 100, 257}) {
        SCOPED_TRACE(count);
        std::vector<double> heights;
        for (std::size_t index = 0; index < count; ++index) {
            // Fractions that do not add up exactly, and empty blocks.
            heights.push_back(random() % 5 == 0 ? 0 : double(random() % 4000) / 37.0);
        }
        const MkSectionGeometry::Ptr section = sectionOf(heights);
        std::vector<double> tops;
        double top = 0;
        for (const double height : heights) {
            tops.push_back(top);
            top += height;
        }
        EXPECT_EQ(section->height(), top);
        for (std::size_t index = 0; index < count; ++index) {
            ASSERT_EQ(section->topAt(qsizetype(index)), tops[index]) << "block " << index;
            ASSERT_EQ(section->heightAt(qsizetype(index)), heights[index]);
        }
        std::vector<double> offsets{-5, 0, top, top + 10, std::nan("")};
        for (std::size_t index = 0; index < count; ++index) {
            offsets.push_back(tops[index]);
            offsets.push_back(tops[index] + heights[index]);
            offsets.push_back(std::nextafter(tops[index], -1.0));
            offsets.push_back(tops[index] + heights[index] / 2);
        }
        for (const double offset : offsets) {
            ASSERT_EQ(section->blockIndexAtOffset(offset), referenceIndexAt(tops, heights, offset))
                << "offset " << offset;
        }
    }
}

TEST(MkSectionGeometryTest, NewHeightsMakeACopyWithFreshTops)
{
    std::vector<double> heights(40, 10.0);
    const MkSectionGeometry::Ptr section = sectionOf(heights);
    EXPECT_EQ(MkSectionGeometry::withBlockHeights(section, {{3, 10.4}}), section);
    const MkSectionGeometry::Ptr copy =
        MkSectionGeometry::withBlockHeights(section, {{3, 30.0}, {35, 0.0}, {99, 5.0}});
    ASSERT_NE(copy, section);
    EXPECT_EQ(section->topAt(39), 390);
    EXPECT_EQ(section->height(), 400);
    EXPECT_EQ(copy->topAt(3), 30);
    EXPECT_EQ(copy->topAt(4), 60);
    EXPECT_EQ(copy->topAt(36), 370);
    EXPECT_EQ(copy->height(), 410);
    EXPECT_EQ(copy->blockIndexAtOffset(375), 36);
}

} // namespace
