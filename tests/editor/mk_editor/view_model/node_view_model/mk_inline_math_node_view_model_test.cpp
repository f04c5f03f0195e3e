/*
 * Checks how an inline formula's view model reserves room before it is measured, when measured
 * sizes go stale, and how caret offsets move between the rendered form, one character wide, and
 * the raw form between dollars. Tests store sizes through updateInlineMetrics and read them back
 * through inlineMetrics and placeholderMetrics. Order matters: a TeX edit or a new signature after
 * the update empties inlineMetrics, while the placeholder after an edit still draws on the old
 * size.
 */
#include "editor/mk_editor/view_model/node_view_model/mk_inline_math_node_view_model.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

std::shared_ptr<MkInlineMathNode> formula(const QString &tex)
{
    return std::make_shared<MkInlineMathNode>(QStringLiteral("math"), tex);
}

TEST(InlineMathNodeViewModel, PlaceholdersGrowWithTheTex)
{
    MkInlineMathNodeViewModel shortFormula(formula(QStringLiteral("x^2")));
    const MkInlineMathLayoutMetrics reserved = shortFormula.placeholderMetrics();
    EXPECT_EQ(reserved.size, QSizeF(48.0, 28.0));
    // The literal is the double that 28 * 0.8 gives. EXPECT_EQ compares the baseline bit for bit,
    // so writing 22.4 would fail.
    EXPECT_EQ(reserved.baseline, 22.400000000000002);

    MkInlineMathNodeViewModel longFormula(formula(QString(40, QLatin1Char('a'))));
    // The expected widths fit 12 per character plus 4: 40 characters give 484, while the three of
    // «x^2» would give 40 and come out as 48, the floor.
    EXPECT_EQ(longFormula.placeholderMetrics().size, QSizeF(484.0, 28.0));
    EXPECT_FALSE(longFormula.inlineMetrics());
}

TEST(InlineMathNodeViewModel, ATexEditMakesTheMetricsStaleButKeepsTheirRoom)
{
    const auto node = formula(QStringLiteral("x"));
    MkInlineMathNodeViewModel viewModel(node);
    const MkInlineMathLayoutMetrics measured{QSizeF(90.0, 40.0), 30.0};
    EXPECT_TRUE(viewModel.updateInlineMetrics(measured, QStringLiteral("ctx")));
    // Size, baseline and signature all match what is stored, so the second update reports no
    // change.
    EXPECT_FALSE(viewModel.updateInlineMetrics(measured, QStringLiteral("ctx")));
    EXPECT_EQ(viewModel.inlineMetrics(), measured);
    EXPECT_TRUE(viewModel.hasInlineMetricsForSignature(QStringLiteral("ctx")));
    EXPECT_FALSE(viewModel.hasInlineMetricsForSignature(QStringLiteral("other")));

    node->setTex(QStringLiteral("x+y"));
    EXPECT_FALSE(viewModel.inlineMetrics());
    EXPECT_FALSE(viewModel.hasInlineMetricsForSignature(QStringLiteral("ctx")));
    const MkInlineMathLayoutMetrics placeholder = viewModel.placeholderMetrics();
    // The stale 90 by 40 exceeds the estimate for three characters both ways, so the line does not
    // jump while the new TeX waits to be measured.
    EXPECT_EQ(placeholder.size, QSizeF(90.0, 40.0));
    EXPECT_EQ(placeholder.baseline, 30.0);

    // A shorter stale measurement keeps its width but takes the default height and baseline.
    EXPECT_TRUE(viewModel.updateInlineMetrics({QSizeF(20.0, 10.0), 8.0}, QStringLiteral("ctx")));
    node->setTex(QStringLiteral("x+y+z"));
    const MkInlineMathLayoutMetrics small = viewModel.placeholderMetrics();
    // Five characters give 5 * 12 + 4 = 64, which beats the measured 20. The height 10 is below
    // the default 28, so the default baseline comes with it.
    EXPECT_EQ(small.size, QSizeF(64.0, 28.0));
    EXPECT_EQ(small.baseline, 22.400000000000002);
}

TEST(InlineMathNodeViewModel, AnotherMeasuringContextMakesTheMetricsStale)
{
    MkInlineMathNodeViewModel viewModel(formula(QStringLiteral("a")));
    viewModel.setCurrentSignature(QStringLiteral("16px"));
    // With no signature passed, the metrics are stored under the current one, here 16px.
    EXPECT_TRUE(viewModel.updateInlineMetrics({QSizeF(30.0, 20.0), 15.0}));
    EXPECT_TRUE(viewModel.hasInlineMetricsForSignature(QStringLiteral("16px")));
    EXPECT_TRUE(viewModel.inlineMetrics());
    viewModel.setCurrentSignature(QStringLiteral("20px"));
    EXPECT_FALSE(viewModel.inlineMetrics());
    // The numbers are those stored before, but they now belong to 20px, so this counts as a
    // change.
    EXPECT_TRUE(viewModel.updateInlineMetrics({QSizeF(30.0, 20.0), 15.0}));
    EXPECT_TRUE(viewModel.inlineMetrics());
}

TEST(InlineMathNodeViewModel, MetricsWithNanNeverEqual)
{
    const MkInlineMathLayoutMetrics nan{QSizeF(std::nan(""), 1.0), 1.0};
    EXPECT_FALSE(nan == nan);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
    // inside the braces.
    EXPECT_TRUE((MkInlineMathLayoutMetrics{QSizeF(1.0, 2.0), 3.0}
                 == MkInlineMathLayoutMetrics{QSizeF(1.0, 2.0), 3.0}));
    EXPECT_EQ(qHash(MkInlineMathLayoutMetrics{QSizeF(1.0, 2.0), 3.0}),
              qHash(MkInlineMathLayoutMetrics{QSizeF(1.0, 2.0), 3.0}));
    MkInlineMathNodeViewModel viewModel(formula(QStringLiteral("a")));
    EXPECT_TRUE(viewModel.updateInlineMetrics(nan, QStringLiteral("s")));
    // Stored metrics with a NaN are never equal to new ones, so they are stored again.
    EXPECT_TRUE(viewModel.updateInlineMetrics(nan, QStringLiteral("s")));
}

TEST(InlineMathNodeViewModel, RawOffsetsStayInsideTheDollars)
{
    MkInlineMathNodeViewModel viewModel(formula(QStringLiteral("x^2")));
    EXPECT_EQ(viewModel.rawMarkdown(), QStringLiteral("$x^2$"));
    EXPECT_EQ(viewModel.getDisplayLength(true), 5);
    EXPECT_EQ(viewModel.getDisplayLength(false), 1);
    struct Case
    {
        qsizetype content;
        bool active;
        qsizetype display;
    };
    // Raw, the caret stays between 1, after the opening dollar, and 4, before the closing one.
    // Rendered, the formula is one unit, so offsets clamp to 0 or 1.
    for (const Case c : {Case{0, true, 1}, Case{-3, true, 1}, Case{1, true, 4}, Case{7, true, 4},
                         Case{1, false, 1}, Case{5, false, 1}, Case{-1, false, 0}}) {
        EXPECT_EQ(viewModel.contentOffsetToDisplayOffset(c.content, c.active), c.display)
            << c.content << (c.active ? " raw" : " rendered");
    }
    EXPECT_EQ(viewModel.nonActiveOffsetToActiveOffset(0), 1);
    EXPECT_EQ(viewModel.nonActiveOffsetToActiveOffset(1), 4);
}

} // namespace
