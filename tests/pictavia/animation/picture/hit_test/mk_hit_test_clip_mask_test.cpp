/*
 * Checks whether clip paths, masks and foreignObject viewports let a point of an SVG picture be
 * hit. Many tests hand small SVG bodies and points to expectClipMaskCases, which runs the full hit
 * test. Others call AnimatedSvgPictureState directly for a single step, such as reading a
 * reference, choosing the mask type, weighing a colour or working out the mask region. The
 * pictures are built separately and share nothing. Rules that fail to resolve mostly leave the
 * element hittable, so many cases probe a point that a working rule would have excluded.
 */
#include "tests/pictavia/animation/picture/hit_test/mk_hit_test_fixture.h"

#include "pictavia/src/animation/mk_svg_color.h"

#include <gtest/gtest.h>

namespace {

// One probe: SVG content, a point in the picture and whether something should be hit there.
struct ClipMaskCase
{
    const char *body;
    double x;
    double y;
    bool hit;
};

// Builds a new picture for each case, so no state carries over from one to the next. Only whether
// there is a hit is compared, not which node was found, so a body should hold nothing else that
// could be hit at the point.
void expectClipMaskCases(std::initializer_list<ClipMaskCase> cases, const char *rootAttributes = "")
{
    for (const ClipMaskCase &testCase : cases) {
        HitTestPicture picture(hitTestSvg(testCase.body, rootAttributes));
        EXPECT_EQ(picture.at(testCase.x, testCase.y).isHit(), testCase.hit)
            << testCase.body << " at " << testCase.x << "," << testCase.y;
    }
}

} // namespace

TEST(HitTestClipMask, AZeroScaleIsNeverVisible)
{
    HitTestPicture picture(hitTestSvg("<rect id=\"r\" width=\"100\" height=\"100\"/>"));
    // A horizontal scale of 0 has no inverse, so no single local point belongs to the picture
    // point. The same point under the identity transform is visible, which shows that the scale
    // alone makes the difference.
    EXPECT_FALSE(picture.state().isPointVisibleForNode(picture.node("r"), QPointF(0, 0), QTransform::fromScale(0, 1)));
    EXPECT_TRUE(picture.state().isPointVisibleForNode(picture.node("r"), QPointF(0, 0), QTransform()));
}

TEST(HitTestClipMask, ClipPathsLimitHitsToTheirShapes)
{
    // In the two translated cases the element is moved by 10 and its clip square covers 40 to 50
    // in the element's own space, so 50 to 60 in the picture. The point x = 55 maps to 45 and
    // hits, while 45 maps to 35 and misses. In the nested case (25, 75) lies inside the outer
    // clip's 50 by 100 but below the inner clip's height of 50.
    expectClipMaskCases({
        {"<clipPath id=\"c\"><rect width=\"50\" height=\"100\"/></clipPath>"
         "<rect id=\"r\" width=\"100\" height=\"100\" clip-path=\"url(#c)\"/>", 25, 50, true},
        {"<clipPath id=\"c\"><rect width=\"50\" height=\"100\"/></clipPath>"
         "<rect id=\"r\" width=\"100\" height=\"100\" clip-path=\"url(#c)\"/>", 75, 50, false},
        {"<clipPath id=\"c\"><rect width=\"50\" height=\"100\"/></clipPath>"
         "<rect id=\"r\" width=\"100\" height=\"100\" style=\"clip-path: url('#c')\"/>", 75, 50, false},
        // A clipped group hides its children outside the clip.
        {"<clipPath id=\"c\"><circle cx=\"50\" cy=\"50\" r=\"10\"/></clipPath>"
         "<g clip-path=\"url(#c)\"><rect id=\"r\" width=\"100\" height=\"100\"/></g>", 20, 20, false},
        // Clip content is in the user space of the clipped element, its transform included.
        {"<clipPath id=\"c\"><rect width=\"10\" height=\"10\" transform=\"translate(40 40)\"/></clipPath>"
         "<rect id=\"r\" width=\"100\" height=\"100\" transform=\"translate(10 0)\" clip-path=\"url(#c)\"/>", 55, 45, true},
        {"<clipPath id=\"c\"><rect width=\"10\" height=\"10\" transform=\"translate(40 40)\"/></clipPath>"
         "<rect id=\"r\" width=\"100\" height=\"100\" transform=\"translate(10 0)\" clip-path=\"url(#c)\"/>", 45, 45, false},
        // A clip path's own clip path restricts it further.
        {"<clipPath id=\"inner\"><rect width=\"100\" height=\"50\"/></clipPath>"
         "<clipPath id=\"c\" clip-path=\"url(#inner)\"><rect width=\"50\" height=\"100\"/></clipPath>"
         "<rect id=\"r\" width=\"100\" height=\"100\" clip-path=\"url(#c)\"/>", 25, 75, false},
        {"<clipPath id=\"c\"><use href=\"#shape\"/></clipPath><defs><rect id=\"shape\" width=\"50\" height=\"100\"/></defs>"
         "<rect id=\"r\" width=\"100\" height=\"100\" clip-path=\"url(#c)\"/>", 75, 50, false},
    });
}

