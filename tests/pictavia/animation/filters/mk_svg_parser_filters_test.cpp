/*
 * Parses small SVG snippets and checks the values that reach filter primitives and regions:
 * defaults, clamping, trimming, units and fallbacks. Many tests are tables of attribute text and
 * expected values, run through a helper that wraps the text in a filter, parses the whole document
 * and returns its first primitive cast to the wanted class. The rules differ from one attribute to
 * the next, for instance in whether a unit is accepted or a blank is trimmed, so a change to a
 * shared number or keyword reader can break one table while fixing another. Bad input normally
 * falls back to a value; integers that are not finite fail the whole document instead.
 */
#include "pictavia/src/animation/filters/mk_svg_parser_filters.h"

#include "foundation/mk_exceptions.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The first primitive of filter "f" in a document of one filter with these children; the
// registry shares its primitives, so they outlive the document.
template <typename Filter>
std::shared_ptr<Filter> parsingPrimitive(const QString &children, const QString &filterAttributes = {})
{
    // Passing both values to one arg call replaces them in a single pass, so a percent sign inside
    // the attributes is not taken for a placeholder.
    const SvgDocument document = SvgParser::parse(
        QStringLiteral("<svg><filter id='f' %1>%2</filter></svg>").arg(filterAttributes, children));
    const SvgFilters::Primitives primitives = document.filters().getAllById(QStringLiteral("f"));
    // Null means either that no primitive was read or that the first one has another class;
    // callers that dereference the result directly rely on neither happening.
    return primitives.isEmpty() ? nullptr : svgFilterAs<Filter>(primitives.constFirst());
}

// An id the registry does not know also gives a region, the default one, so a filter that was not
// read would not show up as an error here.
SvgFilterRegion parsingRegion(const QString &filterAttributes)
{
    const SvgDocument document =
        SvgParser::parse(QStringLiteral("<svg><filter id='f' %1><feTile/></filter></svg>").arg(filterAttributes));
    return document.filters().getFilterRegion(QStringLiteral("f"));
}

} // namespace

TEST(FilterParsing, StdDeviationTakesOneOrTwoPlainNumbers)
{
    // A single number serves both axes and a third is ignored. '2px' is not a plain number and
    // gives 0 for both, while a negative value is kept, with the blanks around it trimmed.
    const struct
    {
        const char *text;
        double x;
        double y;
    } cases[] = {{"3", 3, 3}, {"1 2", 1, 2}, {"1, 2 3", 1, 2}, {"2px", 0, 0}, {" -1 ", -1, -1}};
    for (const auto &item : cases) {
        const auto blur = parsingPrimitive<SvgGaussianBlurFilter>(
            QStringLiteral("<feGaussianBlur stdDeviation='%1'/>").arg(QString::fromLatin1(item.text)));
        ASSERT_TRUE(blur) << item.text;
        EXPECT_EQ(blur->stdDeviationX, item.x) << item.text;
        EXPECT_EQ(blur->stdDeviationY, item.y) << item.text;
    }
    EXPECT_EQ(parsingPrimitive<SvgGaussianBlurFilter>(QStringLiteral("<feGaussianBlur/>"))->stdDeviationX, 0);
}

TEST(FilterParsing, ConvolveOrderAndTargetAreClampedIntegers)
{
    // Order is rounded and held to 1 through 64, and a missing order is 3 while unreadable text
    // gives 1. The target defaults to half the order, rounded down (4 gives 2, 5 gives 2), and is
    // held between 0 and order - 1, so targetX 5 with order 3 becomes 2. Order must be settled
    // before the target. '2.5 3' rounds to 3 by 3, and a blank target counts as missing.
    const struct
    {
        const char *attributes;
        int orderX;
        int orderY;
        int targetX;
        int targetY;
    } cases[] = {
        {"", 3, 3, 1, 1},
        {"order='4'", 4, 4, 2, 2},
        {"order='0'", 1, 1, 0, 0},
        {"order='abc'", 1, 1, 0, 0},
        {"order='100'", 64, 64, 32, 32},
        {"order='2.5 3'", 3, 3, 1, 1},
        {"targetX='5' targetY='-2'", 3, 3, 2, 0},
        {"order='5' targetX='1.5' targetY=' '", 5, 5, 2, 2},
    };
    for (const auto &item : cases) {
        const auto convolve = parsingPrimitive<SvgConvolveMatrixFilter>(
            QStringLiteral("<feConvolveMatrix %1/>").arg(QString::fromLatin1(item.attributes)));
        ASSERT_TRUE(convolve) << item.attributes;
        EXPECT_EQ(convolve->orderX, item.orderX) << item.attributes;
        EXPECT_EQ(convolve->orderY, item.orderY) << item.attributes;
        EXPECT_EQ(convolve->targetX, item.targetX) << item.attributes;
        EXPECT_EQ(convolve->targetY, item.targetY) << item.attributes;
    }
}

