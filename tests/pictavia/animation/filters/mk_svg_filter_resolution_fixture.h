/*
 * Parses a small SVG document around a snippet of filter primitives, resolves filter "f" for the
 * rect "r", and turns the resulting passes into short strings that tests compare with literals.
 * There are two ways in: resolve runs the whole resolution with the rect's own paints, while
 * resolveRaw folds the primitives one by one and hands back even an empty list. Both begin with
 * parseFilter, and passTexts then writes either result. Calls share no state, as each parses its
 * own document.
 */
#pragma once

#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"
#include "pictavia/src/animation/filters/mk_svg_filters.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include <QStringList>

#include <string>

// Resolves small filters on a rect and writes their passes as text, for the resolution tests.
namespace SvgFilterResolutionFixture {

// Up to six significant digits without trailing zeros, so 2.0 prints as "2" and 0.5 as "0.5".
inline QString number(double value)
{
    return QString::number(value, 'g', 6);
}

inline QString colorText(const QColor &color)
{
    return QStringLiteral("%1@%2").arg(color.name(QColor::HexRgb), QString::number(color.alphaF(), 'g', 3));
}

// Anything that is not a blend prints as "matrix" without coefficients, so a test that cares about
// the values has to read the matrix itself.
inline QString colorFilterText(const SvgColorFilter &filter)
{
    if (const auto *blend = dynamic_cast<const SvgBlendColorFilter *>(&filter)) {
        return (blend->mode() == SvgBlendColorFilter::Mode::source ? QStringLiteral("src(") : QStringLiteral("srcIn("))
            + colorText(blend->color()) + u')';
    }
    return QStringLiteral("matrix");
}

inline QString imageFilterText(const SvgImageFilter &filter)
{
    if (const auto *composed = dynamic_cast<const SvgComposedImageFilter *>(&filter)) {
        // The inner filter runs first and is written first, so the text reads in order of
        // application, as in "blur(1,1)>blur(2,2)".
        return imageFilterText(*composed->inner()) + u'>' + imageFilterText(*composed->outer());
    }
    if (const auto *blur = dynamic_cast<const SvgBlurImageFilter *>(&filter)) {
        return QStringLiteral("blur(%1,%2%3)")
            .arg(number(blur->sigmaX()), number(blur->sigmaY()),
                 blur->tileMode() == SvgTileMode::repeat ? QStringLiteral(",repeat") : QString());
    }
    if (const auto *morphology = dynamic_cast<const SvgMorphologyImageFilter *>(&filter)) {
        return QStringLiteral("%1(%2,%3)")
            .arg(morphology->morphologyOperator() == SvgMorphologyOperator::dilate ? QStringLiteral("dilate")
                                                                                    : QStringLiteral("erode"),
                 number(morphology->radiusX()), number(morphology->radiusY()));
    }
    if (const auto *color = dynamic_cast<const SvgColorFilterImageFilter *>(&filter)) {
        return colorFilterText(*color->colorFilter());
    }
    if (dynamic_cast<const SvgConvolveImageFilter *>(&filter)) {
        return QStringLiteral("convolve");
    }
    // An image filter kind without a branch above ends here and shows up as a mismatch in the
    // compared text.
    return QStringLiteral("?");
}

// "kind fill+stroke [blend] [offset] [image filter] [colour filter] [solid colour] [overrides]".
inline QString passText(const SvgFilterPaintPass &pass)
{
    // The integer value of kind() is the index, so the names must stand in the order of the enum,
    // and a new kind needs its entry here.
    static const char *const kinds[] = {"base", "solid", "feImage", "innerShadow", "morphology",
                                        "displacement", "turbulence", "transfer", "diffuse", "specular",
                                        "dropShadow"};
    QStringList parts{QString::fromLatin1(kinds[int(pass.kind())])};
    QStringList paints;
    if (pass.paintFill) {
        paints.append(QStringLiteral("fill"));
    }
    if (pass.paintStroke) {
        paints.append(QStringLiteral("stroke"));
    }
    // The dash keeps the second word in place for a pass that paints neither fill nor stroke.
    parts.append(paints.isEmpty() ? QStringLiteral("-") : paints.join(u'+'));
    if (pass.blendMode) {
        parts.append(toString(*pass.blendMode));
    }
    if (!pass.offset.isNull()) {
        parts.append(QStringLiteral("at(%1,%2)").arg(number(pass.offset.x()), number(pass.offset.y())));
    }
    if (pass.imageFilter) {
        parts.append(imageFilterText(*pass.imageFilter));
    }
    if (pass.colorFilter) {
        parts.append(colorFilterText(*pass.colorFilter));
    }
    if (const auto *solid = svgPassAs<SvgSolidPaintSourcePass>(pass)) {
        parts.append(colorText(solid->color));
    }
    if (pass.fillColor) {
        parts.append(QStringLiteral("fillColor=") + colorText(*pass.fillColor));
    }
    if (pass.strokeColor) {
        parts.append(QStringLiteral("strokeColor=") + colorText(*pass.strokeColor));
    }
    return parts.join(u' ');
}

inline QStringList passTexts(const SvgFilterPasses &passes)
{
    QStringList texts;
    for (const std::shared_ptr<const SvgFilterPaintPass> &pass : passes) {
        texts.append(passText(*pass));
    }
    return texts;
}

// The texts joined, for readable failures.
inline std::string summary(const QStringList &texts)
{
    return texts.join(QStringLiteral(" | ")).toStdString();
}

inline SvgDocument parseFilter(const QString &primitives, const QString &rectAttributes)
{
    // Both strings go in through one two-argument arg call, so a percent sequence inside the
    // primitives is not substituted again. Attributes within them need single quotes only by
    // convention.
    return SvgParser::parse(QStringLiteral("<svg><defs><filter id='f'>%1</filter></defs>"
                                           "<rect id='r' width='10' height='10' filter='url(#f)' %2/></svg>")
                                .arg(primitives, rectAttributes));
}

// The final passes of filter "f" with the rect's source context: never empty.
inline SvgFilterPasses resolve(const QString &primitives, const QString &rectAttributes = QString())
{
    SvgDocument document = parseFilter(primitives, rectAttributes);
    const std::shared_ptr<SvgNode> rect = document.getElementById(QStringLiteral("r"));
    return document.filters().resolvePaintPasses(QStringLiteral("f"),
                                                 AnimatedSvgPainter::buildFilterSourceContextImpl(*rect));
}

// The last primitive's own output, which may be empty.
inline SvgFilterPasses resolveRaw(const QString &primitives)
{
    SvgDocument document = parseFilter(primitives, QString());
    const SvgFilters &filters = document.filters();
    SvgFilterPipelineContext context;
    // Starting from the plain pass lets a first primitive without `in` read the unfiltered
    // element.
    SvgFilterPasses output = SvgFilterPaintPass::plainList();
    for (const std::shared_ptr<SvgFilter> &primitive : filters.getAllById(QStringLiteral("f"))) {
        output = filters.resolvePrimitiveOutput(context, output, primitive, SvgFilters::sourceAlphaPasses());
        if (primitive->result) {
            // The result is stored only after its primitive is resolved, so a primitive cannot
            // read its own output by name, and a later result of the same name replaces the
            // earlier one.
            context.namedResults.insert(*primitive->result, output);
        }
    }
    return output;
}

} // namespace SvgFilterResolutionFixture
