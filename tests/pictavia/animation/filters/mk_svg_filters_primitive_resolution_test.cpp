/*
 * Checks what each kind of primitive makes of its input passes: leave them alone, change them,
 * wrap them or replace them. Two tables cover the shape of the output as text, with
 * fixture::resolveRaw for the outputs that must be empty. The later tests open the passes for what
 * the text hides, such as matrix coefficients, a rendered pixel, the alpha of a flood and the
 * image sources of a displacement. resolutionMatrix finds the matrix to examine and expectRow
 * compares one row of it.
 */
#include "pictavia/animation/filters/mk_svg_filter_resolution_fixture.h"

#include "pictavia/src/animation/filters/mk_convolve_matrix_processor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace fixture = SvgFilterResolutionFixture;

// The colour matrix of the first pass: its colour filter, else the last colour step of its image
// filter.
SvgColorFilter::Matrix resolutionMatrix(const SvgFilterPasses &passes)
{
    EXPECT_FALSE(passes.isEmpty());
    // The expectation above only records a failure, and constFirst needs an element, so the empty
    // case leaves here with a zero matrix.
    if (passes.isEmpty()) {
        return {};
    }
    const SvgFilterPaintPass &pass = *passes.constFirst();
    if (pass.colorFilter) {
        return pass.colorFilter->matrix();
    }
    const SvgImageFilter *filter = pass.imageFilter.get();
    // The outer filter runs after the inner one, so following it leads to the last step: for
    // "matrix>matrix" that is the second matrix.
    while (const auto *composed = dynamic_cast<const SvgComposedImageFilter *>(filter)) {
        filter = composed->outer().get();
    }
    const auto *color = dynamic_cast<const SvgColorFilterImageFilter *>(filter);
    EXPECT_NE(color, nullptr);
    // When the last step is not a colour filter, a zero matrix is returned, so the row checks
    // report mismatches and no null pointer is read.
    return color ? color->colorFilter()->matrix() : SvgColorFilter::Matrix{};
}

// Rows 0 to 3 produce red, green, blue and alpha; the fifth column is the offset.
void expectRow(const SvgColorFilter::Matrix &matrix, int row, std::array<double, 5> expected, const char *name)
{
    for (int column = 0; column < 5; ++column) {
        // The matrix is stored row by row, five values each, so row 3 occupies indices 15 to 19.
        // The small tolerance allows for the rounding of sine and cosine.
        EXPECT_NEAR(matrix[size_t(row * 5 + column)], expected[size_t(column)], 1e-9)
            << name << ": row " << row << ", column " << column;
    }
}

} // namespace

