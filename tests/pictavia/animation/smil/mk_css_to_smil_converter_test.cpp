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