TEST(FilterParsing, ConvolveDivisorIsNeverZero)
{
    // Without a divisor the kernel sum is used, nine ones giving 9, but 1 - 1 = 0 is replaced by
    // 1. An explicit 0 also becomes 1, not the sum of 9. A unit is accepted here, so '4px' is 4
    // and overrides the sum of 3.
    const struct
    {
        const char *attributes;
        double divisor;
    } cases[] = {
        {"kernelMatrix='1 -1 0 0 0 0 0 0 0'", 1},
        {"kernelMatrix='1 1 1 1 1 1 1 1 1' divisor='0'", 1},
        {"kernelMatrix='1 1 1 1 1 1 1 1 1'", 9},
        {"kernelMatrix=',1,2' divisor='4px'", 4},
    };
    for (const auto &item : cases) {
        const auto convolve = parsingPrimitive<SvgConvolveMatrixFilter>(
            QStringLiteral("<feConvolveMatrix %1/>").arg(QString::fromLatin1(item.attributes)));
        EXPECT_EQ(convolve->divisor, item.divisor) << item.attributes;
    }
    // The leading comma adds no empty entry, and the list stays at two values even though the
    // default order of 3 by 3 has nine cells.
    EXPECT_EQ(parsingPrimitive<SvgConvolveMatrixFilter>(QStringLiteral("<feConvolveMatrix kernelMatrix=',1,2'/>"))
                  ->kernelMatrix,
              QList<double>({1, 2}));
}

TEST(FilterParsing, KernelUnitLengthNeedsTwoPositiveNumbers)
{
    // The pair stands or falls together: '2 -1' drops the good 2 as well. A single positive number
    // serves both axes, and zero counts as not positive.
    const struct
    {
        const char *text;
        std::optional<double> x;
        std::optional<double> y;
    } cases[] = {{"2 -1", std::nullopt, std::nullopt}, {"2 3", 2, 3}, {"4", 4, 4}, {"0", std::nullopt, std::nullopt}};
    for (const auto &item : cases) {
        const QString attribute = QStringLiteral("kernelUnitLength='%1'").arg(QString::fromLatin1(item.text));
        const auto convolve = parsingPrimitive<SvgConvolveMatrixFilter>(QStringLiteral("<feConvolveMatrix %1/>").arg(attribute));
        EXPECT_EQ(convolve->kernelUnitLengthX, item.x) << item.text;
        EXPECT_EQ(convolve->kernelUnitLengthY, item.y) << item.text;
        // The lighting primitive follows the same rule for the same text.
        const auto lighting =
            parsingPrimitive<SvgDiffuseLightingFilter>(QStringLiteral("<feDiffuseLighting %1/>").arg(attribute));
        EXPECT_EQ(lighting->kernelUnitLengthX, item.x) << item.text;
    }
}

TEST(FilterParsing, NumOctavesRoundsAndClamps)
{
    // Halves round away from zero before the clamp to 1 through 64: 2.5 becomes 3, and -2.5
    // becomes -3 and then 1. Text that is no number gives the minimum of 1.
    const std::pair<const char *, int> cases[] = {{"2.5", 3}, {"-2.5", 1}, {"0", 1}, {"100", 64}, {"x", 1}, {"", 1}};
    for (const auto &[text, octaves] : cases) {
        const auto turbulence = parsingPrimitive<SvgTurbulenceFilter>(
            QStringLiteral("<feTurbulence numOctaves='%1' baseFrequency='-0.5 0.2'/>").arg(QString::fromLatin1(text)));
        EXPECT_EQ(turbulence->numOctaves, octaves) << text;
        // A negative frequency is raised to 0 on its own axis and leaves the other axis alone.
        EXPECT_EQ(turbulence->baseFrequencyX, 0);
        EXPECT_EQ(turbulence->baseFrequencyY, 0.2);
    }
}