TEST(PrimitiveResolution, PassesOfEachPrimitive)
{
    const QString plain = QStringLiteral("base fill+stroke");
    const QString alpha = QStringLiteral("base fill+stroke srcIn(#000000@1)");
    const struct
    {
        const char *name;
        // Several cases sit on a limit or a default: a deviation of 80 is cut to 50 and a radius
        // of 5000 to 4096, while a drop shadow without attributes uses an offset of 2,2, a
        // deviation of 2 and opaque black. Successive offsets add up, so 3,-1 followed by 1,0
        // gives 4,-1.
        const char *primitives;
        // A primitive without effect must give back exactly its input text, with no neutral filter
        // added. When a filter follows an existing colour filter, the earlier one moves into the
        // image filter in front of it, as in "srcIn(#000000@1)>matrix", because the pass applies
        // its own colour filter last.
        QStringList passes;
    } cases[] = {
        {"a matrix of 19 values leaves the input", "<feColorMatrix values='1 0 0 0 0 0 1 0 0 0 0 0 1 0 0 0 0 0 1'/>",
         {plain}},
        {"a matrix of 20 values becomes a colour filter",
         "<feColorMatrix values='1 0 0 0 0.5 0 1 0 0 0 0 0 1 0 0 0 0 0 1 0'/>", {plain + QStringLiteral(" matrix")}},
        {"a second colour matrix composes after the first, which moves into the image filter",
         "<feColorMatrix type='saturate' values='0.5'/><feColorMatrix type='hueRotate' values='90'/>",
         {plain + QStringLiteral(" matrix>matrix")}},
        {"a colour matrix after SourceAlpha keeps the black once, inside the image filter",
         "<feColorMatrix in='SourceAlpha' type='luminanceToAlpha'/>",
         {plain + QStringLiteral(" srcIn(#000000@1)>matrix")}},
        {"saturate without values leaves the input", "<feColorMatrix type='saturate'/>", {plain}},
        {"hueRotate without values leaves the input", "<feColorMatrix type='hueRotate'/>", {plain}},
        {"an identity transfer leaves the input",
         "<feComponentTransfer><feFuncR type='linear' slope='1' intercept='0'/></feComponentTransfer>", {plain}},
        {"a gamma function gives wrapping passes",
         "<feComponentTransfer in='SourceAlpha'><feFuncG type='gamma' exponent='2'/></feComponentTransfer>",
         {QStringLiteral("transfer fill+stroke srcIn(#000000@1)")}},
        {"a table function gives wrapping passes",
         "<feComponentTransfer><feFuncB type='table' tableValues='1 0'/></feComponentTransfer>",
         {QStringLiteral("transfer fill+stroke")}},
        {"a blur of 80 blurs with 50", "<feGaussianBlur stdDeviation='80'/>", {plain + QStringLiteral(" blur(50,50)")}},
        {"a blur of 0 changes nothing", "<feGaussianBlur stdDeviation='0'/>", {plain}},
        {"a blur of 0 and 3 blurs vertically only", "<feGaussianBlur stdDeviation='0 3'/>",
         {plain + QStringLiteral(" blur(0,3)")}},
        {"edge mode wrap repeats the edge", "<feGaussianBlur stdDeviation='2' edgeMode='wrap'/>",
         {plain + QStringLiteral(" blur(2,2,repeat)")}},
        {"a blur composes after an earlier image filter", "<feGaussianBlur stdDeviation='1'/><feGaussianBlur stdDeviation='2'/>",
         {plain + QStringLiteral(" blur(1,1)>blur(2,2)")}},
        {"a morphology radius of 5000 uses 4096", "<feMorphology operator='dilate' radius='5000 1'/>",
         {plain + QStringLiteral(" dilate(4096,1)")}},
        {"a morphology radius of 0 changes nothing", "<feMorphology radius='0'/>", {plain}},
        {"erode is the default operator", "<feMorphology radius='2'/>", {plain + QStringLiteral(" erode(2,2)")}},
        {"edge mode wrap gives morphology wrapping passes", "<feMorphology radius='2' edgeMode='wrap'/>",
         {QStringLiteral("morphology fill+stroke")}},
        {"a drop shadow without flood-color is black and drawn first", "<feDropShadow/>",
         {QStringLiteral("dropShadow fill+stroke source-over at(2,2) blur(2,2) srcIn(#000000@1)"), plain}},
        {"a drop shadow of deviation 0 is hard", "<feDropShadow stdDeviation='0' dx='1' dy='3' flood-color='red' flood-opacity='0.5'/>",
         {QStringLiteral("dropShadow fill+stroke source-over at(1,3) srcIn(#ff0000@0.5)"), plain}},
        {"an offset moves every input pass", "<feOffset in='SourceAlpha' dx='3' dy='-1'/><feOffset dx='1'/>",
         {QStringLiteral("base fill+stroke at(4,-1) srcIn(#000000@1)")}},
        {"a flood is one solid pass of its colour", "<feFlood flood-color='blue' flood-opacity='0.25'/>",
         {QStringLiteral("solid fill+stroke src(#0000ff@0.25) #0000ff@0.25")}},
        {"the identity kernel leaves the input",
         "<feConvolveMatrix order='3' kernelMatrix='0 0 0 0 1 0 0 0 0' divisor='1' bias='0'/>", {plain}},
        {"another kernel convolves each input pass where it is drawn",
         "<feConvolveMatrix order='3' kernelMatrix='0 0 0 0 2 0 0 0 0'/>", {plain + QStringLiteral(" convolve")}},
        {"a kernel over an feImage convolves the image's pass",
         "<feImage href='a.png'/><feConvolveMatrix order='3' kernelMatrix='0 0 0 0 2 0 0 0 0'/>",
         {QStringLiteral("feImage fill+stroke convolve")}},
        {"a displacement of scale 0 leaves the input", "<feDisplacementMap in2='SourceAlpha' scale='0'/>", {plain}},
        {"an feImage with in passes that input through", "<feImage in='SourceAlpha' href='a.png'/>", {alpha}},
        {"an feImage with an href draws the image", "<feImage href='a.png'/>", {QStringLiteral("feImage fill+stroke")}},
        {"turbulence draws noise", "<feTurbulence baseFrequency='0.1'/>", {QStringLiteral("turbulence fill+stroke")}},
        {"lighting without a light source leaves the input", "<feDiffuseLighting in='SourceAlpha'/>", {alpha}},
        {"lighting with a light source gives lighting passes",
         "<feSpecularLighting><fePointLight x='1' y='2' z='3'/></feSpecularLighting>",
         {QStringLiteral("specular fill+stroke")}},
    };
    for (const auto &item : cases) {
        // The rect gets no extra attributes, so the differences between cases come from the
        // primitives alone.
        EXPECT_EQ(fixture::summary(fixture::passTexts(fixture::resolve(QString::fromLatin1(item.primitives)))),
                  fixture::summary(item.passes))
            << item.name;
    }
}

