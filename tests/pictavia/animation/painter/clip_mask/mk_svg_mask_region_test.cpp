/*
 * Checks which area a mask covers, whether it masks by alpha or by luminance, and which local
 * bounds, stroke included, the painter finds for a node. Each case parses a small SVG through the
 * clip mask fixture and asks its painter about nodes looked up by id. In the region and mask type
 * tests the mask has the id m and the masked element the id e. An area that can't be measured
 * comes back as an empty optional, not as an empty rectangle, so the tests tell the two apart.
 */
#include "pictavia/animation/painter/clip_mask/mk_svg_clip_mask_fixture.h"

#include <gtest/gtest.h>

namespace {

// The assertion leaves only this helper, not the calling test, so an absent region is never
// dereferenced and a table of cases still runs to its end. The edges are compared with a tolerance
// because sums such as 102 + 10.4 aren't exact in binary.
void expectRegion(const std::optional<QRectF> &actual, const QRectF &expected, const char *label)
{
    ASSERT_TRUE(actual) << label;
    EXPECT_NEAR(actual->left(), expected.left(), 1e-9) << label;
    EXPECT_NEAR(actual->top(), expected.top(), 1e-9) << label;
    EXPECT_NEAR(actual->right(), expected.right(), 1e-9) << label;
    EXPECT_NEAR(actual->bottom(), expected.bottom(), 1e-9) << label;
}

// The markup must hold both ids. The region is returned by value, so it outlives the fixture that
// dies with this call.
std::optional<QRectF> regionOf(const QString &svg)
{
    MkSvgClipMaskFixture fixture(svg);
    return fixture.painter.computeMaskBounds(fixture.node(QStringLiteral("m")), fixture.node(QStringLiteral("e")));
}

} // namespace

TEST(SvgMaskRegionTest, RegionsByUnits)
{
    // Without attributes a mask reaches a tenth beyond the box on each side: 100 by 50 becomes -10
    // to 110 and -5 to 55. A stroke of 4 first widens that box by 2 all round, to 104 by 54, so
    // the tenths are 10.4 and 5.4 and the left edge is -2 - 10.4 = -12.4. In user space the same
    // defaults apply to the view box, or to the root's width and height when there is none: 50% of
    // 50 is 25. An unreadable x falls back to its default of -10%, while the other values written
    // still count.
    const struct
    {
        const char *label;
        const char *svg;
        QRectF expected;
    } cases[] = {
        {"defaults", "<svg><mask id='m'/><rect id='e' width='100' height='50'/></svg>",
         QRectF(QPointF(-10, -5), QPointF(110, 55))},
        {"stroked", "<svg><mask id='m'/><rect id='e' width='100' height='50' stroke='black' stroke-width='4'/></svg>",
         QRectF(QPointF(-12.4, -7.4), QPointF(112.4, 57.4))},
        {"user space", "<svg viewBox='0 0 200 100'><mask id='m' maskUnits='userSpaceOnUse'/><rect id='e' width='1' height='1'/></svg>",
         QRectF(QPointF(-20, -10), QPointF(220, 110))},
        {"x 5px", "<svg viewBox='0 0 200 100'><mask id='m' maskUnits='userSpaceOnUse' x='5px' width='10' y='0' height='10'/>"
                  "<rect id='e' width='1' height='1'/></svg>",
         QRectF(5, 0, 10, 10)},
        {"root size", "<svg width='50' height='40'><mask id='m' maskUnits='userSpaceOnUse' x='0' y='0' width='50%' height='100%'/>"
                      "<rect id='e' width='1' height='1'/></svg>",
         QRectF(0, 0, 25, 40)},
        {"fraction 25%", "<svg><mask id='m' x='25%' y='0' width='1' height='1'/><rect id='e' width='100' height='50'/></svg>",
         QRectF(25, 0, 100, 50)},
        {"unreadable x", "<svg><mask id='m' x='abc' y='0' width='1' height='1'/><rect id='e' width='100' height='50'/></svg>",
         QRectF(-10, 0, 100, 50)},
    };
    for (const auto &testCase : cases) {
        expectRegion(regionOf(QString::fromLatin1(testCase.svg)), testCase.expected, testCase.label);
    }
}