TEST(FilterParsing, AnIntegerThatIsNotFiniteFailsTheDocument)
{
    // 1e400 overflows a double to infinity, which has no integer value any more than NaN has. Such
    // text is refused, unlike 'x' for numOctaves, which quietly becomes 1.
    const char *cases[] = {
        "<feTurbulence numOctaves='NaN'/>",      "<feTurbulence numOctaves='1e400'/>",
        "<feTurbulence numOctaves='-Infinity'/>", "<feConvolveMatrix order='3 NaN'/>",
        "<feConvolveMatrix targetX='Infinity'/>", "<feConvolveMatrix targetY='1e400'/>",
    };
    for (const char *children : cases) {
        // The exception leaves SvgParser::parse, so one bad integer costs the caller the whole
        // document and not just the primitive.
        EXPECT_THROW(SvgParser::parse(QStringLiteral("<svg><filter id='f'>%1</filter></svg>")
                                          .arg(QString::fromLatin1(children))),
                     MkFormatException)
            << children;
    }
    // The number readers elsewhere take NaN as no number.
    EXPECT_EQ(parsingPrimitive<SvgOffsetFilter>(QStringLiteral("<feOffset dx='NaN' dy='1e400'/>"))->dx, 0);
}

TEST(FilterParsing, SpecularExponentsAreClamped)
{
    // The range is 1 to 128 both for the lighting primitive and for its spot light.
    const std::pair<const char *, double> cases[] = {{"200", 128}, {"0", 1}, {"20", 20}};
    for (const auto &[text, exponent] : cases) {
        const QString value = QString::fromLatin1(text);
        // The placeholder occurs twice, and the one arg call fills both places with the same text.
        const auto specular = parsingPrimitive<SvgSpecularLightingFilter>(
            QStringLiteral("<feSpecularLighting specularExponent='%1'><feSpotLight specularExponent='%1'/>"
                           "</feSpecularLighting>")
                .arg(value));
        EXPECT_EQ(specular->specularExponent, exponent) << text;
        ASSERT_TRUE(specular->lightSource);
        // The static_cast below is unchecked, so the kind has to be established first.
        ASSERT_EQ(specular->lightSource->kind(), SvgLightSource::Kind::spot);
        EXPECT_EQ(static_cast<const SvgSpotLightSource &>(*specular->lightSource).specularExponent, exponent);
    }
}

TEST(FilterParsing, FloodOpacityIsClampedAndStyleWins)
{
    // Values are held to 0 through 1. '50%' ends up as 1, not 0.5, so percentages are not
    // fractions here as they are for regions. The camel-case spelling is read too, and a style
    // declaration beats the attribute.
    const std::pair<const char *, double> cases[] = {
        {"flood-opacity='2'", 1}, {"flood-opacity='-1'", 0}, {"flood-opacity='50%'", 1},
        {"floodOpacity='0.25'", 0.25}, {"flood-opacity='0.5' style='flood-opacity: 0.1'", 0.1}, {"", 1}};
    for (const auto &[attributes, opacity] : cases) {
        const auto flood =
            parsingPrimitive<SvgFloodFilter>(QStringLiteral("<feFlood %1/>").arg(QString::fromLatin1(attributes)));
        EXPECT_DOUBLE_EQ(flood->floodOpacity, opacity) << attributes;
    }
}