TEST(PrimitiveResolution, PrimitivesThatYieldNoPasses)
{
    // The displacement cases use a scale of 4, since a scale of 0 returns the input and the
    // missing in2 would not be noticed. A drop shadow whose input has no passes draws neither the
    // shadow nor the element.
    const struct
    {
        const char *name;
        const char *primitives;
    } cases[] = {
        {"a drop shadow of in none", "<feDropShadow in=' NONE '/>"},
        {"a drop shadow of an unknown input", "<feDropShadow in='missing'/>"},
        {"a displacement without in2", "<feDisplacementMap scale='4'/>"},
        {"a displacement whose in2 matches nothing", "<feDisplacementMap scale='4' in2='missing'/>"},
    };
    for (const auto &item : cases) {
        EXPECT_TRUE(fixture::resolveRaw(QString::fromLatin1(item.primitives)).isEmpty()) << item.name;
    }
}

TEST(PrimitiveResolution, ColourMatrixValues)
{
    // Offsets are given as fractions in the markup but stored on a scale of 255: 0.5 becomes
    // 127.5.
    expectRow(resolutionMatrix(fixture::resolve(
                  QStringLiteral("<feColorMatrix values='1 0 0 0 0.5 0 1 0 0 0 0 0 1 0 0 0 0 0 1 0.2'/>"))),
              0, {1, 0, 0, 0, 127.5}, "offsets in 0..255");
    const SvgColorFilter::Matrix hue =
        resolutionMatrix(fixture::resolve(QStringLiteral("<feColorMatrix type='hueRotate' values='180'/>")));
    // With cosine -1 and sine 0, the red weight is 0.213 - 0.787 = -0.574, and the green and blue
    // weights double to 1.43 and 0.144.
    expectRow(hue, 0, {0.213 - 0.787, 0.715 + 0.715, 0.072 + 0.072, 0, 0}, "hueRotate 180 uses cos -1");
    expectRow(hue, 3, {0, 0, 0, 1, 0}, "hueRotate keeps alpha");
    const SvgColorFilter::Matrix red = resolutionMatrix(fixture::resolve(QStringLiteral(
        "<feComponentTransfer><feFuncR type='linear' slope='2' intercept='0.1'/></feComponentTransfer>")));
    // The intercept is only rescaled, 0.1 * 255 = 25.5; the damping touches the slope alone.
    expectRow(red, 0, {1.4, 0, 0, 0, 25.5}, "a red slope of 2 is damped to 1.4");
    expectRow(red, 3, {0, 0, 0, 1, 0}, "absent functions are identities");
    const SvgColorFilter::Matrix alpha = resolutionMatrix(fixture::resolve(
        QStringLiteral("<feComponentTransfer><feFuncA type='linear' slope='0.5'/></feComponentTransfer>")));
    // The alpha slope of 0.5 arrives unchanged, and the colour rows remain those of the identity.
    expectRow(alpha, 3, {0, 0, 0, 0.5, 0}, "a lone linear alpha");
    expectRow(alpha, 1, {0, 1, 0, 0, 0}, "green stays");
}

TEST(PrimitiveResolution, TwoColourMatricesApplyTheFirstOnce)
{
    // The first adds a quarter of red, the second is the identity: red ends at a quarter, not half.
    const SvgFilterPasses passes = fixture::resolve(QStringLiteral(
        "<feColorMatrix values='1 0 0 0 0.25 0 1 0 0 0 0 0 1 0 0 0 0 0 1 0'/>"
        "<feColorMatrix values='1 0 0 0 0 0 1 0 0 0 0 0 1 0 0 0 0 0 1 0'/>"));
    // The two matrices have to end up in one pass, since only the first pass is rendered below.
    ASSERT_EQ(passes.size(), 1);
    const SvgFilterPaintPass &pass = *passes.constFirst();
    // Both matrices now live in the image filter. A colour filter left on the pass would be
    // applied once more after it.
    EXPECT_EQ(pass.colorFilter, nullptr);
    ASSERT_NE(pass.imageFilter, nullptr);
    // One opaque black pixel: any red in the result comes from the matrix offset, and at full
    // alpha premultiplied and plain values are equal.
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(qRgba(0, 0, 0, 255));
    // The filter changes the image in place; the identity transform adds no scaling.
    pass.imageFilter->apply(image, QTransform());
    // 0.25 * 255 = 63.75 rounds to 64. Had the first matrix run twice, red would be near 128.
    EXPECT_EQ(qRed(image.pixel(0, 0)), 64);
}

