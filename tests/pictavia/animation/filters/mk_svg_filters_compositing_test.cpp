/*
 * Checks how merge, composite and blend primitives combine the passes of their inputs. Table cases
 * go from markup through fixture::resolve to joined pass texts; cases that must end empty use
 * fixture::resolveRaw instead, because the full resolution swaps an empty list for the plain
 * element. The other tests look at what the text leaves out: the two pass lists inside an inner
 * shadow, the coefficients of a scaled pass, and the colour that computeArithmeticColor returns.
 */
#include "pictavia/animation/filters/mk_svg_filter_resolution_fixture.h"

#include <gtest/gtest.h>

namespace {

namespace fixture = SvgFilterResolutionFixture;

} // namespace

TEST(FilterCompositing, PassesOfMergeCompositeAndBlend)
{
    // The unfiltered element, as SourceGraphic yields it.
    const QString plain = QStringLiteral("base fill+stroke");
    // SourceAlpha: the same element with srcIn of opaque black, which keeps the coverage and drops
    // the colours.
    const QString alpha = QStringLiteral("base fill+stroke srcIn(#000000@1)");
    // The arithmetic cases follow k1*in*in2 + k2*in + k3*in2 + k4. With k2 = k3 = 1 that is a sum,
    // hence plus; with k1 = -1 added it is in + in2 - in*in2, the screen formula; with k2 = -1 and
    // k3 = 1 it is in2 minus in, which leaves the part of in2 that in does not cover, hence an
    // inner shadow.
    const struct
    {
        const char *name;
        const char *primitives;
        // Extra attributes for the rect. They matter to the cases that read FillPaint and
        // StrokePaint: red and blue at half each give 127.5 per channel, so #800080. At opacity
        // 0.5 the mix has alpha 0.5, and over white red and blue become 0.25 + 0.5 = 0.75 and
        // green 0.5, so #bf7fbf.
        const char *rect;
        // Expected texts in drawing order, bottom first: a two-input composite or blend lists the
        // in2 passes before the in passes, and the blend mode sits on the latter.
        QStringList passes;
    } cases[] = {
        {"a merge of a blur and SourceGraphic",
         "<feGaussianBlur stdDeviation='2' result='b'/><feMerge><feMergeNode in='b'/>"
         "<feMergeNode in='SourceGraphic'/></feMerge>",
         "", {plain + QStringLiteral(" blur(2,2)"), plain}},
        {"a merge node of none is skipped",
         "<feOffset dx='1'/><feMerge><feMergeNode in='none'/><feMergeNode in='SourceAlpha'/></feMerge>", "", {alpha}},
        {"a merge node without in takes the previous output",
         "<feOffset dx='1'/><feMerge><feMergeNode/></feMerge>", "", {QStringLiteral("base fill+stroke at(1,0)")}},
        {"a merge without nodes returns the previous output", "<feOffset dx='1'/><feMerge/>", "",
         {QStringLiteral("base fill+stroke at(1,0)")}},
        {"a merge whose nodes resolve to nothing is the source graphic",
         "<feOffset dx='1'/><feMerge><feMergeNode in='missing'/></feMerge>", "", {plain}},
        {"composite in of a red flood inside SourceGraphic recolours the element",
         "<feFlood flood-color='red' result='r'/><feComposite in='r' in2='SourceGraphic' operator='in'/>", "",
         {plain + QStringLiteral(" fillColor=#ff0000@1 strokeColor=#ff0000@1")}},
        {"composite in recolours only what the in2 pass paints",
         "<feFlood flood-color='red' result='r'/><feComposite in='r' in2='StrokePaint' operator='in'/>", "",
         {QStringLiteral("base stroke strokeColor=#ff0000@1")}},
        {"composite out draws in2, then in with source-out",
         "<feComposite in='SourceAlpha' in2='SourceGraphic' operator='out'/>", "",
         {plain, QStringLiteral("base fill+stroke source-out srcIn(#000000@1)")}},
        {"composite over without in2 draws in with source-over", "<feComposite in='SourceAlpha'/>", "",
         {QStringLiteral("base fill+stroke source-over srcIn(#000000@1)")}},
        {"arithmetic k2 = k3 = 1 draws in2, then in with plus",
         "<feComposite in='SourceAlpha' in2='SourceGraphic' operator='arithmetic' k2='1' k3='1'/>", "",
         {plain, QStringLiteral("base fill+stroke plus-lighter srcIn(#000000@1)")}},
        {"arithmetic k2 = -1, k3 = 1 is one inner shadow",
         "<feComposite in='SourceAlpha' in2='SourceGraphic' operator='arithmetic' k2='-1' k3='1'/>", "",
         {QStringLiteral("innerShadow fill+stroke")}},
        {"arithmetic k1 = 1 multiplies",
         "<feComposite in='SourceAlpha' in2='SourceGraphic' operator='arithmetic' k1='1'/>", "",
         {plain, QStringLiteral("base fill+stroke multiply srcIn(#000000@1)")}},
        {"arithmetic k1 = -1, k2 = k3 = 1 screens",
         "<feComposite in='SourceAlpha' in2='SourceGraphic' operator='arithmetic' k1='-1' k2='1' k3='1'/>", "",
         {plain, QStringLiteral("base fill+stroke screen srcIn(#000000@1)")}},
        {"arithmetic of FillPaint and StrokePaint is one exact colour",
         "<feComposite in='FillPaint' in2='StrokePaint' operator='arithmetic' k2='0.5' k3='0.5'/>",
         "fill='#ff0000' stroke='#0000ff'", {QStringLiteral("base fill fillColor=#800080@1")}},
        {"a half-transparent exact colour is flattened onto white",
         "<feComposite in='FillPaint' in2='StrokePaint' operator='arithmetic' k2='0.5' k3='0.5'/>",
         "fill='#ff0000' fill-opacity='0.5' stroke='#0000ff' stroke-opacity='0.5'",
         {QStringLiteral("base fill fillColor=#bf7fbf@1")}},
        {"arithmetic k2 = 0.5 without in2 draws in at half", "<feComposite in='SourceAlpha' operator='arithmetic' k2='0.5'/>",
         "", {plain + QStringLiteral(" matrix")}},
        {"arithmetic of a bias switches in to plus",
         "<feComposite in='SourceAlpha' operator='arithmetic' k2='1' k4='0.5'/>", "",
         {QStringLiteral("base fill+stroke plus-lighter srcIn(#000000@1)")}},
        {"arithmetic k3 = 1 draws in2", "<feComposite in='SourceAlpha' in2='SourceGraphic' operator='arithmetic' k3='1'/>",
         "", {plain}},
        {"blend draws in2, then in with the mode",
         "<feBlend in='SourceAlpha' in2='SourceGraphic' mode='luminosity'/>", "",
         {plain, QStringLiteral("base fill+stroke luminosity srcIn(#000000@1)")}},
        {"blend without in2 draws in with the mode", "<feBlend in='SourceAlpha' mode='multiply'/>", "",
         {QStringLiteral("base fill+stroke multiply srcIn(#000000@1)")}},
    };
    for (const auto &item : cases) {
        // Both sides are joined before the comparison, so a missing or extra pass shows within the
        // full sequence.
        EXPECT_EQ(fixture::summary(fixture::passTexts(
                      fixture::resolve(QString::fromLatin1(item.primitives), QString::fromLatin1(item.rect)))),
                  fixture::summary(item.passes))
            << item.name;
    }
}

