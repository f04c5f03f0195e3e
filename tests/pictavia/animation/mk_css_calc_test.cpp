/*
 * Feeds CSS length and math text to CssCalcEvaluator and checks the resulting number, or the empty
 * optional for text it rejects. One table covers units, arithmetic and malformed input, and the
 * tests after it pin the limits on nesting and on the number of calls, then the number text used
 * for nested results.
 */
#include "pictavia/src/animation/css/mk_css_variables_calc.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// Wraps the innermost text count times, so nested("min", 2, "1px") gives "min(min(1px))".
QString nested(const char *function, int count, const char *innermost)
{
    QString text = QString::fromUtf8(innermost);
    for (int level = 0; level < count; ++level) {
        text = QString::fromUtf8(function) + QLatin1Char('(') + text + QLatin1Char(')');
    }
    return text;
}

} // namespace

TEST(CssCalcEvaluator, EvaluatesTheCaseTable)
{
    struct Case {
        const char *text;
        std::optional<double> expected;
    };
    // Relative units use fixed bases: 100% is 100, 1em is 16 and 1ch is 8, so 2em + 4px is 36.
    // Division by zero gives 0, not a failure. The lower bound of clamp wins over the upper:
    // clamp(10px, 5px, 1px) first takes 5 down to 1, then up to 10. Sums are accepted directly
    // inside calc but not as a bare argument of min.
    const Case cases[] = {
        {"calc(100% - 10px)", 90},
        {"calc(2em + 4px)", 36},
        {"calc(1in / 4)", 24},
        {"calc(2 * 3 + 4 * 5)", 26},
        {"calc(10px / 0)", 0},
        {"calc(10px - -5px)", 15},
        {"calc(-5px * 2)", -10},
        {"calc(3 * -2)", -6},
        {"calc((10px) * 2)", 20},
        {"calc((1px + 2px) * 3)", std::nullopt},
        {"calc(min(10px, 5px) * 2)", 10},
        {"min(calc(1px + 2px), 5px)", 3},
        {"min(1px + 2px, 5px)", std::nullopt},
        {"max(1px, 2px, 3px)", 3},
        {"clamp(0px, 50px, 20px)", 20},
        {"clamp(10px, 5px, 1px)", 10},
        {"clamp(1px, 2px)", std::nullopt},
        {"min()", std::nullopt},
        {"min(1px,)", 1},
        {"min(, 1px)", std::nullopt},
        {"calc(5px", std::nullopt},
        {"calc()", std::nullopt},
        {"calc(   )", std::nullopt},
        {"CALC(2PX)", 2},
        {"calc(1px) 2px", 1},
        {"calc(5 3)", 5},
        {"calc(5 +)", 5},
        {"calc(10px - max(1px, 3.5px))", 6.5},
        {"calc(1.2.3px)", std::nullopt},
        {"12px", 12},
        {"1.5em", 24},
        {"3ch", 24},
        {"2lh", 2 * 16 * 1.2},
        {"2q", 2 * 0.94488189},
        {"1pt", 1.333333},
        {"45deg", 45},
        {"50%", 50},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"1e3", 1000},
    };
    for (const Case &item : cases) {
        const std::optional<double> value = CssCalcEvaluator::evaluate(QString::fromUtf8(item.text));
        // This tests whether a value is expected, not whether it is nonzero, so the row that
        // expects 0 is still compared.
        if (item.expected) {
            ASSERT_TRUE(value) << item.text;
            EXPECT_DOUBLE_EQ(*value, *item.expected) << item.text;
        } else {
            EXPECT_FALSE(value) << item.text << " gave " << value.value_or(0);
        }
    }
    // The table writes these two as products, so the literals also pin the results: 2 * 16 * 1.2
    // is 38.4.
    EXPECT_DOUBLE_EQ(*CssCalcEvaluator::evaluate(QStringLiteral("2lh")), 38.4);
    EXPECT_DOUBLE_EQ(*CssCalcEvaluator::evaluate(QStringLiteral("2q")), 1.88976378);
}

TEST(CssCalcEvaluator, NestingIsBoundedAtTwentyLevels)
{
    EXPECT_EQ(CssCalcEvaluator::evaluate(nested("min", 20, "1px")), 1);
    EXPECT_EQ(CssCalcEvaluator::evaluate(nested("min", 21, "1px")), std::nullopt);
    // Nested calc reaches one level deeper than min: 21 levels pass and 22 fail.
    EXPECT_EQ(CssCalcEvaluator::evaluate(nested("calc", 21, "1px")), 1);
    EXPECT_EQ(CssCalcEvaluator::evaluate(nested("calc", 22, "1px")), std::nullopt);
}

TEST(CssCalcEvaluator, MoreThanTwentyCallsAtOneLevelFail)
{
    QStringList calls;
    for (int count = 0; count < 20; ++count) {
        calls.append(QStringLiteral("min(1px)"));
    }
    // Twenty sibling calls of value 1 add up to 20. One more makes the whole expression fail
    // instead of giving 21 or a partial sum.
    EXPECT_EQ(CssCalcEvaluator::evaluate(QStringLiteral("calc(%1)").arg(calls.join(u" + "))), 20);
    calls.append(QStringLiteral("min(1px)"));
    EXPECT_EQ(CssCalcEvaluator::evaluate(QStringLiteral("calc(%1)").arg(calls.join(u" + "))), std::nullopt);
}

TEST(CssCalcEvaluator, NumberTextIsShortestAndKeepsAFraction)
{
    EXPECT_EQ(CssCalcEvaluator::numberText(10), u"10.0");
    EXPECT_EQ(CssCalcEvaluator::numberText(-2.5), u"-2.5");
    // The sum of 0.1 and 0.2 is not the double nearest to 0.3, so the text needs all these digits
    // to read back as the same value.
    EXPECT_EQ(CssCalcEvaluator::numberText(0.1 + 0.2), u"0.30000000000000004");
    EXPECT_EQ(CssCalcEvaluator::numberText(std::numeric_limits<double>::quiet_NaN()), u"NaN");
    // The replaced text reads back exactly, so a nested value loses nothing.
    EXPECT_EQ(CssCalcEvaluator::evaluate(QStringLiteral("calc(min(0.1px, 1px) + 0.2px)")), 0.1 + 0.2);
}
