/*
 * Runs a filter's primitives in order and returns the passes that draw its result. Each primitive
 * receives the output of the one before, the named results so far and the element's alpha
 * silhouette; its own output becomes the next one's default input. The fill and stroke of the
 * element being filtered sit in four members during the run, because the input lookup reads them
 * there. They are saved first and put back at the end, so one resolve may run inside another.
 */
#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"
#include "pictavia/src/animation/filters/mk_svg_filters.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"

#include <tuple>

SvgFilterPasses SvgFilters::resolvePaintPasses(const QString &filterId,
                                               const std::optional<SvgFilterSourceContext> &sourceContext)
{
    const Primitives *primitives = m_primitivesById.find(filterId);
    // An unknown or empty filter leaves the element drawn as if it had none.
    if (!primitives || primitives->isEmpty()) {
        return SvgFilterPaintPass::plainList();
    }

    // A tuple of references: assigning to it writes straight into the members.
    auto fields = std::tie(m_currentFillPaintPasses, m_currentStrokePaintPasses, m_currentFillColor,
                           m_currentStrokeColor);
    using Saved = std::tuple<std::optional<SvgFilterPasses>, std::optional<SvgFilterPasses>,
                             std::optional<QColor>, std::optional<QColor>>;
    // The four fields are put back on every exit, a throw included.
    struct Restore
    {
        decltype(fields) target;
        Saved saved;
        // Saved(fields) copies the values before the code below overwrites them, so this must stay
        // above those assignments. With a nested resolve, the inner one works on its own paints
        // and the outer one finds its own again afterwards.
        ~Restore() { target = std::move(saved); }
    } restore{fields, Saved(fields)};
    if (sourceContext) {
        m_currentFillPaintPasses = sourceContext->fillPasses;
        m_currentStrokePaintPasses = sourceContext->strokePasses;
        m_currentFillColor = sourceContext->fillColor;
        m_currentStrokeColor = sourceContext->strokeColor;
    } else {
        // Cleared rather than left alone, or a nested resolve without a context would read the
        // paints of the outer element.
        m_currentFillPaintPasses.reset();
        m_currentStrokePaintPasses.reset();
        m_currentFillColor.reset();
        m_currentStrokeColor.reset();
    }

    const SvgFilterPasses sourceAlpha = sourceAlphaPasses();
    SvgFilterPipelineContext context;
    // What a first primitive without `in` reads: SourceGraphic.
    SvgFilterPasses output = SvgFilterPaintPass::plainList();
    // A copy: a resolver may resolve into the registry's list being walked.
    const Primitives walked = *primitives;
    for (const std::shared_ptr<SvgFilter> &primitive : walked) {
        // Trimmed here as the lookup trims the names it searches for, so "blur " as a result is
        // found by in="blur".
        const QString name = primitive->result ? mkTrim(*primitive->result) : QString();
        // Resolved before its name is stored, so a primitive with the same name for in and result
        // reads the earlier result, not itself.
        output = resolvePrimitiveOutput(context, output, primitive, sourceAlpha);
        if (!name.isEmpty()) {
            cacheNamedResult(context, name, output);
        }
    }
    // A filter that ends in nothing shows the plain element.
    return output.isEmpty() ? SvgFilterPaintPass::plainList() : output;
}

// Storing a name again replaces its passes for the primitives that follow; outputs already built
// from the old ones do not change.
void SvgFilters::cacheNamedResult(SvgFilterPipelineContext &context, const QString &name,
                                  const SvgFilterPasses &passes)
{
    context.namedResults.insert(name, passes);
}

SvgFilterPasses SvgFilters::resolvePrimitiveOutput(const SvgFilterPipelineContext &context,
                                                   const SvgFilterPasses &previousOutput,
                                                   const std::shared_ptr<SvgFilter> &primitive,
                                                   const SvgFilterPasses &sourceAlphaPasses) const
{
    const ResolveArgs args{context, previousOutput, sourceAlphaPasses};
    // type() has to agree with the real class, as several cases dereference the cast at once.
    // There is no default label, so compilers can warn when a new kind has no case; a value
    // outside the enum falls through to the throw.
    switch (primitive->type()) {
    case SvgFilterType::gaussianBlur:
        return resolveGaussianBlurOutput(args, *svgFilterAs<SvgGaussianBlurFilter>(primitive));
    case SvgFilterType::morphology:
        return resolveMorphologyOutput(args, svgFilterAs<SvgMorphologyFilter>(primitive));
    case SvgFilterType::displacementMap:
        return resolveDisplacementMapOutput(args, svgFilterAs<SvgDisplacementMapFilter>(primitive));
    case SvgFilterType::image:
        return resolveImagePrimitiveOutput(args, svgFilterAs<SvgFeImageFilter>(primitive));
    case SvgFilterType::convolveMatrix:
        return resolveConvolveMatrixOutput(args, svgFilterAs<SvgConvolveMatrixFilter>(primitive));
    case SvgFilterType::turbulence:
        // Turbulence and flood generate their own picture, so they are not given any inputs.
        return resolveTurbulenceOutput(svgFilterAs<SvgTurbulenceFilter>(primitive));
    case SvgFilterType::componentTransfer:
        return resolveComponentTransferOutput(args, svgFilterAs<SvgComponentTransferFilter>(primitive));
    case SvgFilterType::diffuseLighting:
        return resolveDiffuseLightingOutput(args, svgFilterAs<SvgDiffuseLightingFilter>(primitive));
    case SvgFilterType::specularLighting:
        return resolveSpecularLightingOutput(args, svgFilterAs<SvgSpecularLightingFilter>(primitive));
    case SvgFilterType::offset:
        return resolveOffsetOutput(args, *svgFilterAs<SvgOffsetFilter>(primitive));
    case SvgFilterType::flood:
        return resolveFloodOutput(*svgFilterAs<SvgFloodFilter>(primitive));
    case SvgFilterType::blend:
        return resolveBlendOutput(args, *svgFilterAs<SvgBlendFilter>(primitive));
    case SvgFilterType::composite:
        return resolveCompositeOutput(args, *svgFilterAs<SvgCompositeFilter>(primitive));
    case SvgFilterType::merge:
        return resolveMergeOutput(args, *svgFilterAs<SvgMergeFilter>(primitive));
    case SvgFilterType::tile:
        // Nothing is repeated for a tile: its input's passes go through unchanged.
        return resolvePassthroughOutput(inputPassesOf(args, primitive->input));
    case SvgFilterType::dropShadow:
        return resolveDropShadowOutput(args, svgFilterAs<SvgDropShadowFilter>(primitive));
    case SvgFilterType::colorMatrix:
        return resolveColorMatrixOutput(args, *svgFilterAs<SvgColorMatrixFilter>(primitive));
    }
    throw MkStateException(QStringLiteral("The filter primitive is of no known kind."));
}

SvgFilterPasses SvgFilters::resolvePassthroughOutput(const SvgFilterPasses &inputPasses)
{
    return inputPasses;
}

// The inner filter runs first and its picture feeds the outer one. Null stands for no filter, so
// one null returns the other and two nulls return null. To blur a pass that already has a
// morphology, the blur is the outer filter and the morphology the inner.
std::shared_ptr<const SvgImageFilter> SvgFilters::composeImageFilter(std::shared_ptr<const SvgImageFilter> outer,
                                                                     std::shared_ptr<const SvgImageFilter> inner)
{
    if (!inner) {
        return outer;
    }
    if (!outer) {
        return inner;
    }
    return std::make_shared<const SvgComposedImageFilter>(std::move(outer), std::move(inner));
}