TEST(HitTestClipMask, ClipPathsThatCannotBeResolvedDoNotRestrict)
{
    // Apart from the self-reference, the cases probe (75, 50) on a full 100 by 100 rectangle and
    // expect a hit, as if there were no clip. That covers an empty clip path, one whose children
    // have no usable shape, a missing id and an id that names a group. A clip path that refers to
    // itself still applies its own rectangle: 25 hits and 75 misses.
    expectClipMaskCases({
        // Referencing itself: followed once, then inside.
        {"<clipPath id=\"c\" clip-path=\"url(#c)\"><rect width=\"50\" height=\"100\"/></clipPath>"
         "<rect id=\"r\" width=\"100\" height=\"100\" clip-path=\"url(#c)\"/>", 25, 50, true},
        {"<clipPath id=\"c\" clip-path=\"url(#c)\"><rect width=\"50\" height=\"100\"/></clipPath>"
         "<rect id=\"r\" width=\"100\" height=\"100\" clip-path=\"url(#c)\"/>", 75, 50, false},
        {"<clipPath id=\"c\"/><rect id=\"r\" width=\"100\" height=\"100\" clip-path=\"url(#c)\"/>", 75, 50, true},
        {"<clipPath id=\"c\"><circle r=\"0\"/><g/><path d=\"M0 0 L x\"/></clipPath>"
         "<rect id=\"r\" width=\"100\" height=\"100\" clip-path=\"url(#c)\"/>", 75, 50, true},
        {"<rect id=\"r\" width=\"100\" height=\"100\" clip-path=\"url(#missing)\"/>", 75, 50, true},
        {"<g id=\"c\"><rect width=\"10\" height=\"10\"/></g>"
         "<rect id=\"r\" width=\"100\" height=\"100\" clip-path=\"url(#c)\"/>", 75, 50, true},
    });
}

TEST(HitTestClipMask, AnEvenOddHoleIsOutsideUnlessAnotherChildCoversIt)
{
    const char *body = "<clipPath id=\"c\">"
                       "<path clip-rule=\"evenodd\" d=\"M0 0 H100 V100 H0 Z M25 25 H75 V75 H25 Z\"/>"
                       "<rect x=\"40\" y=\"40\" width=\"20\" height=\"20\"/></clipPath>"
                       "<rect id=\"r\" width=\"100\" height=\"100\" clip-path=\"url(#c)\"/>";
    // The path is a square ring with a hole from 25 to 75, and the second child covers 40 to 60
    // inside it. So x = 10 is on the ring, 30 is in the open hole, and 50 is in the hole but
    // covered. The children add up: a point needs to be inside only one of them.
    expectClipMaskCases({{body, 10, 50, true}, {body, 30, 50, false}, {body, 50, 50, true}});
}

TEST(HitTestClipMask, ObjectBoundingBoxClipUnitsFollowTheElement)
{
    const char *body = "<clipPath id=\"c\" clipPathUnits=\"objectBoundingBox\"><rect width=\"0.5\" height=\"1\"/></clipPath>"
                       "<rect id=\"r\" width=\"100\" height=\"50\" clip-path=\"url(#c)\"/>";
    // The clip's width of 0.5 is a share of the element's width, 0.5 × 100 = 50, so 49 is inside
    // and 51 outside.
    expectClipMaskCases({{body, 49, 25, true}, {body, 51, 25, false}});
}