TEST(FilterCompositing, CombinationsThatYieldNoPasses)
{
    // An arithmetic operator without k values has four zeros and therefore nothing to draw. With
    // k3 = 1 alone only in2 counts, so an in2 of none leaves nothing although in has a pass.
    const struct
    {
        const char *name;
        const char *primitives;
    } cases[] = {
        {"composite whose in matches nothing", "<feComposite in='missing' in2='SourceGraphic'/>"},
        {"composite whose in2 matches nothing", "<feComposite in='SourceGraphic' in2='missing'/>"},
        {"blend whose in2 matches nothing", "<feBlend in='SourceGraphic' in2='missing' mode='screen'/>"},
        {"arithmetic of all-zero coefficients", "<feComposite in='SourceAlpha' in2='SourceGraphic' operator='arithmetic'/>"},
        {"arithmetic k3 = 1 of in2 none", "<feComposite in='SourceAlpha' in2='none' operator='arithmetic' k3='1'/>"},
    };
    for (const auto &item : cases) {
        // The raw output is needed here, since resolve would report the plain element for each of
        // these rows.
        EXPECT_TRUE(fixture::resolveRaw(QString::fromLatin1(item.primitives)).isEmpty()) << item.name;
    }
}

TEST(FilterCompositing, InnerShadowHoldsBothInputs)
{
    // The silhouette is moved by 2 and then subtracted from the element, which leaves the strip
    // that the moved shape no longer covers.
    const SvgFilterPasses passes = fixture::resolve(QStringLiteral(
        "<feOffset in='SourceAlpha' dx='2' result='o'/>"
        "<feComposite in='o' in2='SourceGraphic' operator='arithmetic' k2='-1' k3='1'/>"));
    // Stops the test on an empty list, as constFirst needs an element.
    ASSERT_EQ(passes.size(), 1);
    const auto *shadow = svgPassAs<SvgInnerShadowPaintPass>(*passes.constFirst());
    ASSERT_NE(shadow, nullptr);
    // The base comes from in2, whose weight k3 is 1.
    EXPECT_EQ(fixture::passTexts(shadow->basePasses), QStringList{QStringLiteral("base fill+stroke")});
    // The cutout comes from in, whose weight k2 is -1. Its offset and black filter must survive,
    // otherwise the shadow would have no displacement.
    EXPECT_EQ(fixture::passTexts(shadow->cutoutPasses),
              QStringList{QStringLiteral("base fill+stroke at(2,0) srcIn(#000000@1)")});
    // The effects stay on the inner passes; repeating one on the enclosing pass would apply it a
    // second time.
    EXPECT_FALSE(shadow->imageFilter || shadow->colorFilter || shadow->blendMode);
}

