/*
 * Checks how the filter pipeline chooses the passes each primitive reads and what it does when
 * there are none. pipelineResolve runs the chain from markup to pass texts, while later tests call
 * the input lookup, the single-primitive step and the source context builder directly. The tables
 * lean on feTile, whose expected output equals its input, so the text reveals which input was
 * picked. The last test follows the element's paints, which SvgFilters holds as current sources
 * for the length of one resolution and must drop afterwards, even when it throws.
 */
#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"
#include "pictavia/src/animation/filters/mk_svg_filters.h"

#include "foundation/mk_exceptions.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include <gtest/gtest.h>

namespace {

QString pipelineColorText(const QColor &color)
{
    // The alpha has two fixed decimals, so expected texts write "@1.00" and "@0.25".
    return QStringLiteral("%1@%2").arg(color.name(QColor::HexRgb), QString::number(color.alphaF(), 'f', 2));
}

// One pass as "kind fill|stroke [srcIn(colour)] [solid colour]".
QString pipelinePassText(const SvgFilterPaintPass &pass)
{
    // Indexed by the integer value of kind(), so the order has to follow the enum.
    static const char *const kinds[] = {"base", "solid", "feImage", "innerShadow", "morphology",
                                        "displacement", "turbulence", "transfer", "diffuse", "specular",
                                        "dropShadow"};
    QStringList parts{QString::fromLatin1(kinds[int(pass.kind())])};
    QString paints;
    if (pass.paintFill) {
        paints += QStringLiteral("fill");
    }
    if (pass.paintStroke) {
        paints += paints.isEmpty() ? QStringLiteral("stroke") : QStringLiteral("+stroke");
    }
    parts.append(paints.isEmpty() ? QStringLiteral("-") : paints);
    // A dynamic_cast of a null pointer gives null, so a pass without a colour filter skips both
    // branches. The blend mode is not examined: a blend filter of either mode prints as srcIn.
    // Offsets, image filters and the pass's own blend mode are left out of the text too.
    if (const auto *blend = dynamic_cast<const SvgBlendColorFilter *>(pass.colorFilter.get())) {
        parts.append(QStringLiteral("srcIn(%1)").arg(pipelineColorText(blend->color())));
    } else if (pass.colorFilter) {
        parts.append(QStringLiteral("matrix"));
    }
    // A solid pass shows its colour a second time, which checks that the filter and the pass agree
    // on colour and opacity.
    if (const auto *solid = svgPassAs<SvgSolidPaintSourcePass>(pass)) {
        parts.append(pipelineColorText(solid->color));
    }
    return parts.join(u' ');
}

QStringList pipelinePassTexts(const SvgFilterPasses &passes)
{
    QStringList texts;
    for (const std::shared_ptr<const SvgFilterPaintPass> &pass : passes) {
        texts.append(pipelinePassText(*pass));
    }
    return texts;
}

// The passes of filter "f" for the rect "r", with the rect's source context.
QStringList pipelineResolve(const QString &primitives, const QString &rectAttributes)
{
    // The empty gradient "g" gives a fill of url(#g) something to refer to.
    SvgDocument document = SvgParser::parse(
        QStringLiteral("<svg><defs><linearGradient id='g'/><filter id='f'>%1</filter></defs>"
                       "<rect id='r' width='10' height='10' filter='url(#f)' %2/></svg>")
            .arg(primitives, rectAttributes));
    const std::shared_ptr<SvgNode> rect = document.getElementById(QStringLiteral("r"));
    return pipelinePassTexts(document.filters().resolvePaintPasses(
        QStringLiteral("f"), AnimatedSvgPainter::buildFilterSourceContextImpl(*rect)));
}

// A primitive of a kind the pipeline does not know, to make a resolution fail.
class PipelineUnknownPrimitive : public SvgFilter
{
public:
    // It takes the id "f" so that it joins the same filter as the known primitives.
    PipelineUnknownPrimitive() : SvgFilter(QStringLiteral("f"), static_cast<SvgFilterType>(99)) {}
};

} // namespace

