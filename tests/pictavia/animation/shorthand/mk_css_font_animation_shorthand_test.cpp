/*
 * Checks how the font, transition and animation shorthands expand into longhands, and how the
 * helpers beneath them split and classify tokens. The table tests feed rows of name, value and
 * expected text through one helper, which joins the expanded pairs into a single string. Comparing
 * that string checks names, values and their order together. The remaining tests call the
 * tokenizer and the classifiers directly.
 */
#include "pictavia/src/animation/shorthand/mk_css_shorthand_expansion.h"

#include <gtest/gtest.h>

namespace {

// Keeps the order in which the expander hands out its pairs, so a longhand that moves, vanishes or
// is added fails the comparison.
QString expandedShorthandText(const char *name, const char *value)
{
    QStringList entries;
    for (const auto &[longhand, text] :
         CssShorthandExpander::expandProperty(QString::fromUtf8(name), QString::fromUtf8(value))) {
        entries.append(longhand + QStringLiteral(": ") + text);
    }
    return entries.join(QStringLiteral("; "));
}

struct FontAnimationCase {
    const char *name;
    const char *value;
    const char *expected;
};

// Uses EXPECT rather than ASSERT so that one wrong row does not hide the rows after it; the
// streamed name and value tell which row failed.
void expectShorthandCases(std::initializer_list<FontAnimationCase> cases)
{
    for (const FontAnimationCase &entry : cases) {
        EXPECT_EQ(expandedShorthandText(entry.name, entry.value), QString::fromUtf8(entry.expected))
            << entry.name << ": " << entry.value;
    }
}

} // namespace

TEST(CssFontShorthand, ExpandsTheCaseTable)
{
    // Keywords before the size may come in mixed order, and a stretch is written last and only
    // when given. Without a size, as in "bold" or "Arial", the declaration passes through
    // unexpanded. In "950 12px a" the number is not taken as a weight, so it becomes the size and
    // "12px a" the family. Double spaces inside quotes survive, while family names are joined
    // again with ", ".
    expectShorthandCases({
        {"font", "bold 12px/1.5 Arial, sans-serif",
         "font-style: normal; font-variant: normal; font-weight: bold; font-size: 12px; line-height: 1.5; "
         "font-family: Arial, sans-serif"},
        {"font", "italic small-caps 600 condensed 14px 'Times New Roman', serif",
         "font-style: italic; font-variant: small-caps; font-weight: 600; font-size: 14px; line-height: normal; "
         "font-family: 'Times New Roman', serif; font-stretch: condensed"},
        {"font", "12px / 2 serif",
         "font-style: normal; font-variant: normal; font-weight: normal; font-size: 12px; line-height: 2; "
         "font-family: serif"},
        {"font", "12px /", "font-style: normal; font-variant: normal; font-weight: normal; font-size: 12px; "
                           "line-height: normal; font-family: inherit"},
        {"font", "bold", "font: bold"},
        {"font", "Arial", "font: Arial"},
        {"font", "menu", "font: menu; _font-system: menu"},
        {"font", "inherit", "font: inherit; _font-system: inherit"},
        {"font", "normal bold 10px x",
         "font-style: normal; font-variant: normal; font-weight: bold; font-size: 10px; line-height: normal; "
         "font-family: x"},
        {"font", "950 12px a",
         "font-style: normal; font-variant: normal; font-weight: normal; font-size: 950; line-height: normal; "
         "font-family: 12px a"},
        {"font", "oblique LARGER \"A  B\",C",
         "font-style: oblique; font-variant: normal; font-weight: normal; font-size: LARGER; line-height: normal; "
         "font-family: \"A  B\", C"},
    });
}

TEST(CssFontShorthand, TokenizesAtSpacesAndCommasOutsideQuotes)
{
    EXPECT_EQ(css_shorthand::tokenizeFontShorthand(QStringLiteral("bold 12px/1.5 Arial, sans-serif")),
              (QStringList{"bold", "12px/1.5", "Arial,", "sans-serif"}));
    // A comma belongs to the token before it even across a space, so "'a, b' ," gives "'a, b',",
    // and a no-break space separates tokens like a plain one.
    EXPECT_EQ(css_shorthand::tokenizeFontShorthand(QStringLiteral("'a, b' ,c\u00a0d")),
              (QStringList{"'a, b',", "c", "d"}));
    // A leading comma has no token to join and is dropped; an unclosed quote runs to the end of
    // the text.
    EXPECT_EQ(css_shorthand::tokenizeFontShorthand(QStringLiteral(", 'open")), (QStringList{"'open"}));
}

