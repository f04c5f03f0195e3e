#include "pictavia/src/animation/smil/mk_css_to_smil_converter.h"

#include "pictavia/src/animation/mk_svg_dom.h"

#include <gtest/gtest.h>

namespace {

CssKeyframe smilTestKeyframe(double offset, std::initializer_list<std::pair<const char *, const char *>> declarations)
{
    CssKeyframe keyframe;
    keyframe.offset = offset;
    for (const auto &[name, value] : declarations) {
        keyframe.properties.insertOrAssign(QString::fromUtf8(name), QString::fromUtf8(value));
    }
    return keyframe;
}

} // namespace

TEST(CssToSmilConverter, ConvertsEachAnimatedPropertyInOrderOfFirstAppearance)
{
    const auto node = std::make_shared<SvgNode>(QStringLiteral("rect"), QStringLiteral("box"));
    const CssKeyframes keyframes{QStringLiteral("pulse"),
                                 {smilTestKeyframe(1, {{"opacity", "1"}, {"fill", "blue"}}),
                                  smilTestKeyframe(0, {{"opacity", "0"}, {"fill", "red"}})}};
    CssAnimation animation;
    animation.name = QStringLiteral("pulse");
    animation.duration = 1500;
    const QList<std::shared_ptr<SmilAnimation>> animations = CssToSmilConverter::convert(keyframes, animation, node);
    ASSERT_EQ(animations.size(), 2);
    EXPECT_EQ(animations[0]->attributeName, "opacity");
    EXPECT_EQ(animations[0]->attributeType, SvgAttributeType::number);
    EXPECT_EQ(animations[0]->values, (QStringList{"0", "1"}));
    EXPECT_EQ(animations[1]->attributeName, "fill");
    EXPECT_EQ(animations[1]->attributeType, SvgAttributeType::color);
    EXPECT_EQ(animations[1]->values, (QStringList{"red", "blue"}));
    for (const std::shared_ptr<SmilAnimation> &converted : animations) {
        EXPECT_EQ(converted->targetNode, node);
        EXPECT_EQ(converted->duration, 1500);
        EXPECT_FALSE(converted->isPaused);
    }
}

TEST(CssToSmilConverter, CarriesThePausedPlayState)
{
    const auto node = std::make_shared<SvgNode>(QStringLiteral("circle"));
    CssAnimation animation;
    animation.playState = QStringLiteral("PAUSED");
    ASSERT_TRUE(animation.isPaused());
    const QList<std::shared_ptr<SmilAnimation>> animations = CssToSmilConverter::convert(
        CssKeyframes{QStringLiteral("spin"), {smilTestKeyframe(0, {{"transform", "rotate(0)"}})}}, animation, node);
    ASSERT_EQ(animations.size(), 1);
    EXPECT_TRUE(animations.first()->isPaused);
    EXPECT_EQ(animations.first()->attributeType, SvgAttributeType::transform);
}

TEST(CssToSmilConverter, KeyframesWithoutDeclarationsGiveNoAnimation)
{
    const auto node = std::make_shared<SvgNode>(QStringLiteral("rect"));
    const CssAnimation animation;
    EXPECT_TRUE(CssToSmilConverter::convert(CssKeyframes{QStringLiteral("none"), {}}, animation, node).isEmpty());
    EXPECT_TRUE(CssToSmilConverter::convert(
                    CssKeyframes{QStringLiteral("blank"), {smilTestKeyframe(0, {}), smilTestKeyframe(1, {})}}, animation,
                    node)
                    .isEmpty());
    EXPECT_EQ(CssToSmilConverter::createSmilAnimation(animation, QStringLiteral("opacity"), SvgAttributeType::number,
                                                      CssKeyframes{}, node, {}),
              nullptr);
}