TEST(FilterPipeline, SmallFiltersOnARect)
{
    const QString plain = QStringLiteral("base fill+stroke");
    const QString alpha = QStringLiteral("base fill+stroke srcIn(#000000@1.00)");
    // Together the name cases fix the order of the lookup: the exact built-in names come first,
    // then stored results, then built-in names in any case. So a result called SourceGraphic
    // cannot hide the input, yet one called sourcegraphic wins over it. Spaces around `in` and
    // `result` are ignored.
    const struct
    {
        const char *name;
        // In the case of a name used twice, the last tile reads "r" and gets the second tile's
        // SourceAlpha, not the first tile's SourceGraphic; the third tile, stored as "z", makes
        // sure that the previous output is not mistaken for it.
        const char *primitives;
        // Attributes for the rect. A fill opacity of 0.5 and an element opacity of 0.5 multiply to
        // 0.25 in the FillPaint colour. A gradient, or a stroke that is not set, has no single
        // colour, so the element's own paint is drawn as a base pass.
        const char *rect;
        // For the last two cases the filter ends without passes, and the full resolution answers
        // with the plain element so that it does not vanish.
        QStringList passes;
    } cases[] = {
        {"first without in reads SourceGraphic", "<feTile/>", "", {plain}},
        {"later without in reads the previous output", "<feTile in='SourceAlpha'/><feTile/>", "", {alpha}},
        {"SourceAlpha is a black silhouette", "<feTile in=' SourceAlpha '/>", "", {alpha}},
        {"BackgroundAlpha is SourceAlpha", "<feTile in='BackgroundAlpha'/>", "", {alpha}},
        {"BackgroundImage is SourceGraphic", "<feTile in='SourceAlpha'/><feTile in='BackgroundImage'/>", "", {plain}},
        {"fillpaint resolves like FillPaint", "<feTile in='fillpaint'/>", "fill='red'",
         {QStringLiteral("solid fill srcIn(#ff0000@1.00) #ff0000@1.00")}},
        {"FillPaint with opacities", "<feTile in='FillPaint'/>", "fill='red' fill-opacity='0.5' opacity='0.5'",
         {QStringLiteral("solid fill srcIn(#ff0000@0.25) #ff0000@0.25")}},
        {"a gradient fill is drawn as it is", "<feTile in='FillPaint'/>", "fill='url(#g)'", {QStringLiteral("base fill")}},
        {"StrokePaint of a colour", "<feTile in='StrokePaint'/>", "stroke='blue'",
         {QStringLiteral("solid stroke srcIn(#0000ff@1.00) #0000ff@1.00")}},
        {"StrokePaint without a stroke value", "<feTile in='strokepaint'/>", "", {QStringLiteral("base stroke")}},
        {"a name used twice means the closest preceding",
         "<feTile in='SourceGraphic' result='r'/><feTile in='SourceAlpha' result=' r '/>"
         "<feTile in='FillPaint' result='z'/><feTile in='r'/>",
         "fill='red'", {alpha}},
        {"a result named SourceGraphic does not hide the input",
         "<feTile in='SourceAlpha' result='SourceGraphic'/><feTile in='SourceGraphic'/>", "", {plain}},
        {"a lower-case result name wins over the case-insensitive input",
         "<feTile in='SourceAlpha' result='sourcegraphic'/><feTile in='sourcegraphic'/>", "", {alpha}},
        {"an all-zero arithmetic composite last draws the element unfiltered",
         "<feTile in='SourceAlpha'/><feComposite operator='arithmetic'/>", "", {plain}},
        {"an output of no passes draws the element unfiltered", "<feTile in='NONE'/>", "", {plain}},
    };
    for (const auto &item : cases) {
        // The lists are compared element by element, so the number and order of passes count as
        // well.
        EXPECT_EQ(pipelineResolve(QString::fromLatin1(item.primitives), QString::fromLatin1(item.rect)), item.passes)
            << item.name;
    }
}