TEST(HitTestClipMask, MaskPaintCountsByLuminanceOrAlpha)
{
    const struct
    {
        const char *attributes;
        bool luminance;
        bool visible;
    } cases[] = {
        {"fill=\"#0a0a0a\"", true, false},
        {"fill=\"#fff\"", true, true},
        {"fill=\"gray\"", true, true},
        {"fill=\"green\"", true, true},
        {"fill=\"url(#g)\"", true, true},
        {"fill=\"rgb(10, 10, 10)\"", true, false},
        {"fill=\"black\"", true, false},
        {"", true, false},
        {"", false, true},
        {"fill=\"black\"", false, true},
        {"fill=\"none\"", false, false},
        {"fill=\"none\" stroke=\"white\"", true, true},
        {"fill=\"white\" fill-opacity=\"0\"", true, false},
        {"fill=\"white\" opacity=\"0\"", false, false},
        {"fill=\"black\" opacity=\"0.5\" fill-opacity=\"0.01\"", false, false},
        {"fill=\"black\" opacity=\"0.5\" fill-opacity=\"0.02\"", false, true},
    };
    for (const auto &testCase : cases) {
        const QByteArray body = QByteArray("<rect id=\"r\" width=\"10\" height=\"10\" ") + testCase.attributes + "/>";
        HitTestPicture picture(hitTestSvg(body.constData()));
        EXPECT_EQ(AnimatedSvgPictureState::hasMaskVisiblePaint(picture.node("r"), testCase.luminance), testCase.visible)
            << testCase.attributes << (testCase.luminance ? " luminance" : " alpha");
    }
}

// Pure red, green and blue give the weights 0.2126, 0.7152 and 0.0722. Forms that are not
// evaluated give a middle value of 0.5 instead of 0, so such paint still counts as visible:
// references, hsl(), hex with eight digits and malformed hex.
TEST(HitTestClipMask, ColourLuminanceReadsTheWrittenForms)
{
    const struct
    {
        QVariant paint;
        double luminance;
    } cases[] = {
        {QStringLiteral("none"), 0},
        {QStringLiteral(" URL(#a)"), 0.5},
        {QStringLiteral("white"), 1},
        {QStringLiteral("transparent"), 0},
        {QStringLiteral("#f00"), 0.2126},
        {QStringLiteral("#00ff00"), 0.7152},
        {QStringLiteral("#00f"), 0.0722},
        {QStringLiteral("#0000ff80"), 0.5},
        {QStringLiteral("rgb(0, 0, 255)"), 0.0722},
        {QStringLiteral("hsl(0, 0%, 0%)"), 0.5},
        {QStringLiteral("#zzz"), 0.5},
        {QVariant::fromValue(SvgColor(0xFF0A0A0Au)), 10.0 / 255},
        {QVariant::fromValue(SvgColor(0x80FFFFFFu)), 0.5},
    };
    for (const auto &testCase : cases) {
        EXPECT_NEAR(AnimatedSvgPictureState::computeColorLuminanceForHitTest(testCase.paint), testCase.luminance, 1e-9)
            << testCase.paint.toString().toStdString();
    }
}

TEST(HitTestClipMask, MasksLimitHitsToTheirVisibleContent)
{
    // The points at x = 75 lie outside the mask's 50 wide content but inside the default region,
    // which reaches 110 for a 100 wide element, so only the content can exclude them. The two
    // alpha cases differ in where the type is written: as a style it makes black content restrict,
    // while the mask-type attribute is not read, so the mask stays a luminance mask and black adds
    // nothing. A mask that refers to itself still applies its content.
    expectClipMaskCases({
        {"<mask id=\"m\"><rect width=\"50\" height=\"100\" fill=\"white\"/></mask>"
         "<rect id=\"r\" width=\"100\" height=\"100\" mask=\"url(#m)\"/>", 25, 50, true},
        {"<mask id=\"m\"><rect width=\"50\" height=\"100\" fill=\"white\"/></mask>"
         "<rect id=\"r\" width=\"100\" height=\"100\" mask=\"url(#m)\"/>", 75, 50, false},
        // Black content adds nothing, so the mask does not restrict (within its region).
        {"<mask id=\"m\"><rect width=\"50\" height=\"100\" fill=\"black\"/></mask>"
         "<rect id=\"r\" width=\"100\" height=\"100\" mask=\"url(#m)\"/>", 75, 50, true},
        // Near-black content is visible to an alpha mask.
        {"<mask id=\"m\" style=\"mask-type: alpha\"><rect width=\"50\" height=\"100\" fill=\"black\"/></mask>"
         "<rect id=\"r\" width=\"100\" height=\"100\" mask=\"url(#m)\"/>", 75, 50, false},
        {"<mask id=\"m\" mask-type=\"alpha\"><rect width=\"50\" height=\"100\" fill=\"black\"/></mask>"
         "<rect id=\"r\" width=\"100\" height=\"100\" mask=\"url(#m)\"/>", 75, 50, true},
        // A group has no bounds, so its mask has no region; its content still restricts.
        {"<mask id=\"m\"><rect width=\"50\" height=\"100\" fill=\"white\"/></mask>"
         "<g mask=\"url(#m)\"><rect id=\"r\" width=\"100\" height=\"100\"/></g>", 25, 50, true},
        {"<mask id=\"m\"><rect width=\"50\" height=\"100\" fill=\"white\"/></mask>"
         "<g mask=\"url(#m)\"><rect id=\"r\" width=\"100\" height=\"100\"/></g>", 75, 50, false},
        {"<mask id=\"m\" mask=\"url(#m)\"><rect width=\"50\" height=\"100\" fill=\"white\"/></mask>"
         "<rect id=\"r\" width=\"100\" height=\"100\" mask=\"url(#m)\"/>", 75, 50, false},
    });
}