TEST(FilterCompositing, ScalingByAFactor)
{
    // Collects the four scale factors and the sum of the offsets from a row-major 4x5 matrix. The
    // diagonal entries lie six apart, at 0, 6, 12 and 18, and the offsets close each row at 4, 9,
    // 14 and 19. The first pass must carry a colour filter.
    const auto diagonal = [](const SvgFilterPasses &passes) {
        // ASSERT_EQ needs a function that returns void, so the lambda uses EXPECT_EQ and goes on
        // after a failure.
        EXPECT_EQ(passes.size(), 1);
        const SvgColorFilter::Matrix &matrix = passes.constFirst()->colorFilter->matrix();
        return QList<double>{matrix[0], matrix[6], matrix[12], matrix[18], matrix[4] + matrix[9] + matrix[14] + matrix[19]};
    };
    // Alpha is scaled along with the three colours, and no offset is added.
    EXPECT_EQ(diagonal(fixture::resolve(QStringLiteral("<feComposite in='SourceAlpha' operator='arithmetic' k2='0.5'/>"))),
              (QList<double>{0.5, 0.5, 0.5, 0.5, 0}));
    EXPECT_EQ(diagonal(fixture::resolve(QStringLiteral("<feComposite in='SourceAlpha' operator='arithmetic' k2='3'/>"))),
              (QList<double>{2, 2, 2, 2, 0}))
        << "a factor of 3 scales by 2";
    // A factor of -1 is treated as 0. That is expressed as a source blend with a transparent
    // colour, which replaces whatever the pass paints, and not as a matrix.
    const std::shared_ptr<const SvgFilterPaintPass> zero = SvgFilters::scalePassByFactor(SvgFilterPaintPass::plain(), -1);
    const auto *blend = dynamic_cast<const SvgBlendColorFilter *>(zero->colorFilter.get());
    ASSERT_NE(blend, nullptr) << "a factor of 0 draws nothing";
    EXPECT_EQ(blend->mode(), SvgBlendColorFilter::Mode::source);
    EXPECT_EQ(blend->color().alpha(), 0);
    // Comparing shared pointers compares addresses: a factor of 1 must return the very pass it was
    // given, and plain() must hand out one common instance.
    EXPECT_EQ(SvgFilters::scalePassByFactor(SvgFilterPaintPass::plain(), 1), SvgFilterPaintPass::plain());
}

TEST(FilterCompositing, ArithmeticColours)
{
    const struct
    {
        const char *name;
        QColor c1;
        QColor c2;
        // k1 to k4 in order: the weight of the product, of c1, of c2, and the constant.
        std::array<double, 4> k;
        // Expected red, green, blue and alpha as fractions. Half-transparent red and blue at half
        // each give alpha 0.5, and laying that over white gives 0.75, 0.5, 0.75 and full alpha.
        // With four zeros the alpha is 0 and the result stays transparent, without a white ground.
        std::array<double, 4> rgba;
    } cases[] = {
        {"half of each", QColor(255, 0, 0), QColor(0, 0, 255), {0, 0.5, 0.5, 0}, {0.5, 0, 0.5, 1}},
        {"half-transparent inputs flatten onto white", QColor(255, 0, 0, 128), QColor(0, 0, 255, 128),
         {0, 0.5, 0.5, 0}, {0.75, 0.5, 0.75, 1}},
        {"a product of colours", QColor(255, 128, 0), QColor(255, 255, 255), {1, 0, 0, 0}, {1, 128 / 255.0, 0, 1}},
        {"nothing left is transparent black", QColor(255, 0, 0), QColor(0, 0, 255), {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"a bias lifts every channel", QColor(0, 0, 0), QColor(0, 0, 0), {0, 0, 0, 1}, {1, 1, 1, 1}},
    };
    for (const auto &item : cases) {
        const QColor color = SvgFilters::computeArithmeticColor(item.c1, item.c2, item.k[0], item.k[1], item.k[2], item.k[3]);
        // The tolerance absorbs 8-bit inputs: an alpha of 128 is 0.502 and not 0.5, so green comes
        // out near 0.498.
        EXPECT_NEAR(color.redF(), item.rgba[0], 0.01) << item.name;
        EXPECT_NEAR(color.greenF(), item.rgba[1], 0.01) << item.name;
        EXPECT_NEAR(color.blueF(), item.rgba[2], 0.01) << item.name;
        EXPECT_NEAR(color.alphaF(), item.rgba[3], 0.01) << item.name;
    }
}