TEST(FilterPipeline, InputNamesThatMatchNothingGiveNoPasses)
{
    SvgFilters filters;
    SvgFilterPipelineContext context;
    const SvgFilterPasses alpha = SvgFilters::sourceAlphaPasses();
    // The previous output is the black silhouette, which differs from the plain list, so falling
    // back to it cannot be confused with reading SourceGraphic.
    const SvgFilterPasses previous = alpha;
    // A stored output may itself be empty. Naming it gives no passes, and it does not fall through
    // to the previous output.
    context.namedResults.insert(QStringLiteral("empty"), {});
    context.namedResults.insert(QStringLiteral("a"), alpha);
    const struct
    {
        // No value stands for a missing attribute; a name of blanks only is treated the same way
        // and reads the previous output.
        std::optional<QString> name;
        // Whether a name that matches nothing falls back to the previous output. It changes the
        // outcome for "unknown", from no passes to the silhouette, but not for "none", which asks
        // for nothing and gets nothing either way.
        bool fallback;
        QStringList passes;
    } cases[] = {
        {QStringLiteral("NONE"), false, {}},
        {QStringLiteral(" none "), true, {}},
        {QStringLiteral("unknown"), false, {}},
        {QStringLiteral("empty"), false, {}},
        {QStringLiteral("unknown"), true, pipelinePassTexts(alpha)},
        {QStringLiteral(" a "), false, pipelinePassTexts(alpha)},
        {QStringLiteral("  "), false, pipelinePassTexts(alpha)},
        {std::nullopt, false, pipelinePassTexts(alpha)},
    };
    for (const auto &item : cases) {
        EXPECT_EQ(pipelinePassTexts(filters.resolveInputPasses(context, previous, item.name, alpha, item.fallback)),
                  item.passes)
            << item.name.value_or(QStringLiteral("(none)")).toStdString() << item.fallback;
    }
    // A missing `in` after an empty output reads SourceGraphic.
    EXPECT_EQ(filters.resolveInputPasses(context, {}, std::nullopt, alpha), SvgFilterPaintPass::plainList());
    // An `in` naming the primitive's own result, with no earlier one of that name, matches nothing.
    const SvgDocument document = SvgParser::parse(QStringLiteral(
        "<svg><filter id='f'><feTile in='SourceAlpha'/><feTile in='x' result='x'/></filter></svg>"));
    // The primitives come in document order, so index 1 is the tile whose `in` and `result` are
    // both "x".
    const SvgFilters::Primitives primitives = document.filters().getAllById(QStringLiteral("f"));
    // The context holds only "empty" and "a". Resolving the tile must neither find "x" nor take
    // the previous output in its place.
    EXPECT_TRUE(filters.resolvePrimitiveOutput(context, alpha, primitives.at(1), alpha).isEmpty());
}