TEST(FilterParsing, FloodAndLightingColours)
{
    // The style declaration wins for the colour as it does for the opacity.
    EXPECT_EQ(parsingPrimitive<SvgFloodFilter>(
                  QStringLiteral("<feFlood flood-color='red' style='flood-color: blue'/>"))
                  ->floodColor,
              QColor(Qt::blue));
    // A flood has no unset colour: currentColor becomes black, and none becomes fully transparent.
    EXPECT_EQ(parsingPrimitive<SvgFloodFilter>(QStringLiteral("<feFlood flood-color='currentColor'/>"))->floodColor,
              QColor(Qt::black));
    EXPECT_EQ(parsingPrimitive<SvgFloodFilter>(QStringLiteral("<feFlood flood-color='none'/>"))->floodColor,
              QColor(0, 0, 0, 0));
    // A drop shadow does keep currentColor apart, as an empty optional. A missing flood-color is
    // black instead, as the next shadow shows, so the two cases must not be merged.
    EXPECT_EQ(parsingPrimitive<SvgDropShadowFilter>(QStringLiteral("<feDropShadow flood-color='currentColor'/>"))
                  ->floodColor,
              std::nullopt);
    // Even dx can come from the style attribute. The values left out, dy and the deviation,
    // default to 2.
    const auto shadow = parsingPrimitive<SvgDropShadowFilter>(QStringLiteral("<feDropShadow style='dx: 5'/>"));
    EXPECT_EQ(shadow->floodColor, QColor(Qt::black));
    EXPECT_EQ(shadow->dx, 5);
    EXPECT_EQ(shadow->dy, 2);
    EXPECT_EQ(shadow->stdDeviationX, 2);
    // Text that names no plain colour, such as currentColor or a url reference, falls back to
    // white. The hyphenated name hides the camel-case one even when its own text is unusable, so
    // currentColor together with blue gives white.
    const std::pair<const char *, QColor> lighting[] = {
        {"lighting-color='currentColor'", Qt::white}, {"lighting-color='url(#p)'", Qt::white},
        {"lighting-color='red'", Qt::red}, {"lightingColor='blue'", Qt::blue},
        {"lighting-color='currentColor' lightingColor='blue'", Qt::white}, {"", Qt::white}};
    for (const auto &[attributes, color] : lighting) {
        const auto diffuse = parsingPrimitive<SvgDiffuseLightingFilter>(
            QStringLiteral("<feDiffuseLighting %1/>").arg(QString::fromLatin1(attributes)));
        EXPECT_EQ(diffuse->lightingColor, color) << attributes;
    }
}

TEST(FilterParsing, RegionValuesReadPercentagesAsFractions)
{
    // The fallback depends on the units: in bounding-box units a missing y is -0.1 and a missing
    // width 1.2, but in user space missing values are 0. '10%' is 0.1 in either mode, and '10px'
    // is not accepted and gives 0. The keyword is not trimmed, so ' objectBoundingBox' with its
    // leading blank counts as user space, whereas the number ' 2 ' is trimmed.
    const struct
    {
        const char *attributes;
        SvgFilterRegion region;
    } cases[] = {
        {"", {-0.1, -0.1, 1.2, 1.2, true}},
        {"filterUnits='userSpaceOnUse' x='10%'", {0.1, 0, 0, 0, false}},
        {"filterUnits='userSpaceOnUse' x='10px' width='30'", {0, 0, 30, 0, false}},
        {"filterUnits=' objectBoundingBox'", {0, 0, 0, 0, false}},
        {"x='-20%' height=' 2 '", {-0.2, -0.1, 1.2, 2, true}},
    };
    for (const auto &item : cases) {
        const SvgFilterRegion region = parsingRegion(QString::fromLatin1(item.attributes));
        EXPECT_DOUBLE_EQ(region.x, item.region.x) << item.attributes;
        EXPECT_DOUBLE_EQ(region.y, item.region.y) << item.attributes;
        EXPECT_DOUBLE_EQ(region.width, item.region.width) << item.attributes;
        EXPECT_DOUBLE_EQ(region.height, item.region.height) << item.attributes;
        EXPECT_EQ(region.isObjectBoundingBox, item.region.isObjectBoundingBox) << item.attributes;
    }
}

TEST(FilterParsing, MergeNodesKeepTheirPlaces)
{
    // A merge node without an input leaves an empty entry, so later inputs keep their position,
    // while desc adds nothing. The merge's own in attribute is dropped, but its result name is
    // kept and trimmed.
    const auto merge = parsingPrimitive<SvgMergeFilter>(QStringLiteral(
        "<feMerge in='ignored' result=' m '><feMergeNode in=' a '/><feMergeNode/><desc/><feMergeNode in='c'/></feMerge>"));
    EXPECT_EQ(merge->inputs, QList<std::optional<QString>>({QStringLiteral("a"), std::nullopt, QStringLiteral("c")}));
    EXPECT_EQ(merge->result, QStringLiteral("m"));
    EXPECT_EQ(merge->input, std::nullopt);
}

