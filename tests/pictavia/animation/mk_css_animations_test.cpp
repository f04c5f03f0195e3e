/*
 * Checks the helpers that turn CSS animation text into data: splitting a list at commas, cutting
 * one animation into tokens, sorting the tokens into named components, and regrouping keyframes by
 * property. The tests call these steps separately with short inputs, so a failure points at one
 * step. Property type inference and the paused state are checked on their own.
 */
#include "pictavia/src/animation/css/mk_css_animations.h"

#include "pictavia/animation/mk_css_keyframe_fixture.h"

#include <gtest/gtest.h>

namespace {

// Joins the entries in the map's own order, so a comparison with the text checks the order of the
// components as well as their values.
QString animationComponentsText(const SvgOrderedMap<QString> &components)
{
    QStringList entries;
    for (const auto &[name, value] : components) {
        entries.append(name + QStringLiteral(": ") + value);
    }
    return entries.join(QStringLiteral("; "));
}

} // namespace

TEST(CssAnimations, SplitsShorthandsAtCommasOutsideParentheses)
{
    struct Case {
        const char *text;
        QStringList expected;
    };
    // A piece is dropped when it is empty before trimming, not after. So "a,,b" gives two pieces,
    // "a, ,b" gives three with an empty one in the middle, and two spaces give one empty piece
    // while empty text gives none.
    const Case cases[] = {
        {"a 1s, b 2s", {"a 1s", "b 2s"}},
        {"a cubic-bezier(0, 1, 0, 1), b", {"a cubic-bezier(0, 1, 0, 1)", "b"}},
        {"a,,b", {"a", "b"}},
        {"a, ,b", {"a", "", "b"}},
        {",a,", {"a"}},
        {"  ", {""}},
        {"", {}},
    };
    for (const Case &entry : cases) {
        EXPECT_EQ(splitAnimations(QString::fromUtf8(entry.text)), entry.expected) << entry.text;
    }
}

TEST(CssAnimations, TokenizesAtWhiteSpaceOutsideParentheses)
{
    EXPECT_EQ(tokenizeAnimationShorthand(QStringLiteral(" spin\t2s  steps(3, end) ")),
              (QStringList{"spin", "2s", "steps(3, end)"}));
    // A stray ")" never takes the depth below zero, so later spaces still split.
    EXPECT_EQ(tokenizeAnimationShorthand(QStringLiteral("a) b (c d")), (QStringList{"a)", "b", "(c d"}));
    // White space alone yields no token here, whereas splitAnimations keeps it as one empty piece.
    EXPECT_TRUE(tokenizeAnimationShorthand(QStringLiteral(" \n ")).isEmpty());
}

TEST(CssAnimations, ClassifiesTheComponentsOfOneAnimation)
{
    struct Case {
        const char *text;
        const char *expected;
    };
    // The long row shows how repeats settle: the first time is the duration and later ones
    // overwrite the delay, so 1s 2s 3s ends with a delay of 3s. The last timing function wins, but
    // the first name does. "Paused" is recognised and keeps its spelling, while "Infinite" becomes
    // a name. Blank text is stored unchanged under the key "animation".
    const Case cases[] = {
        {"spin 2s linear infinite",
         "animation-name: spin; animation-duration: 2s; animation-timing-function: linear; "
         "animation-iteration-count: infinite"},
        {"none", "animation-fill-mode: none"},
        {"2.5 1s 2s 3s ease ease-out Paused reverse first second",
         "animation-name: first; animation-duration: 1s; animation-timing-function: ease-out; animation-delay: 3s; "
         "animation-iteration-count: 2.5; animation-direction: reverse; animation-play-state: Paused"},
        {"Infinite", "animation-name: Infinite"},
        {"  ", "animation:   "},
    };
    for (const Case &entry : cases) {
        EXPECT_EQ(animationComponentsText(parseSingleAnimationToComponents(QString::fromUtf8(entry.text))),
                  QString::fromUtf8(entry.expected))
            << entry.text;
    }
}

TEST(CssAnimations, GroupsKeyframeValuesByPropertyInOffsetOrder)
{
    CssKeyframes keyframes;
    keyframes.name = QStringLiteral("fade");
    // The frames are out of order on purpose: sorted, they run 0, 0.5, 0.5, 1. The two at 0.5
    // merge and the later value 0.4 replaces 0.2, so opacity has three values, not four. Fill has
    // no value at 1 and gets none invented.
    keyframes.keyframes = {
        cssTestKeyframe(1, {{"opacity", "1"}}),
        cssTestKeyframe(0, {{"opacity", "0"}, {"fill", "red"}}),
        cssTestKeyframe(0.5, {{"fill", "blue"}, {"opacity", "0.2"}}),
        cssTestKeyframe(0.5, {{"opacity", "0.4"}}),
    };
    const SvgOrderedMap<QStringList> properties = extractAnimatedProperties(keyframes);
    EXPECT_EQ(properties.keys(), (QStringList{"opacity", "fill"}));
    EXPECT_EQ(*properties.find(QStringLiteral("opacity")), (QStringList{"0", "0.4", "1"}));
    EXPECT_EQ(*properties.find(QStringLiteral("fill")), (QStringList{"red", "blue"}));
    EXPECT_TRUE(extractAnimatedProperties(CssKeyframes{QStringLiteral("empty"), {cssTestKeyframe(0, {})}}).isEmpty());
}

TEST(CssAnimations, InfersTheTypeOfAnAnimatedProperty)
{
    EXPECT_EQ(inferAttributeType(QStringLiteral("opacity")), SvgAttributeType::number);
    EXPECT_EQ(inferAttributeType(QStringLiteral("offset-distance")), SvgAttributeType::number);
    EXPECT_EQ(inferAttributeType(QStringLiteral("stop-color")), SvgAttributeType::color);
    EXPECT_EQ(inferAttributeType(QStringLiteral("transform")), SvgAttributeType::transform);
    EXPECT_EQ(inferAttributeType(QStringLiteral("d")), SvgAttributeType::string);
    // Names are compared by letter case, and one that is not recognised falls back to string.
    EXPECT_EQ(inferAttributeType(QStringLiteral("Opacity")), SvgAttributeType::string);
}

TEST(CssAnimations, IsPausedForAnyLetterCaseOfPaused)
{
    CssAnimation animation;
    EXPECT_FALSE(animation.isPaused());
    animation.playState = QStringLiteral("PAUSED");
    EXPECT_TRUE(animation.isPaused());
    // The whole text is compared without trimming, so a trailing space is enough to make the state
    // count as running.
    animation.playState = QStringLiteral("paused ");
    EXPECT_FALSE(animation.isPaused());
}
