#include "editor/mk_editor/view/lazy/mk_section_prefix_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// What the index must answer, summed and searched one section at a time.
struct LinearSectionScan
{
    std::vector<double> heights;

    double topOf(std::size_t index) const
    {
        double top = 0;
        for (std::size_t each = 0; each < index; ++each) {
            top += heights[each];
        }
        return top;
    }
    // The section with top <= offset < bottom, sections of height 0 passed over.
    qsizetype at(double offset) const
    {
        qsizetype found = 0;
        for (std::size_t index = 0; index < heights.size(); ++index) {
            if (topOf(index) <= offset) {
                found = static_cast<qsizetype>(index);
            }
        }
        return found;
    }
    qsizetype before(double offset) const
    {
        qsizetype found = 0;
        for (std::size_t index = 0; index < heights.size(); ++index) {
            if (topOf(index) < offset) {
                found = static_cast<qsizetype>(index);
            }
        }
        return found;
    }
};

void expectSameAsScan(const MkSectionPrefixIndex &index, const LinearSectionScan &scan,
                      const std::vector<double> &offsets)
{
    ASSERT_EQ(index.count(), static_cast<qsizetype>(scan.heights.size()));
    for (std::size_t section = 0; section <= scan.heights.size(); ++section) {
        EXPECT_EQ(index.prefixBefore(static_cast<qsizetype>(section)), scan.topOf(section))
            << "top of " << section;
    }
    for (const double offset : offsets) {
        EXPECT_EQ(index.indexAtOffset(offset), scan.at(offset)) << "at " << offset;
        EXPECT_EQ(index.indexBeforeOffset(offset), scan.before(offset)) << "before " << offset;
    }
}

// Every boundary, just either side of it, the middle of each section and outside the document.
std::vector<double> offsetsAround(const LinearSectionScan &scan)
{
    std::vector<double> offsets{-5, -0.25};
    for (std::size_t section = 0; section <= scan.heights.size(); ++section) {
        const double top = scan.topOf(section);
        offsets.insert(offsets.end(), {top - 0.25, top, top + 0.25});
        if (section < scan.heights.size()) {
            offsets.push_back(top + scan.heights[section] / 2);
        }
    }
    offsets.push_back(scan.topOf(scan.heights.size()) + 100);
    return offsets;
}

} // namespace

TEST(SectionPrefixIndexTest, AnswersAsALinearScanOfTheHeights)
{
    const std::vector<std::vector<double>> cases = {
        {},
        {40},
        {0},
        {10, 20, 30},
        // Sections of height 0 at the start, in a run in the middle and at the end.
        {0, 0, 12.5, 7, 0, 0, 0, 31, 4, 0},
        {24, 0, 24, 0, 24},
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
    };
    for (const std::vector<double> &heights : cases) {
        SCOPED_TRACE(::testing::PrintToString(heights));
        const LinearSectionScan scan{heights};
        expectSameAsScan(MkSectionPrefixIndex(heights), scan, offsetsAround(scan));
    }
}

TEST(SectionPrefixIndexTest, NewHeightsMoveOnlyTheTopsAfterThem)
{
    // A thousand sections of a hundred blocks' estimate, as a huge note is built, then heights
    // measured out of order, some set to what they were, some to 0, with reads in between.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> heightOf(1500, 3000);
    std::vector<double> heights(1000);
    for (double &height : heights) {
        height = std::round(heightOf(random));
    }
    LinearSectionScan scan{heights};
    MkSectionPrefixIndex index(heights);
    std::uniform_int_distribution<int> sectionOf(0, 999);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        for (int change = 0; change < 5 * (round + 1); ++change) {
            const auto section = static_cast<std::size_t>(sectionOf(random));
            const double height = change % 4 == 0 ? 0
                : change % 4 == 1                 ? scan.heights[section]
                                                  : std::round(heightOf(random)) + 0.5;
            scan.heights[section] = height;
            index.update(static_cast<qsizetype>(section), height);
            EXPECT_EQ(index.valueAt(static_cast<qsizetype>(section)), height);
        }
        std::vector<double> offsets;
        std::uniform_real_distribution<double> offsetOf(-100, scan.topOf(1000) + 100);
        for (int query = 0; query < 200; ++query) {
            offsets.push_back(offsetOf(random));
        }
        for (std::size_t section = 0; section <= 1000; section += 37) {
            offsets.push_back(scan.topOf(section));
        }
        expectSameAsScan(index, scan, offsets);
        EXPECT_EQ(index.total(), scan.topOf(1000));
    }
}