TEST(SvgMaskRegionTest, RegionsThatCannotBeMeasured)
{
    // In order: a percentage with neither a view box nor a root size to refer to, an unstroked
    // line whose box has no height, a width of zero, and a negative height.
    for (const char *svg : {
             "<svg><mask id='m' maskUnits='userSpaceOnUse' width='50%'/><rect id='e' width='1' height='1'/></svg>",
             "<svg><mask id='m'/><line id='e' x2='40'/></svg>",
             "<svg><mask id='m' width='0'/><rect id='e' width='10' height='10'/></svg>",
             "<svg viewBox='0 0 10 10'><mask id='m' maskUnits='userSpaceOnUse' height='-3'/><rect id='e' width='1' height='1'/></svg>",
         }) {
        EXPECT_FALSE(regionOf(QString::fromLatin1(svg))) << svg;
    }
}

TEST(SvgMaskRegionTest, MaskTypeFirstMatchWins)
{
    // The masked element's mask-mode, as attribute or in its style, goes before the mask's own
    // type. With match-source the mask decides, so its alpha stands. Case is ignored, and an
    // unknown or missing type means luminance.
    const struct
    {
        const char *mask;
        const char *masked;
        SvgMaskType expected;
    } cases[] = {
        {"type='luminance'", "mask-mode='alpha'", SvgMaskType::alpha},
        {"type='alpha'", "style='mask-mode: luminance'", SvgMaskType::luminance},
        {"type='alpha'", "mask-mode='match-source'", SvgMaskType::alpha},
        {"mask-type='ALPHA'", "", SvgMaskType::alpha},
        {"mask-type='foo'", "", SvgMaskType::luminance},
        {"", "", SvgMaskType::luminance},
    };
    for (const auto &testCase : cases) {
        MkSvgClipMaskFixture fixture(QStringLiteral("<svg><mask id='m' %1/><rect id='e' width='1' height='1' %2/></svg>")
                                         .arg(QString::fromLatin1(testCase.mask), QString::fromLatin1(testCase.masked)));
        EXPECT_EQ(AnimatedSvgPainter::parseMaskType(fixture.node(QStringLiteral("m")), fixture.node(QStringLiteral("e"))),
                  testCase.expected)
            << testCase.mask << " " << testCase.masked;
    }
}

TEST(SvgMaskRegionTest, BoundsOfGroupsUsesAndText)
{
    // The group self holds nothing but a use of itself, and loop refers to itself directly, so
    // both test that following references ends.
    MkSvgClipMaskFixture fixture(QStringLiteral(
        "<svg><g id='g'><rect width='10' height='10'/><rect x='20' y='5' width='10' height='10'/></g>"
        "<rect id='r' width='10' height='10'/><use id='u' href='#r' x='3'/>"
        "<g id='self'><use id='again' href='#self' x='50'/></g>"
        "<use id='loop' href='#loop'/><line id='l' x2='10'/>"
        "<text id='t' y='20' font-size='10' text-decoration='underline'>AB</text><text id='empty'/></svg>"));
    // The union of 0 to 10 and 20 to 30 across, and of 0 to 10 and 5 to 15 down.
    expectRegion(fixture.painter.computeNodeLocalBoundsWithStroke(fixture.node(QStringLiteral("g"))),
                 QRectF(0, 0, 30, 15), "group");
    expectRegion(fixture.painter.computeNodeLocalBoundsWithStroke(fixture.node(QStringLiteral("u"))),
                 QRectF(3, 0, 10, 10), "use");
    EXPECT_FALSE(fixture.painter.computeNodeLocalBoundsWithStroke(fixture.node(QStringLiteral("again"))))
        << "a use of its own group";
    // Its only child has no bounds, so neither has the group.
    EXPECT_FALSE(fixture.painter.computeNodeLocalBoundsWithStroke(fixture.node(QStringLiteral("self"))));
    EXPECT_FALSE(fixture.painter.computeNodeLocalBoundsWithStroke(fixture.node(QStringLiteral("loop"))));
    EXPECT_FALSE(fixture.painter.computeNodeLocalBoundsWithStroke(fixture.node(QStringLiteral("l"))));
    // The character boxes, and the underline margin of a tenth of the font size below them.
    expectRegion(fixture.painter.computeNodeLocalBoundsWithStroke(fixture.node(QStringLiteral("t"))),
                 QRectF(QPointF(0, 11.5), QPointF(10.45, 22.5)), "text");
    EXPECT_FALSE(fixture.painter.computeNodeLocalBoundsWithStroke(fixture.node(QStringLiteral("empty"))));
}