TEST(FilterPipeline, SourceContextOfTheElementsPaints)
{
    // The rect "r" inherits its paints from the group: no fill, and a stroke whose currentColor is
    // the group's green, with a stroke opacity of 2 that is limited to 1. The rects "s" and "t"
    // cover a paint server, a transparent stroke, an unreadable fill and a stroke that is not set.
    const SvgDocument document = SvgParser::parse(QStringLiteral(
        "<svg><g fill='none' stroke='currentColor' color='green' stroke-opacity='2'><rect id='r'/></g>"
        "<rect id='s' fill='url(#g)' stroke='transparent'/><rect id='t' fill='bogus'/></svg>"));
    const SvgFilterSourceContext r =
        AnimatedSvgPainter::buildFilterSourceContextImpl(*document.getElementById(QStringLiteral("r")));
    // The optional list has three states: no value means the element's own paint is drawn as it
    // is, an empty list means nothing is painted, and a filled list replaces the paint. A fill of
    // none is the second, so the optional must hold a value before it is read.
    ASSERT_TRUE(r.fillPasses);
    EXPECT_TRUE(r.fillPasses->isEmpty());
    EXPECT_FALSE(r.fillColor);
    ASSERT_TRUE(r.strokePasses);
    EXPECT_EQ(pipelinePassTexts(*r.strokePasses), QStringList({QStringLiteral("solid stroke srcIn(#008000@1.00) #008000@1.00")}));
    EXPECT_EQ(r.strokeColor, QColor(0, 128, 0));

    const SvgFilterSourceContext s =
        AnimatedSvgPainter::buildFilterSourceContextImpl(*document.getElementById(QStringLiteral("s")));
    // A url paint has no single colour, so both the passes and the colour stay without a value.
    EXPECT_FALSE(s.fillPasses);
    EXPECT_FALSE(s.fillColor);
    ASSERT_TRUE(s.strokePasses);
    // A transparent stroke counts as painting nothing, like none, and not as a solid pass with
    // alpha 0.
    EXPECT_TRUE(s.strokePasses->isEmpty());

    const SvgFilterSourceContext t =
        AnimatedSvgPainter::buildFilterSourceContextImpl(*document.getElementById(QStringLiteral("t")));
    // An unreadable fill is handled like an absent one: no value, and not an empty list.
    EXPECT_FALSE(t.fillPasses);
    EXPECT_FALSE(t.strokePasses);
}

TEST(FilterPipeline, TheCurrentSourcesHoldOnlyDuringAResolution)
{
    SvgFilters filters;
    filters.add(std::make_shared<SvgTileFilter>(QStringLiteral("f")));
    // The unknown primitive follows a valid tile, so the resolution is already under way when it
    // fails.
    filters.add(std::make_shared<PipelineUnknownPrimitive>());
    SvgFilterSourceContext context;
    // All four fields get a value, so that each check after the exception has something that could
    // have been left behind.
    context.fillColor = QColor(Qt::red);
    context.fillPasses = SvgFilterPasses();
    context.strokePasses = SvgFilters::sourceAlphaPasses();
    context.strokeColor = QColor(Qt::blue);
    EXPECT_THROW(filters.resolvePaintPasses(QStringLiteral("f"), context), MkStateException);
    // The sources must be gone although resolvePaintPasses left by an exception; otherwise a later
    // resolution would see the paints of another element.
    EXPECT_FALSE(filters.currentFillPaintPasses());
    EXPECT_FALSE(filters.currentStrokePaintPasses());
    EXPECT_FALSE(filters.currentFillColor());
    EXPECT_FALSE(filters.currentStrokeColor());

    // A fresh object, because the first one still holds the primitive that throws.
    SvgFilters working;
    auto tile = std::make_shared<SvgTileFilter>(QStringLiteral("f"));
    tile->input = QStringLiteral("StrokePaint");
    working.add(tile);
    // The tile gets the stroke passes from the context, here the black silhouette, and not the
    // default stroke pass.
    EXPECT_EQ(pipelinePassTexts(working.resolvePaintPasses(QStringLiteral("f"), context)),
              pipelinePassTexts(SvgFilters::sourceAlphaPasses()));
    // The same clearing applies after a resolution that succeeds.
    EXPECT_FALSE(working.currentStrokePaintPasses());
    // Without a filter, or without a context, nothing is taken from the element.
    EXPECT_EQ(working.resolvePaintPasses(QStringLiteral("missing"), context), SvgFilterPaintPass::plainList());
    // The call with the context has left nothing behind: without one, StrokePaint is the element's
    // own stroke again.
    EXPECT_EQ(pipelinePassTexts(working.resolvePaintPasses(QStringLiteral("f"))),
              QStringList({QStringLiteral("base stroke")}));
}