TEST(PrimitiveResolution, FloodOpacityAboveOneIsOpaque)
{
    SvgFilters filters;
    auto flood = std::make_shared<SvgFloodFilter>(QStringLiteral("f"));
    // A colour with its own alpha of 128 shows that the opacity multiplies it and does not replace
    // it.
    flood->floodColor = QColor(10, 20, 30, 128);
    flood->floodOpacity = 2;
    // A flood reads no input, so an empty previous output does not keep it from yielding a pass.
    const SvgFilterPasses passes = filters.resolvePrimitiveOutput(SvgFilterPipelineContext(), {}, flood,
                                                                  SvgFilters::sourceAlphaPasses());
    ASSERT_EQ(passes.size(), 1);
    const auto *solid = svgPassAs<SvgSolidPaintSourcePass>(*passes.constFirst());
    ASSERT_NE(solid, nullptr);
    // The opacity of 2 is limited to 1 before the product, which leaves 128 as it was.
    EXPECT_EQ(solid->color.alpha(), 128);
    flood->floodColor = QColor(10, 20, 30);
    // The same primitive is resolved again after its colour changed, and full alpha times the
    // limited opacity stays exactly 1. The returned list is a temporary that lives until the end
    // of the statement, long enough for its pass to be read.
    EXPECT_EQ(svgPassAs<SvgSolidPaintSourcePass>(*filters.resolvePrimitiveOutput(SvgFilterPipelineContext(), {}, flood,
                                                                                 SvgFilters::sourceAlphaPasses())
                                                       .constFirst())
                  ->color.alphaF(),
              1.0f);
}

TEST(PrimitiveResolution, IdentityKernel)
{
    // The single 1 is at index 4, which is row 1, column 1 of a 3 by 3 kernel, so only a target of
    // 1,1 copies each pixel onto itself.
    const QList<double> identity{0, 0, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_TRUE(ConvolveMatrixProcessor::isIdentityKernel(identity, 3, 3, 1, 1, 0, 1));
    // With the target at 0,0 the same kernel would shift the picture by one pixel in each
    // direction.
    EXPECT_FALSE(ConvolveMatrixProcessor::isIdentityKernel(identity, 3, 3, 0, 0, 0, 1)) << "target off the one";
    EXPECT_FALSE(ConvolveMatrixProcessor::isIdentityKernel(identity, 3, 3, 1, 1, 0.5, 1)) << "a bias";
    EXPECT_FALSE(ConvolveMatrixProcessor::isIdentityKernel(identity, 3, 3, 1, 1, 0, 2)) << "a divisor";
    // An order of 3 by 2 asks for six values, but the list has nine.
    EXPECT_FALSE(ConvolveMatrixProcessor::isIdentityKernel(identity, 3, 2, 1, 1, 0, 1)) << "the wrong count";
    // Column 5, row 5 would be index 20 in a list of nine, so such a target has to be refused and
    // not looked up.
    EXPECT_FALSE(ConvolveMatrixProcessor::isIdentityKernel(identity, 3, 3, 5, 5, 0, 1)) << "a target outside";
}

TEST(PrimitiveResolution, DisplacementCarriesTheImageSources)
{
    // Both images reach the displacement as named results: `in` supplies the picture to be moved
    // and `in2` the map that moves it.
    const SvgFilterPasses passes = fixture::resolve(
        QStringLiteral("<feImage href=' tex.png ' result='t'/><feImage href='map.png' result='m'/>"
                       "<feDisplacementMap in='t' in2='m' scale='5'/>"));
    ASSERT_EQ(passes.size(), 1);
    const auto *pass = svgPassAs<SvgDisplacementMapPaintPass>(*passes.constFirst());
    ASSERT_NE(pass, nullptr);
    // The spaces around the href are gone, so the source can be used as a key without further
    // trimming.
    EXPECT_EQ(pass->textureHref, QStringLiteral("tex.png"));
    EXPECT_EQ(pass->mapHref, QStringLiteral("map.png"));
}
