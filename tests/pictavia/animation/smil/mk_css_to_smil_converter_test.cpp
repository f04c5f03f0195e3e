#include "pictavia/src/animation/smil/mk_css_to_smil_converter.h"

#include "pictavia/src/animation/mk_svg_dom.h"

#include "pictavia/animation/mk_css_keyframe_fixture.h"

#include <gtest/gtest.h>

TEST(CssToSmilConverter, ConvertsEachAnimatedPropertyInOrderOfFirstAppearance)
{
    const auto node = std::make_shared<SvgNode>(QStringLiteral("rect"), QStringLiteral("box"));
    const CssKeyframes keyframes{QStringLiteral("pulse"),
                                 {cssTestKeyframe(1, {{"opacity", "1"}, {"fill", "blue"}}),
                                  cssTestKeyframe(0, {{"opacity", "0"}, {"fill", "red"}})}};
    CssAnimation animation;
    animation.name = QStringLiteral("pulse");
    animation.duration = 1'500'000;
    const QList<std::shared_ptr<SmilAnimation>> animations = CssToSmilConverter::convert(keyframes, animation, node);
    ASSERT_EQ(animations.size(), 2);
    EXPECT_EQ(animations[0]->attributeName(), "opacity");
    EXPECT_EQ(animations[0]->attributeType(), SvgAttributeType::number);
    EXPECT_EQ(animations[0]->values(), (QVariantList{QStringLiteral("0"), QStringLiteral("1")}));
    EXPECT_EQ(animations[1]->attributeName(), "fill");
    EXPECT_EQ(animations[1]->attributeType(), SvgAttributeType::color);
    EXPECT_EQ(animations[1]->values(), (QVariantList{QStringLiteral("red"), QStringLiteral("blue")}));
    for (const std::shared_ptr<SmilAnimation> &converted : animations) {
        EXPECT_EQ(converted->targetNode(), node);
        EXPECT_EQ(converted->dur(), 1'500'000);
        EXPECT_FALSE(converted->isPaused());
    }
}

TEST(CssToSmilConverter, CarriesThePausedPlayState)
{
    const auto node = std::make_shared<SvgNode>(QStringLiteral("circle"));
    CssAnimation animation;
    animation.playState = QStringLiteral("PAUSED");
    ASSERT_TRUE(animation.isPaused());
    const QList<std::shared_ptr<SmilAnimation>> animations = CssToSmilConverter::convert(
        CssKeyframes{QStringLiteral("spin"), {cssTestKeyframe(0, {{"transform", "rotate(0)"}})}}, animation, node);
    ASSERT_EQ(animations.size(), 1);
    EXPECT_TRUE(animations.first()->isPaused());
    EXPECT_EQ(animations.first()->attributeType(), SvgAttributeType::transform);
}

TEST(CssToSmilConverter, KeyframesWithoutDeclarationsGiveNoAnimation)
{
    const auto node = std::make_shared<SvgNode>(QStringLiteral("rect"));
    const CssAnimation animation;
    EXPECT_TRUE(CssToSmilConverter::convert(CssKeyframes{QStringLiteral("none"), {}}, animation, node).isEmpty());
    EXPECT_TRUE(CssToSmilConverter::convert(
                    CssKeyframes{QStringLiteral("blank"), {cssTestKeyframe(0, {}), cssTestKeyframe(1, {})}}, animation,
                    node)
                    .isEmpty());
    EXPECT_EQ(CssToSmilConverter::createSmilAnimation(animation, QStringLiteral("opacity"), SvgAttributeType::number,
                                                      CssKeyframes{}, node, {}),
              nullptr);
}

TEST(CssToSmilConverter, CssTransformsBecomeTheEnginesTransformLists)
{
    const std::pair<const char *, const char *> cases[] = {
        {"translateX(10px)", "translate(10, 0)"},
        {"translateY(-2.5px)", "translate(0, -2.5)"},
        {"rotate(0.25turn)", "rotate(90)"},
        {"scale(2)", "scale(2, 2)"},
        {"scaleY(3)", "scale(1, 3)"},
        {"translate(1in, 2em)", "translate(96, 32)"},
        {"translate(50%)", "translate(50, 0)"},
        {"rotate(45deg) translate(10px)", "rotate(45) translate(10, 0)"},
        {"ROTATE(90deg 5px 5px)", "rotate(90, 5, 5)"},
        {"none", ""},
        {"  ", ""},
        {"matrix(1, 0, 0, 1)", "matrix(1, 0, 0, 1)"},
        {"matrix(1,0,0,1,10,20)", "matrix(1, 0, 0, 1, 10, 20)"},
        {"perspective(none)", "perspective(0)"},
        {"perspective(2cm)", "perspective(75.59)"},
        {"translate(calc(10px + 5px))", "translate(15, 0)"},
        {"rotate(1rad)", "rotate(57.2958)"},
        {"skewX(200grad)", "skewX(180)"},
        {"rotate3d(1, 0, 0, 90deg)", "rotate3d(1, 0, 0, 90)"},
        {"translate(33.33333px) translate(0.00001px, -0.00001px)", "translate(33.3333, 0) translate(0, 0)"},
        {"translate(10px", "translate(10px"},
        {"rotate(oops)", "rotate(0)"},
        {"wobble(3)", "wobble(3)"},
    };
    for (const auto &[css, expected] : cases) {
        EXPECT_EQ(CssToSmilConverter::normalizeCssTransform(QString::fromLatin1(css)), QString::fromLatin1(expected))
            << css;
    }
}

TEST(CssToSmilConverter, TransformValuesAreNormalisedAndAnInfiniteNumberDropsTheProperty)
{
    const auto node = std::make_shared<SvgNode>(QStringLiteral("rect"));
    const CssAnimation animation;
    const std::shared_ptr<SmilAnimation> converted = CssToSmilConverter::createSmilAnimation(
        animation, QStringLiteral("transform"), SvgAttributeType::transform, CssKeyframes{}, node,
        {QStringLiteral("none"), QStringLiteral("rotate(0.5turn)")});
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(converted->values(), (QVariantList{QString(), QStringLiteral("rotate(180)")}));
    EXPECT_EQ(CssToSmilConverter::createSmilAnimation(animation, QStringLiteral("transform"),
                                                      SvgAttributeType::transform, CssKeyframes{}, node,
                                                      {QStringLiteral("scale(1e400)")}),
              nullptr);
    // Other properties keep their texts.
    const std::shared_ptr<SmilAnimation> opacity = CssToSmilConverter::createSmilAnimation(
        animation, QStringLiteral("opacity"), SvgAttributeType::number, CssKeyframes{}, node,
        {QStringLiteral(" 0.5 ")});
    ASSERT_NE(opacity, nullptr);
    EXPECT_EQ(opacity->values(), (QVariantList{QStringLiteral(" 0.5 ")}));
}
