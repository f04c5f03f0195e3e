/*
 * Checks the CSS animation parser from whole rules down to single values. parseKeyframes turns
 * stylesheet text into named lists of keyframes, parseMultipleAnimationsFromStyle turns one
 * element's declarations into animations, and the last test covers the duration and list readers
 * on their own. Each table pairs source text with the expected result, and times are whole
 * microseconds.
 */
#include "pictavia/src/animation/css/mk_css_animations.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Flattens a keyframe's declarations into one string, so that a table row can state them as text.
QString cssParsingProperties(const CssKeyframe &keyframe)
{
    QStringList declarations;
    for (const auto &[name, value] : keyframe.properties) {
        declarations.append(name + QStringLiteral(": ") + value);
    }
    return declarations.join(QStringLiteral("; "));
}

} // namespace

TEST(CssAnimationParsing, KeyframeRulesAndTheirKeyframes)
{
    struct Keyframe
    {
        double offset;
        const char *properties;
        // Stays empty unless the keyframe itself declares a timing function, which is then taken
        // out of its ordinary properties.
        std::optional<QString> timingFunction = std::nullopt;
    };
    struct Rule
    {
        const char *name;
        QList<Keyframe> keyframes;
    };
    struct Case
    {
        const char *text;
        QList<Rule> rules;
    };
    // Keyframes come out sorted by offset, whatever their order in the text. A list such as `50%,
    // 75%` yields one keyframe per offset with the same declarations. 150% is kept as 1.5 and not
    // clamped, while an unreadable selector such as `half` drops only its own block. A rule
    // without keyframes is still reported.
    const Case cases[] = {
        {"@KEYFRAMES x { to { opacity: 1 } }", {{"x", {{1, "opacity: 1"}}}}},
        {"@keyframes spin { from { opacity: 0 } 50%, 75% { opacity: 0.5 } to { opacity: 1 } }",
         {{"spin", {{0, "opacity: 0"}, {0.5, "opacity: 0.5"}, {0.75, "opacity: 0.5"}, {1, "opacity: 1"}}}}},
        {"@keyframes k { TO { x: 2 } 150% { x: 3 } From { x: 1 } }",
         {{"k", {{0, "x: 1"}, {1, "x: 2"}, {1.5, "x: 3"}}}}},
        {"@keyframes k { 0% { x: 1; animation-timing-function: ease-in } 100% { x: 2 } }",
         {{"k", {{0, "x: 1", QStringLiteral("ease-in")}, {1, "x: 2"}}}}},
        // Equal offsets keep their text order.
        {"@keyframes k { 50% { a: 1 } 20% { b: 2 } 50% { c: 3 } }",
         {{"k", {{0.2, "b: 2"}, {0.5, "a: 1"}, {0.5, "c: 3"}}}}},
        {"@keyframes k { .5% { a: 1 } half { b: 2 } }", {{"k", {{0.005, "a: 1"}}}}},
        {"@keyframes k { }", {{"k", {}}}},
        // An unclosed rule drops itself and every later one; earlier rules stay.
        {"@keyframes a { to { x: 1 } } @keyframes b { to { x: 2 } @keyframes c { to { x: 3 } }",
         {{"a", {{1, "x: 1"}}}}},
    };
    for (const Case &each : cases) {
        const QList<CssKeyframes> rules = parseKeyframes(QString::fromLatin1(each.text));
        // The sizes are asserted, not merely expected, because the loops below index both lists
        // together.
        ASSERT_EQ(rules.size(), each.rules.size()) << each.text;
        for (qsizetype rule = 0; rule < rules.size(); ++rule) {
            EXPECT_EQ(rules[rule].name, QString::fromLatin1(each.rules[rule].name)) << each.text;
            const QList<CssKeyframe> &keyframes = rules[rule].keyframes;
            const QList<Keyframe> &expected = each.rules[rule].keyframes;
            ASSERT_EQ(keyframes.size(), expected.size()) << each.text;
            for (qsizetype index = 0; index < keyframes.size(); ++index) {
                EXPECT_DOUBLE_EQ(keyframes[index].offset, expected[index].offset) << each.text << " #" << index;
                EXPECT_EQ(cssParsingProperties(keyframes[index]), QString::fromLatin1(expected[index].properties))
                    << each.text << " #" << index;
                EXPECT_EQ(keyframes[index].timingFunction, expected[index].timingFunction) << each.text;
            }
        }
    }
}