TEST(FilterParsing, ComponentTransferTakesTheLastFunctionOfAChannel)
{
    // The second feFuncR replaces the first as a whole and does not merge with it: slope is back
    // at 1, not 2. The type keyword is trimmed and matched without regard to case, and blanks and
    // commas may be mixed between table values.
    const auto transfer = parsingPrimitive<SvgComponentTransferFilter>(QStringLiteral(
        "<feComponentTransfer><feFuncR type='linear' slope='2'/><feFuncR type=' TABLE ' tableValues='0 .5,1'/>"
        "<feFuncA type='gamma' exponent='2px'/></feComponentTransfer>"));
    ASSERT_TRUE(transfer->funcR);
    EXPECT_EQ(transfer->funcR->type, SvgComponentTransferType::table);
    EXPECT_EQ(transfer->funcR->slope, 1);
    EXPECT_EQ(transfer->funcR->tableValues, QList<double>({0, 0.5, 1}));
    // A channel without an element stays null, which lets users tell it from one that was given.
    EXPECT_FALSE(transfer->funcG);
    ASSERT_TRUE(transfer->funcA);
    EXPECT_EQ(transfer->funcA->exponent, 2);
}

TEST(FilterParsing, FeImageKeepsTheSubregionTexts)
{
    const auto image = parsingPrimitive<SvgFeImageFilter>(
        QStringLiteral("<feImage x='10%' width=' ' href=' ' xlink:href='b.png'/>"));
    // The text is stored beside the number because the number alone loses the percent sign: '10%'
    // reads as 10 here, not as the 0.1 a filter region would give.
    EXPECT_EQ(image->xAttribute, QStringLiteral("10%"));
    EXPECT_EQ(image->x, 10);
    // A blank attribute is treated like a missing one.
    EXPECT_EQ(image->widthAttribute, std::nullopt);
    EXPECT_EQ(image->yAttribute, std::nullopt);
    // A present but blank href is not replaced by xlink:href.
    EXPECT_EQ(image->href, std::nullopt);
    // The xlink name is used only when href is absent, and its value is trimmed.
    EXPECT_EQ(parsingPrimitive<SvgFeImageFilter>(QStringLiteral("<feImage xlink:href=' b.png '/>"))->href,
              QStringLiteral("b.png"));
}

TEST(FilterParsing, ColorMatrixTypeIsLowerCasedButNotTrimmed)
{
    // Case does not matter but blanks do: ' saturate' is not recognised and falls back to matrix,
    // as any unknown word does.
    const std::pair<const char *, SvgColorMatrixType> cases[] = {
        {"HueRotate", SvgColorMatrixType::hueRotate},
        {" saturate", SvgColorMatrixType::matrix},
        {"saturate", SvgColorMatrixType::saturate},
        {"luminanceToAlpha", SvgColorMatrixType::luminanceToAlpha},
        {"other", SvgColorMatrixType::matrix}};
    for (const auto &[type, expected] : cases) {
        const auto matrix = parsingPrimitive<SvgColorMatrixFilter>(
            QStringLiteral("<feColorMatrix type='%1' values='1 2,3'/>").arg(QString::fromLatin1(type)));
        EXPECT_EQ(toString(matrix->matrixType), toString(expected)) << type;
        EXPECT_EQ(matrix->values, QList<double>({1, 2, 3}));
    }
    // The text form includes the enum's type name, so code comparing these strings must expect the
    // prefix.
    EXPECT_EQ(toString(SvgFilterType::gaussianBlur), QStringLiteral("SvgFilterType.gaussianBlur"));
    EXPECT_EQ(toString(SvgColorMatrixType::hueRotate), QStringLiteral("SvgColorMatrixType.hueRotate"));
}

