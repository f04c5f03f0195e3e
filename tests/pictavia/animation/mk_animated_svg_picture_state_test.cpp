/*
 * Checks the static readers that turn an SVG node's attributes and inline style into values for
 * painting and hit testing. Each test builds a detached node with stateNode, passes it or a plain
 * value to a reader, and compares the result. Text that cannot be used gives an empty optional in
 * most readers, while some fall back to a fixed default or clamp instead.
 */
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "pictavia/src/animation/css/mk_css_variables_calc.h"
#include "pictavia/src/animation/mk_svg_color.h"
#include "pictavia/src/animation/mk_svg_dom.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<SvgNode> stateNode(const char *tag, std::initializer_list<std::pair<const char *, const char *>> attributes)
{
    auto node = std::make_shared<SvgNode>(QString::fromUtf8(tag));
    for (const auto &[name, value] : attributes) {
        // The same text goes in as both the second and the third argument, so the node holds no
        // difference between the two.
        node->setAttribute(QString::fromUtf8(name), QString::fromUtf8(value), QString::fromUtf8(value));
    }
    return node;
}

} // namespace

TEST(AnimatedSvgPictureStateTest, StyleValuesTakeTheFirstDeclaration)
{
    struct Case
    {
        const char *style;
        const char *property;
        std::optional<QString> expected;
    };
    // A declaration is split at its first colon, which keeps `url(a:b)` whole. Property names
    // match in any case, and `!important` is stripped in any case without letting a later
    // declaration win. A missing colon or an empty value counts as no value.
    const Case cases[] = {
        {"stroke:blue; fill: red !IMPORTANT ; fill: blue", "fill", QStringLiteral("red")},
        {"fill", "fill", std::nullopt},
        {"fill:", "fill", std::nullopt},
        {"clip-path: url(a:b)", "clip-path", QStringLiteral("url(a:b)")},
        {"  ", "fill", std::nullopt},
        {"FILL: green", "fill", QStringLiteral("green")},
    };
    for (const Case &testCase : cases) {
        const auto node = stateNode("rect", {{"style", testCase.style}});
        EXPECT_EQ(AnimatedSvgPictureState::extractStyleValue(*node, QString::fromUtf8(testCase.property)),
                  testCase.expected)
            << testCase.style;
    }
}

TEST(AnimatedSvgPictureStateTest, StyleValuesResolveCustomPropertiesDeclaredBeside)
{
    const auto node = stateNode("rect", {{"style", "--main: teal; fill: var(--main)"}});
    EXPECT_EQ(AnimatedSvgPictureState::extractStyleValue(*node, QStringLiteral("fill")), QStringLiteral("teal"));
    // Reading the style is not limited to replacing var(): the custom property can also be looked
    // up on the node itself.
    EXPECT_TRUE(SvgNodeCssVariablesExtension::cssCustomProperties(*node).properties.contains(QStringLiteral("--main")));
}

TEST(AnimatedSvgPictureStateTest, SmallReadersFollowTheirTables)
{
    EXPECT_EQ(AnimatedSvgPictureState::extractImageHref(*stateNode("image", {{"xlink:href", " a.png "}})),
              QStringLiteral("a.png"));
    // A reference of nothing but spaces counts as absent, since the text is trimmed before it is
    // judged.
    EXPECT_FALSE(AnimatedSvgPictureState::extractImageHref(*stateNode("image", {{"href", "  "}})));
    EXPECT_TRUE(AnimatedSvgPictureState::isPaintNone(QStringLiteral(" NONE ")));
    // A colour whose top byte is zero counts as none, just like the keyword, whereas the invalid
    // QVariant below does not: an unset paint must stay distinct from one switched off.
    EXPECT_TRUE(AnimatedSvgPictureState::isPaintNone(QVariant::fromValue(SvgColor(0x00ff0000u))));
    EXPECT_FALSE(AnimatedSvgPictureState::isPaintNone(QStringLiteral("red")));
    EXPECT_FALSE(AnimatedSvgPictureState::isPaintNone(QVariant()));
    EXPECT_TRUE(AnimatedSvgPictureState::isUseReferenceAllowedTag(QStringLiteral("textPath")));
    // Tag names are compared with their case, unlike the paint and font keywords here.
    EXPECT_FALSE(AnimatedSvgPictureState::isUseReferenceAllowedTag(QStringLiteral("Rect")));
    EXPECT_TRUE(AnimatedSvgPictureState::isUseViewportReferenceTag(QStringLiteral("symbol")));
    EXPECT_FALSE(AnimatedSvgPictureState::isUseViewportReferenceTag(QStringLiteral("g")));
    EXPECT_EQ(AnimatedSvgPictureState::resolveFontWeight(QStringLiteral("Bold")), 700);
    // `bolder` maps to a fixed 700, without regard to an inherited weight.
    EXPECT_EQ(AnimatedSvgPictureState::resolveFontWeight(QStringLiteral("bolder")), 700);
    EXPECT_EQ(AnimatedSvgPictureState::resolveFontWeight(std::nullopt), 400);
    EXPECT_EQ(AnimatedSvgPictureState::resolveFontStyle(QStringLiteral("ITALIC")),
              AnimatedSvgPictureState::FontStyle::italic);
    EXPECT_EQ(AnimatedSvgPictureState::resolveFontStyle(QStringLiteral("oblique")),
              AnimatedSvgPictureState::FontStyle::normal);
}

TEST(AnimatedSvgPictureStateTest, NumbersOfRegionsOffsetsLengthsAndViewBoxes)
{
    EXPECT_EQ(AnimatedSvgPictureState::parseMaskRegionBoundingBoxValueForHitTest(
                  *stateNode("mask", {{"x", " 25% "}}), QStringLiteral("x")),
              0.25);
    EXPECT_FALSE(AnimatedSvgPictureState::parseMaskRegionBoundingBoxValueForHitTest(
        *stateNode("mask", {{"x", "10px"}}), QStringLiteral("x")));
    // Against a path length of 100, 50% is 50, while 150% and -5 are clamped to the two ends. Text
    // that is no plain number or percentage, such as `10px`, starts at 0.
    const std::pair<const char *, double> offsets[] = {{"50%", 50}, {"150%", 100}, {"10px", 0}, {"-5", 0}, {"30", 30}};
    for (const auto &[text, expected] : offsets) {
        EXPECT_EQ(AnimatedSvgPictureState::parseTextPathStartOffset(*stateNode("textPath", {{"startOffset", text}}), 100),
                  expected)
            << text;
    }
    // A percentage comes back as 40, not 0.4, and a length of zero is treated as if none were
    // given.
    EXPECT_EQ(AnimatedSvgPictureState::resolveTextLength(*stateNode("text", {{"textLength", "40%"}})), 40.0);
    EXPECT_FALSE(AnimatedSvgPictureState::resolveTextLength(*stateNode("text", {{"textLength", "0"}})));
    EXPECT_EQ(AnimatedSvgPictureState::parseViewBoxRect(QStringLiteral("0 0 100 50")), QRectF(0, 0, 100, 50));
    EXPECT_FALSE(AnimatedSvgPictureState::parseViewBoxRect(QStringLiteral("0,0,100")));
    // A negative size is passed through, so whoever uses the rectangle has to check it.
    EXPECT_EQ(AnimatedSvgPictureState::parseViewBoxRect(QStringLiteral("0 0 -5 10"))->width(), -5);
}