TEST(HitTestClipMask, TheMaskRegionDefaultsToTenPercentAroundTheBounds)
{
    // The white content runs from -100 to 300 and covers the whole region, so the region alone
    // decides the point checks below.
    HitTestPicture picture(hitTestSvg("<mask id=\"m\"><rect x=\"-100\" y=\"-100\" width=\"400\" height=\"400\" fill=\"white\"/></mask>"
                                      "<rect id=\"r\" width=\"100\" height=\"50\" mask=\"url(#m)\"/>"
                                      "<mask id=\"own\" x=\"0\" y=\"0\" width=\"50%\" height=\"1\"/>"));
    AnimatedSvgPictureState &state = picture.state();
    // The bounds are 100 by 50, so the default starts at -10% (-10, -5) and measures 120% (120 by
    // 60). The second mask mixes notations: 50% of the width is 50, and a plain 1 means the full
    // height of 50.
    EXPECT_EQ(state.resolveMaskRegionRectForNodeSpace(picture.node("m"), picture.node("r")), QRectF(-10, -5, 120, 60));
    EXPECT_EQ(state.resolveMaskRegionRectForNodeSpace(picture.node("own"), picture.node("r")), QRectF(0, 0, 50, 50));
    // The region includes its left and top edges but not its right one: -10 + 120 = 110, so 109.9
    // is inside and 110 is outside.
    EXPECT_TRUE(state.isPointInsideMask(picture.node("r"), QPointF(109.9, 25), {}));
    EXPECT_FALSE(state.isPointInsideMask(picture.node("r"), QPointF(110, 25), {}));
    EXPECT_TRUE(state.isPointInsideMask(picture.node("r"), QPointF(-10, -5), {}));
}

// With userSpaceOnUse the masked element's size plays no part; the 10 by 10 rectangle is there
// only as an argument.
TEST(HitTestClipMask, AUserSpaceMaskRegionIsAPercentageOfTheViewport)
{
    const char *body = "<mask id=\"m\" maskUnits=\"userSpaceOnUse\"/><rect id=\"r\" width=\"10\" height=\"10\"/>";
    HitTestPicture viewBox(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 200 100\">")
                           + QString::fromUtf8(body) + QStringLiteral("</svg>"));
    // The viewBox of 200 by 100 is the base, so -10% gives (-20, -10) and 120% gives 240 by 120.
    EXPECT_EQ(viewBox.state().resolveMaskRegionRectForNodeSpace(viewBox.node("m"), viewBox.node("r")),
              QRectF(-20, -10, 240, 120));
    HitTestPicture unsized(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\">") + QString::fromUtf8(body)
                           + QStringLiteral("</svg>"));
    // With neither a viewBox nor a width and height there is nothing to take percentages of, so
    // there is no region at all, as opposed to an empty one.
    EXPECT_EQ(unsized.state().resolveMaskRegionRectForNodeSpace(unsized.node("m"), unsized.node("r")), std::nullopt);
    HitTestPicture sized(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50\" height=\"40\">"
                                        "<mask id=\"m\" maskUnits=\"userSpaceOnUse\" x=\"5\" width=\"20px\"/>"
                                        "<rect id=\"r\" width=\"10\" height=\"10\"/></svg>"));
    // Written values replace the defaults one by one: x = 5 and width 20 are taken as given, while
    // y is -10% of 40 = -4 and the height is 120% of 40 = 48.
    EXPECT_EQ(sized.state().resolveMaskRegionRectForNodeSpace(sized.node("m"), sized.node("r")),
              QRectF(5, -4, 20, 48));
}