TEST(FilterParsing, CompositeAndBlendKeywords)
{
    // Keywords are trimmed and matched without regard to case. Arithmetic has no blend mode and
    // gives an empty optional, while an unknown word gives sourceOver, so empty must not be read
    // as invalid.
    const std::pair<const char *, std::optional<SvgBlendMode>> operators[] = {
        {"over", SvgBlendMode::sourceOver}, {" IN ", SvgBlendMode::sourceIn},   {"out", SvgBlendMode::sourceOut},
        {"atop", SvgBlendMode::sourceAtop}, {"xor", SvgBlendMode::xorMode},     {"lighter", SvgBlendMode::plus},
        {"arithmetic", std::nullopt},       {"bogus", SvgBlendMode::sourceOver}};
    for (const auto &[text, mode] : operators) {
        EXPECT_EQ(SvgFilterParser::parseSvgCompositeOperator(QString::fromLatin1(text)), mode) << text;
    }
    // Blend keywords are a separate set from the composite operators: 'plus' is unknown here and
    // gives sourceOver, although the composite operator 'lighter' maps to the plus mode.
    const std::pair<const char *, SvgBlendMode> modes[] = {
        {"multiply", SvgBlendMode::multiply},     {"screen", SvgBlendMode::screen},
        {"darken", SvgBlendMode::darken},         {"lighten", SvgBlendMode::lighten},
        {"overlay", SvgBlendMode::overlay},       {"Color-Dodge", SvgBlendMode::colorDodge},
        {"color-burn", SvgBlendMode::colorBurn},  {"hard-light", SvgBlendMode::hardLight},
        {"soft-light", SvgBlendMode::softLight},  {"difference", SvgBlendMode::difference},
        {"exclusion", SvgBlendMode::exclusion},   {" hue", SvgBlendMode::hue},
        {"saturation", SvgBlendMode::saturation}, {"color", SvgBlendMode::color},
        {"luminosity", SvgBlendMode::luminosity}, {"normal", SvgBlendMode::sourceOver},
        {"plus", SvgBlendMode::sourceOver}};
    for (const auto &[text, mode] : modes) {
        EXPECT_EQ(SvgFilterParser::parseSvgBlendMode(QString::fromLatin1(text)), mode) << text;
    }
    EXPECT_EQ(SvgFilterParser::parseSvgBlendMode(std::nullopt), SvgBlendMode::sourceOver);
    const auto composite = parsingPrimitive<SvgCompositeFilter>(
        QStringLiteral("<feComposite operator='arithmetic' k2='0.5' in=' A ' in2='B'/>"));
    // The empty operator marks the arithmetic case, where the k factors carry the formula. A
    // composite without an operator attribute gets sourceOver, as checked below.
    EXPECT_EQ(composite->compositeOperator, std::nullopt);
    EXPECT_EQ(composite->k2, 0.5);
    EXPECT_EQ(composite->input, QStringLiteral("A"));
    EXPECT_EQ(composite->input2, QStringLiteral("B"));
    EXPECT_EQ(parsingPrimitive<SvgCompositeFilter>(QStringLiteral("<feComposite/>"))->compositeOperator,
              SvgBlendMode::sourceOver);
}

TEST(FilterParsing, OnlyFiltersWithAnIdAndKnownPrimitivesAreRead)
{
    // Filters without a usable id are skipped, and nesting inside g does not hide one. The svg:
    // prefix is accepted on a primitive but not on the filter element itself, so g is not
    // registered. Primitive names are case-sensitive, so the all-lower-case blur is dropped along
    // with desc, leaving the offset and the tile.
    const SvgDocument document = SvgParser::parse(QStringLiteral(
        "<svg><filter><feFlood/></filter><filter id=''><feFlood/></filter>"
        "<g><filter id='f'><desc/><fegaussianblur/><svg:feOffset/><feTile/></filter></g>"
        "<svg:filter id='g'><feTile/></svg:filter></svg>"));
    EXPECT_EQ(document.filters().regionsById().keys(), QStringList({QStringLiteral("f")}));
    const SvgFilters::Primitives primitives = document.filters().all();
    ASSERT_EQ(primitives.size(), 2);
    EXPECT_EQ(primitives.at(0)->type(), SvgFilterType::offset);
    EXPECT_EQ(primitives.at(1)->type(), SvgFilterType::tile);
    EXPECT_EQ(primitives.at(0)->filterId(), QStringLiteral("f"));
}