TEST(CssTransitionShorthand, ExpandsTheCaseTable)
{
    // A single transition writes only the longhands it names, while a list fills the gaps with
    // all, 0s, ease and 0s so that the lists stay equally long. The first time is the duration and
    // a later one replaces the delay, so "1s 2s 3s" gives 1s and 3s. In "opacity 1s, ," the blank
    // middle entry counts as a transition, but the end after the last comma does not.
    expectShorthandCases({
        {"transition", "opacity 1s", "transition-property: opacity; transition-duration: 1s"},
        {"transition", "opacity 1s ease-in 200ms, transform 2s",
         "transition-property: opacity, transform; transition-duration: 1s, 2s; "
         "transition-timing-function: ease-in, ease; transition-delay: 200ms, 0s"},
        {"transition", "None", "transition-property: none"},
        {"transition", "fill cubic-bezier(0.1, 0.7, 1, 0.1) 1s 2s 3s",
         "transition-property: fill; transition-duration: 1s; transition-timing-function: cubic-bezier(0.1, 0.7, 1, "
         "0.1); transition-delay: 3s"},
        {"transition", "a b", "transition-property: a"},
        {"transition", "opacity 1s, ,",
         "transition-property: opacity, all; transition-duration: 1s, 0s; transition-timing-function: ease, ease; "
         "transition-delay: 0s, 0s"},
    });
}

TEST(CssAnimationShorthand, ExpandsTheCaseTable)
{
    // Unlike a single transition, a single animation writes all eight longhands, with defaults
    // where nothing is given. In the last row "none" is not kept as the name, since "pulse"
    // follows; 1s becomes the duration and -2s the delay, and keywords keep their letter case.
    expectShorthandCases({
        {"animation", "spin 2s linear infinite",
         "animation-name: spin; animation-duration: 2s; animation-timing-function: linear; animation-delay: 0s; "
         "animation-iteration-count: infinite; animation-direction: normal; animation-fill-mode: none; "
         "animation-play-state: running"},
        {"animation", "a 1s, b 2s paused",
         "animation-name: a, b; animation-duration: 1s, 2s; animation-timing-function: ease, ease; "
         "animation-delay: 0s, 0s; animation-iteration-count: 1, 1; animation-direction: normal, normal; "
         "animation-fill-mode: none, none; animation-play-state: running, paused"},
        {"animation", "none 3 Alternate BOTH steps(4, end) 1s -2s pulse",
         "animation-name: pulse; animation-duration: 1s; animation-timing-function: steps(4, end); "
         "animation-delay: -2s; animation-iteration-count: 3; animation-direction: Alternate; "
         "animation-fill-mode: BOTH; animation-play-state: running"},
    });
}

TEST(CssAnimationShorthand, ClassifiesTimesAndTimingFunctions)
{
    using namespace css_shorthand;
    // A sign, a bare leading or trailing dot, capitals in the unit and outer spaces are all
    // accepted.
    for (const char *time : {"1s", "200MS", "+.5s", "-1.s", " 3s "}) {
        EXPECT_TRUE(isTimeValue(QString::fromUtf8(time))) << time;
    }
    // Rejected are a number without a unit, a unit without a number, letters after the unit and a
    // space before it.
    for (const char *notTime : {"1", "s", "1sec", "1 s"}) {
        EXPECT_FALSE(isTimeValue(QString::fromUtf8(notTime))) << notTime;
    }
    EXPECT_TRUE(isTimingFunction(QStringLiteral("Ease-In-Out")));
    EXPECT_TRUE(isTimingFunction(QStringLiteral("steps(2)")));
    // The function form counts only with its closing parenthesis.
    EXPECT_FALSE(isTimingFunction(QStringLiteral("steps(2")));
    EXPECT_FALSE(isTimingFunction(QStringLiteral("bounce")));
}