TEST(CssAnimationParsing, AnimationsOfOneElementsDeclarations)
{
    const double infinite = std::numeric_limits<double>::infinity();
    const SmilDuration second = kSmilMicrosecondsPerSecond;
    // The defaults are what an animation reports when its style sets nothing else, so a row names
    // only what differs. Designated initialisers must follow the order of these fields.
    struct Expected
    {
        const char *name;
        SmilDuration duration = 0;
        const char *timingFunction = "ease";
        SmilDuration delay = 0;
        double iterationCount = 1;
        const char *direction = "normal";
        const char *fillMode = "none";
        const char *playState = "running";
    };
    struct Case
    {
        const char *style;
        QList<Expected> animations;
    };
    // In the shorthand the first time is the duration and the last one the delay, so `1s 2s 3s`
    // gives 1s and 3s; a bare 0 is an iteration count. Shorter lists repeat: the third name takes
    // duration 2 % 2 = 0, the first. `none` is dropped but keeps its place, so `spin` still takes
    // the second duration. A duration without a unit becomes one second, and one too large becomes
    // kSmilIndefiniteTime.
    const Case cases[] = {
        {"animation: spin 2s ease-in 500ms infinite alternate both paused",
         {{"spin", 2 * second, "ease-in", 500'000, infinite, "alternate", "both", "paused"}}},
        {"animation: 1s 2s 3s spin", {{.name = "spin", .duration = second, .delay = 3 * second}}},
        {"animation: fade 0 linear", {{.name = "fade", .timingFunction = "linear", .iterationCount = 0}}},
        {"animation-name: a, b, c; animation-duration: 1s, 2s",
         {{.name = "a", .duration = second}, {.name = "b", .duration = 2 * second}, {.name = "c", .duration = second}}},
        {"animation-name: none, spin; animation-duration: 1s, 2s", {{.name = "spin", .duration = 2 * second}}},
        {"animation-name: x; animation-duration: 2", {{.name = "x", .duration = second}}},
        {"animation-name: x; animation-duration: 0s", {{.name = "x", .duration = 0}}},
        {"animation-name: x; animation-iteration-count: INFINITE", {{.name = "x"}}},
        {"animation-name: x; animation-iteration-count: 2.5", {{.name = "x", .iterationCount = 2.5}}},
        {"animation-name: x; animation-delay: -1.5s", {{.name = "x", .delay = -1'500'000}}},
        {"animation-name: x; animation-delay: 1.0000009ms", {{.name = "x", .delay = 1'000}}},
        {"animation-name: x; animation-timing-function: cubic-bezier(0.1, 0.7, 1, 0.1), linear",
         {{.name = "x", .timingFunction = "cubic-bezier(0.1, 0.7, 1, 0.1)"}}},
        {"animation: x 99999999999999999999s", {{.name = "x", .duration = kSmilIndefiniteTime}}},
        {"animation-name: none", {}},
        {"animation-duration: 1s", {}},
        {"", {}},
    };
    for (const Case &each : cases) {
        const QList<CssAnimation> animations = parseMultipleAnimationsFromStyle(QString::fromLatin1(each.style));
        ASSERT_EQ(animations.size(), each.animations.size()) << each.style;
        for (qsizetype index = 0; index < animations.size(); ++index) {
            const CssAnimation &animation = animations[index];
            const Expected &expected = each.animations[index];
            EXPECT_EQ(animation.name, QString::fromLatin1(expected.name)) << each.style;
            EXPECT_EQ(animation.duration, expected.duration) << each.style;
            EXPECT_EQ(animation.timingFunction, QString::fromLatin1(expected.timingFunction)) << each.style;
            // Fractions of a microsecond are cut off: 1.0000009ms is 1000.0009 and becomes 1000.
            EXPECT_EQ(animation.delay, expected.delay) << each.style;
            // Exact comparison also works for `infinite`, as infinity equals itself. The keyword
            // is matched in lower case only, so `INFINITE` falls back to 1.
            EXPECT_EQ(animation.iterationCount, expected.iterationCount) << each.style;
            EXPECT_EQ(animation.direction, QString::fromLatin1(expected.direction)) << each.style;
            EXPECT_EQ(animation.fillMode, QString::fromLatin1(expected.fillMode)) << each.style;
            EXPECT_EQ(animation.playState, QString::fromLatin1(expected.playState)) << each.style;
        }
    }
}

TEST(CssAnimationParsing, DurationsAndValueLists)
{
    // Only `s` and `ms` are accepted here, and the number before them must be finite, so `NaNs`
    // fails. Rounding goes towards zero on both sides: 1.9 microseconds become 1 and -1.9 become
    // -1.
    const std::pair<const char *, std::optional<SmilDuration>> durations[] = {
        {"2s", 2'000'000},      {" 250ms ", 250'000}, {"-0.5s", -500'000}, {"1.9999999us", std::nullopt},
        {"2", std::nullopt},    {"2min", std::nullopt}, {"s", std::nullopt}, {"0.0000019s", 1},
        {"-0.0000019s", -1},    {"NaNs", std::nullopt},
    };
    for (const auto &[text, expected] : durations) {
        EXPECT_EQ(parseDurationString(QString::fromLatin1(text)), expected) << text;
    }
    // Commas inside parentheses do not split, parts are trimmed, and empty parts vanish, so a
    // doubled or trailing comma does not shift later values.
    EXPECT_EQ(splitAnimationValues(QStringLiteral(" a , steps(2, start),, b ,")),
              (QStringList{QStringLiteral("a"), QStringLiteral("steps(2, start)"), QStringLiteral("b")}));
    EXPECT_TRUE(splitAnimationValues(QStringLiteral(" , ")).isEmpty());
}
