/*
 * Checks how a click on the placeholder box of an inline formula becomes an offset in the
 * formula's raw Markdown. Each case gives the click as a fraction of the box width, which the test
 * turns into a point.
 */
#include "editor/mk_editor/view/helpers/mk_inline_click_boundary.h"

#include "editor/mk_editor/document/model/inline/mk_inline_math_node.h"

#include <gtest/gtest.h>

namespace {

struct PlaceholderClickCase
{
    const char *name;
    QString tex;
    double fraction;
    // Counts the opening "$" as one character, so ten characters of TeX allow offsets 1 to 11, and
    // an empty source only 1.
    qsizetype expected;
};

class MathPlaceholderClickTest : public ::testing::TestWithParam<PlaceholderClickCase>
{
};

// The offset is proportional across the TeX source and always inside the "$" signs.
TEST_P(MathPlaceholderClickTest, AClickLandsAtTheProportionalTexOffset)
{
    const PlaceholderClickCase &param = GetParam();
    const MkInlineMathNode math(QStringLiteral("m"), param.tex);
    const QRectF box(100, 10, 50, 20);
    // With the box at 100 and 50 wide, 0.35 gives x = 117.5, while -0.5 gives 75, left of the box.
    const QPointF point(box.left() + param.fraction * box.width(), 15);
    EXPECT_EQ(rawInlineMathMarkdownOffsetAtPlaceholderClick(math, box, point), param.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MathPlaceholderClickTest,
    ::testing::Values(
        // round(3.5) + 1: half-way values round away from zero.
        PlaceholderClickCase{"thirtyFivePercentOfTen", QStringLiteral("abcdefghij"), 0.35, 5},
        PlaceholderClickCase{"leftEdge", QStringLiteral("abcdefghij"), 0.0, 1},
        PlaceholderClickCase{"rightEdge", QStringLiteral("abcdefghij"), 1.0, 11},
        PlaceholderClickCase{"leftOfTheBox", QStringLiteral("abcdefghij"), -0.5, 1},
        PlaceholderClickCase{"rightOfTheBox", QStringLiteral("abcdefghij"), 1.5, 11},
        PlaceholderClickCase{"emptySource", QString(), 0.7, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MathPlaceholderClick, AnEmptyBoxGivesTheFirstOffset)
{
    const MkInlineMathNode math(QStringLiteral("m"), QStringLiteral("x+y"));
    // A box without width has no proportion to compute, so the result falls back to the first
    // offset after the "$".
    EXPECT_EQ(rawInlineMathMarkdownOffsetAtPlaceholderClick(math, QRectF(5, 5, 0, 10),
                                                            QPointF(5, 8)),
              1);
}

} // namespace
