/*
 * Puts an effect onto the passes of its input without drawing anything itself. An effect that the
 * canvas can do becomes an image filter or colour filter on the pass; one that it cannot is kept
 * as a wrapping pass that holds the primitive. Effects that change nothing return the input list
 * itself. An input without passes stays empty throughout, so no effect can bring back something
 * that was not there.
 */
#include "pictavia/src/animation/filters/mk_convolve_matrix_processor.h"
#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"
#include "pictavia/src/animation/filters/mk_svg_filters.h"

// The primitives that become drawing state on their input's passes: blur, morphology, convolve
// matrix, drop shadow, colour matrix and component transfer.

namespace {

// The new filter goes outside the one a pass already has, since it acts on that pass's result. A
// null filter means no effect, and the list is returned as it came.
SvgFilterPasses svgEffectsWithImageFilter(const SvgFilterPasses &inputs,
                                          const std::shared_ptr<const SvgImageFilter> &imageFilter)
{
    if (!imageFilter) {
        return inputs;
    }
    SvgFilterPasses passes;
    for (const std::shared_ptr<const SvgFilterPaintPass> &pass : inputs) {
        passes.append(pass->copyWith({.imageFilter = SvgFilters::composeImageFilter(imageFilter, pass->imageFilter)}));
    }
    return passes;
}

// Both callers check the colour filter for null before they come here.
SvgFilterPasses svgEffectsWithColorFilter(const SvgFilterPasses &inputs,
                                          const std::shared_ptr<const SvgColorFilter> &colorFilter)
{
    SvgFilterPasses passes;
    for (const std::shared_ptr<const SvgFilterPaintPass> &pass : inputs) {
        passes.append(svgAppendColorFilterPass(pass, colorFilter));
    }
    return passes;
}

} // namespace

SvgFilterPasses SvgFilters::resolveGaussianBlurOutput(const ResolveArgs &args,
                                                      const SvgGaussianBlurFilter &primitive) const
{
    // A blur that yields no image filter leaves the input as it is.
    return svgEffectsWithImageFilter(inputPassesOf(args, primitive.input), primitive.apply());
}

SvgFilterPasses SvgFilters::resolveConvolveMatrixOutput(const ResolveArgs &args,
                                                        const std::shared_ptr<SvgConvolveMatrixFilter> &primitive) const
{
    const SvgFilterPasses inputs = inputPassesOf(args, primitive->input);
    // An identity kernel would copy each pixel onto itself, so the convolution layer is spared.
    if (ConvolveMatrixProcessor::isIdentityKernel(primitive->kernelMatrix, primitive->orderX, primitive->orderY,
                                                  primitive->targetX, primitive->targetY, primitive->bias,
                                                  primitive->divisor)) {
        return inputs;
    }
    // Convolved in a layer of the pixels its input is drawn on, whatever draws them: the element,
    // an feImage picture or a flood.
    return svgEffectsWithImageFilter(inputs, std::make_shared<const SvgConvolveImageFilter>(primitive));
}

SvgFilterPasses SvgFilters::resolveMorphologyOutput(const ResolveArgs &args,
                                                    const std::shared_ptr<SvgMorphologyFilter> &primitive) const
{
    const SvgFilterPasses inputs = inputPassesOf(args, primitive->input);
    // One positive radius is enough to go on: 0 by 2 is still an effect. Written with negated
    // comparisons so that a NaN radius counts as none.
    if (!(primitive->radiusX > 0) && !(primitive->radiusY > 0)) {
        return inputs;
    }
    // Just the duplicate edge mode is handed to the canvas filter. The primitive travels with the
    // wrapped pass in the other modes.
    if (primitive->edgeMode == SvgConvolveEdgeMode::duplicate) {
        return svgEffectsWithImageFilter(inputs, primitive->apply());
    }
    // Wrap and none have no canvas filter: the passes draw as they are.
    SvgFilterPasses passes;
    for (const std::shared_ptr<const SvgFilterPaintPass> &input : inputs) {
        passes.append(svgWrapPass<SvgMorphologyPaintPass>(*input, primitive));
    }
    return passes;
}

SvgFilterPasses SvgFilters::resolveDropShadowOutput(const ResolveArgs &args,
                                                    const std::shared_ptr<SvgDropShadowFilter> &primitive) const
{
    // none and an input that resolves to nothing end alike: neither shadow nor element is drawn.
    if (isNoneInputReference(primitive->input)) {
        return {};
    }
    const SvgFilterPasses inputs = inputPassesOf(args, primitive->input);
    if (inputs.isEmpty()) {
        return {};
    }
    const std::shared_ptr<const SvgImageFilter> blur = primitive->apply();
    // sourceIn keeps the shadow colour where the pass has coverage, so the shadow takes the
    // shape's alpha and none of its colours. One filter object serves each shadow.
    const auto shadowColor =
        std::make_shared<const SvgBlendColorFilter>(primitive->effectiveShadowColor(), SvgBlendColorFilter::Mode::sourceIn);
    // All shadows come before all inputs: passes A and B give shadow A, shadow B, A, B. In pairs,
    // the shadow of B would fall on A.
    SvgFilterPasses passes;
    for (const std::shared_ptr<const SvgFilterPaintPass> &input : inputs) {
        auto shadow = std::make_shared<SvgDropShadowPaintPass>();
        shadow->filter = primitive;
        // The blur works on what the input's own image filter produces. Without a blur that filter
        // is still needed, or the shadow would have the unfiltered shape.
        shadow->imageFilter = blur ? composeImageFilter(blur, input->imageFilter) : input->imageFilter;
        shadow->colorFilter = shadowColor;
        // Set outright, so an input that blends with plus does not make its shadow glow.
        shadow->blendMode = SvgBlendMode::sourceOver;
        // The shadow moves relative to its input: an input at (2, 0) with a shadow offset of (3,
        // 3) puts the shadow at (5, 3).
        shadow->offset = input->offset + primitive->offset();
        shadow->paintFill = input->paintFill;
        shadow->paintStroke = input->paintStroke;
        passes.append(shadow);
    }
    // Under the element.
    passes.append(inputs);
    return passes;
}

SvgFilterPasses SvgFilters::resolveColorMatrixOutput(const ResolveArgs &args,
                                                     const SvgColorMatrixFilter &primitive) const
{
    const SvgFilterPasses inputs = inputPassesOf(args, primitive.input);
    const std::shared_ptr<const SvgColorFilter> colorFilter = primitive.colorFilter();
    // No colour filter from the primitive means no change, so the list is passed on.
    return colorFilter ? svgEffectsWithColorFilter(inputs, colorFilter) : inputs;
}

SvgFilterPasses SvgFilters::resolveComponentTransferOutput(const ResolveArgs &args,
                                                           const std::shared_ptr<SvgComponentTransferFilter> &primitive) const
{
    const SvgFilterPasses inputs = inputPassesOf(args, primitive->input);
    // From cheap to costly: identity keeps the list, a linear transfer becomes one colour filter,
    // and just the rest is wrapped.
    if (primitive->isIdentity()) {
        return inputs;
    }
    if (const std::shared_ptr<const SvgColorFilter> colorFilter = primitive->linearColorFilter()) {
        return svgEffectsWithColorFilter(inputs, colorFilter);
    }
    // Table, discrete and gamma have no canvas filter: the passes draw as they are.
    SvgFilterPasses passes;
    for (const std::shared_ptr<const SvgFilterPaintPass> &input : inputs) {
        passes.append(svgWrapPass<SvgComponentTransferPaintPass>(*input, primitive));
    }
    return passes;
}