TEST(HitTestClipMask, MaskTypeComesFromInlineStylesAndTheTypeAttribute)
{
    const struct
    {
        const char *maskAttributes;
        const char *maskedAttributes;
        const char *type;
    } cases[] = {
        {"", "", "luminance"},
        {"mask-type=\"alpha\"", "", "luminance"},
        {"style=\"mask-type: alpha\"", "", "alpha"},
        {"type=\" Alpha \"", "", "alpha"},
        {"style=\"mask-type: alpha\"", "style=\"mask-mode: luminance\"", "luminance"},
        {"", "style=\"mask-type: alpha\"", "alpha"},
        {"type=\"other\"", "style=\"mask-mode: other\"", "luminance"},
    };
    for (const auto &testCase : cases) {
        const QByteArray body = QByteArray("<mask id=\"m\" ") + testCase.maskAttributes + "/><rect id=\"r\" "
                                + testCase.maskedAttributes + "/>";
        HitTestPicture picture(hitTestSvg(body.constData()));
        EXPECT_EQ(AnimatedSvgPictureState::resolveMaskTypeForHitTest(picture.node("m"), picture.node("r")),
                  QString::fromUtf8(testCase.type))
            << body.constData();
    }
}

TEST(HitTestClipMask, ReferencesReadAsUrlsOrFragments)
{
    const struct
    {
        QVariant value;
        std::optional<QString> id;
    } cases[] = {
        {QStringLiteral("url(#a)"), QStringLiteral("a")},
        {QStringLiteral(" URL( \"#b\" ) "), QStringLiteral("b")},
        {QStringLiteral("#c"), QStringLiteral("c")},
        {QStringLiteral("#"), std::nullopt},
        {QStringLiteral("none"), std::nullopt},
        {QStringLiteral("url(other.svg#d)"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(AnimatedSvgPictureState::extractUrlId(testCase.value), testCase.id) << testCase.value.toString().toStdString();
    }
}

TEST(HitTestClipMask, ForeignObjectViewports)
{
    // The inner rectangle is 100 wide, but the viewport is 50, so 75 misses and 25 hits. To reach
    // 75, overflow is made visible on both the foreignObject and the nested svg.
    expectClipMaskCases({
        {"<foreignObject id=\"f\" width=\"50\" height=\"50\"><svg><rect id=\"in\" width=\"100\" height=\"100\"/></svg>"
         "</foreignObject>", 75, 75, false},
        {"<foreignObject id=\"f\" width=\"50\" height=\"50\"><svg><rect id=\"in\" width=\"100\" height=\"100\"/></svg>"
         "</foreignObject>", 25, 25, true},
        {"<foreignObject id=\"f\" width=\"50\" height=\"50\" overflow=\"visible\"><svg overflow=\"visible\">"
         "<rect id=\"in\" width=\"100\" height=\"100\"/></svg></foreignObject>", 75, 75, true},
    });
    HitTestPicture picture(hitTestSvg("<foreignObject id=\"visible\" width=\"50\" height=\"50\" overflow=\"visible\"/>"
                                      "<foreignObject id=\"empty\" width=\"0\" height=\"50\" overflow=\"visible\"/>"
                                      "<foreignObject id=\"extended\" width=\"50\" height=\"50\" overflow=\"visible\" "
                                      "requiredExtensions=\"x\"/>"
                                      "<foreignObject id=\"plain\" x=\"10\" width=\"50\" height=\"50\"/>"));
    // These cases call the viewport check alone, without the rest of the hit test. Visible
    // overflow lets even (500, 500) pass, but does not help an object of zero width or one with
    // requiredExtensions. The plain one covers x from 10 up to but not including 60, so 10 passes
    // while 5 and 60 don't.
    const struct
    {
        const char *id;
        QPointF point;
        bool passes;
    } cases[] = {{"visible", {500, 500}, true}, {"empty", {0, 0}, false}, {"extended", {10, 10}, false},
                 {"plain", {10, 0}, true},      {"plain", {60, 0}, false}, {"plain", {5, 5}, false}};
    for (const auto &testCase : cases) {
        EXPECT_EQ(AnimatedSvgPictureState::isPointInsideForeignObjectViewport(picture.node(testCase.id), testCase.point),
                  testCase.passes)
            << testCase.id;
    }
}
