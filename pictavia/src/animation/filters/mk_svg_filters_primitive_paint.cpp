/*
 * Builds the passes for primitives that shift their input, make a picture of their own or need
 * pixels, and holds the input lookup that most resolvers share. Offset changes copies of its
 * input, flood and turbulence ignore the input, and lighting wraps it. Displacement is the
 * involved one: it may be drawn in a single layer, from either the map's passes or the texture's,
 * and otherwise hands the picture references on with the pass. That choice rests on
 * svgDisplacementLayerMap and on whether the passes already have an image filter.
 */
#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"
#include "pictavia/src/animation/filters/mk_svg_filters.h"

#include "foundation/mk_text.h"

#include <cmath>

// The primitives that move, paint or stand in for the element: offset, flood, turbulence,
// feImage, and the ones that work on the element's pixels where it is drawn or on a raster
// computed outside the canvas (displacement, lighting).

SvgFilterPasses SvgFilters::inputPassesOf(const ResolveArgs &args, const std::optional<QString> &name) const
{
    // Leaves the fallback for unknown names at its declared default; merge calls the lookup
    // directly because it sets that flag for each entry.
    return resolveInputPasses(args.context, args.previousOutput, name, args.sourceAlphaPasses);
}

SvgFilterPasses SvgFilters::resolveOffsetOutput(const ResolveArgs &args, const SvgOffsetFilter &primitive) const
{
    SvgFilterPasses passes;
    for (const std::shared_ptr<const SvgFilterPaintPass> &pass : inputPassesOf(args, primitive.input)) {
        // Offsets add up along the chain: a pass at (1, 1) moved by (4, 0) ends at (5, 1).
        passes.append(pass->copyWith({.offset = pass->offset + QPointF(primitive.dx, primitive.dy)}));
    }
    return passes;
}

SvgFilterPasses SvgFilters::resolveFloodOutput(const SvgFloodFilter &primitive)
{
    auto pass = std::make_shared<SvgSolidPaintSourcePass>();
    // The colour is kept twice and both must agree: the field lets composites compute with it, and
    // the filter paints it. Mode source replaces what is drawn, so the element's own colours do
    // not show.
    pass->color = primitive.effectiveColor();
    pass->colorFilter = std::make_shared<const SvgBlendColorFilter>(pass->color, SvgBlendColorFilter::Mode::source);
    return {pass};
}

SvgFilterPasses SvgFilters::resolveTurbulenceOutput(const std::shared_ptr<SvgTurbulenceFilter> &primitive)
{
    auto pass = std::make_shared<SvgTurbulencePaintPass>();
    pass->filter = primitive;
    return {pass};
}

SvgFilterPasses SvgFilters::resolveImagePrimitiveOutput(const ResolveArgs &args,
                                                        const std::shared_ptr<SvgFeImageFilter> &primitive) const
{
    // A named input wins over the href, and the picture is then not used. With neither, the
    // primitive hands on the previous output, or the plain element if that is empty.
    if (primitive->input && !mkTrim(*primitive->input).isEmpty()) {
        return inputPassesOf(args, primitive->input);
    }
    if (primitive->href && !mkTrim(*primitive->href).isEmpty()) {
        auto pass = std::make_shared<SvgFeImagePaintPass>();
        pass->filter = primitive;
        return {pass};
    }
    return args.previousOutput.isEmpty() ? SvgFilterPaintPass::plainList() : args.previousOutput;
}

namespace {

// nullopt covers each way of having no picture: another kind of pass, no filter on it, no href, or
// an href that trims to nothing.
std::optional<QString> svgPaintTrimmedImageHref(const SvgFilterPaintPass &pass)
{
    const auto *image = svgPassAs<SvgFeImagePaintPass>(pass);
    if (!image || !image->filter || !image->filter->href) {
        return std::nullopt;
    }
    const QString href = mkTrim(*image->filter->href);
    return href.isEmpty() ? std::nullopt : std::optional<QString>(href);
}

// Each input wrapped in a pass of the primitive; an feImage input is kept to be drawn in place of
// the element.
template <typename Pass, typename Filter>
SvgFilterPasses svgPaintWrapAll(const SvgFilterPasses &inputs, const std::shared_ptr<Filter> &primitive)
{
    SvgFilterPasses passes;
    for (const std::shared_ptr<const SvgFilterPaintPass> &input : inputs) {
        auto pass = svgWrapPass<Pass>(*input, primitive);
        // The test is on the input because the new pass has a kind of its own, which no longer
        // tells where its picture comes from.
        if (input->kind() == SvgFilterPaintPass::Kind::feImage) {
            pass->drawnInput = input;
        }
        passes.append(pass);
    }
    return passes;
}

} // namespace

// Tells whether texture and map can both be read from one layer, and how. That needs a filter with
// a single primitive whose inputs are SourceGraphic or SourceAlpha in any case; anything else
// gives nullopt and the raster route.
std::optional<SvgDisplacementLayerInputs> svgDisplacementLayerMap(const SvgFilters &filters,
                                                                  const SvgDisplacementMapFilter &primitive)
{
    if (filters.getAllById(primitive.filterId()).size() != 1) {
        return std::nullopt;
    }
    const auto nameOf = [](const std::optional<QString> &text) {
        return text ? mkTrim(*text).toLower() : QString();
    };
    QString texture = nameOf(primitive.input);
    const QString map = nameOf(primitive.input2);
    // An unnamed texture means the previous output, which is the element itself when this is the
    // sole primitive. The map gets no such default, so an unnamed map fails the test below.
    if (texture.isEmpty()) {
        texture = QStringLiteral("sourcegraphic");
    }
    const bool textureIsAlpha = texture == u"sourcealpha";
    if ((!textureIsAlpha && texture != u"sourcegraphic") || (map != u"sourcegraphic" && map != u"sourcealpha")) {
        return std::nullopt;
    }
    const bool mapIsAlpha = map == u"sourcealpha";
    if (textureIsAlpha && mapIsAlpha) {
        // The texture's passes draw the alpha alone, which serves both.
        return SvgDisplacementLayerInputs {};
    }
    if (textureIsAlpha) {
        // A colour map: the layer is drawn from the map's passes and the texture is its alpha.
        return SvgDisplacementLayerInputs {.textureIsAlpha = true, .mapIsAlpha = false, .drawnFromTheMap = true};
    }
    // The texture is the full picture, and the map is either its colours or just its alpha. The
    // layer is drawn from the texture's passes.
    return SvgDisplacementLayerInputs {.textureIsAlpha = false, .mapIsAlpha = mapIsAlpha};
}

SvgFilterPasses SvgFilters::resolveDisplacementMapOutput(const ResolveArgs &args,
                                                         const std::shared_ptr<SvgDisplacementMapFilter> &primitive) const
{
    const SvgFilterPasses inputs = inputPassesOf(args, primitive->input);
    // Negated so that a NaN scale also counts as no displacement. A map of none leaves the texture
    // where it is, too.
    if (!(std::abs(primitive->scale) > 1e-6) || isNoneInputReference(primitive->input2)) {
        return inputs;
    }
    // Has to come before the lookup, which would take an absent name as the previous output and
    // displace by that.
    if (!primitive->input2 || mkTrim(*primitive->input2).isEmpty()) {
        return {};
    }
    const SvgFilterPasses maps = inputPassesOf(args, primitive->input2);
    if (maps.isEmpty()) {
        return {};
    }
    std::optional<QString> mapHref;
    // The first map pass with a picture supplies the href for all the passes built below.
    for (const std::shared_ptr<const SvgFilterPaintPass> &map : maps) {
        if ((mapHref = svgPaintTrimmedImageHref(*map))) {
            break;
        }
    }
    const std::optional<SvgDisplacementLayerInputs> layerInputs = svgDisplacementLayerMap(*this, *primitive);
    SvgFilterPasses passes;
    if (layerInputs && layerInputs->drawnFromTheMap) {
        // Drawn into a layer at the resolution it is drawn at, and displaced there.
        for (const std::shared_ptr<const SvgFilterPaintPass> &map : maps) {
            // One map pass with its own image filter rules the layer out for all of them. The
            // passes made so far are cleared, so that the result is not half one route and half
            // the other, and the loop over the inputs takes over.
            if (map->imageFilter) {
                passes.clear();
                break;
            }
            auto pass = svgWrapPass<SvgDisplacementMapPaintPass>(*map, primitive);
            pass->imageFilter = std::make_shared<const SvgDisplacementImageFilter>(
                primitive->scale, primitive->xChannelSelector, primitive->yChannelSelector, false, true);
            pass->displacesItsLayer = true;
            passes.append(pass);
        }
        // maps is not empty here, so an empty list can only mean that the layer was given up.
        if (!passes.isEmpty()) {
            return passes;
        }
    }
    for (const std::shared_ptr<const SvgFilterPaintPass> &input : inputs) {
        auto pass = svgWrapPass<SvgDisplacementMapPaintPass>(*input, primitive);
        // Decided for each input: one that already has an image filter takes the raster route even
        // if its neighbours are displaced in a layer. The test on drawnFromTheMap catches the case
        // given up above.
        if (layerInputs && !layerInputs->drawnFromTheMap && !input->imageFilter) {
            // Drawn into a layer at the resolution it is drawn at, and displaced there.
            pass->imageFilter = std::make_shared<const SvgDisplacementImageFilter>(
                primitive->scale, primitive->xChannelSelector, primitive->yChannelSelector,
                layerInputs->mapIsAlpha);
            pass->displacesItsLayer = true;
            passes.append(pass);
            continue;
        }
        // Either href may be nullopt, which says that this side is not an feImage picture.
        pass->textureHref = svgPaintTrimmedImageHref(*input);
        pass->mapHref = mapHref;
        passes.append(pass);
    }
    return passes;
}

SvgFilterPasses SvgFilters::resolveDiffuseLightingOutput(const ResolveArgs &args,
                                                         const std::shared_ptr<SvgDiffuseLightingFilter> &primitive) const
{
    const SvgFilterPasses inputs = inputPassesOf(args, primitive->input);
    // Without a light source there is nothing to compute, and the input is drawn unlit.
    return primitive->lightSource ? svgPaintWrapAll<SvgDiffuseLightingPaintPass>(inputs, primitive) : inputs;
}

SvgFilterPasses SvgFilters::resolveSpecularLightingOutput(const ResolveArgs &args,
                                                          const std::shared_ptr<SvgSpecularLightingFilter> &primitive) const
{
    const SvgFilterPasses inputs = inputPassesOf(args, primitive->input);
    // Same rule as for diffuse lighting; just the kind of pass differs.
    return primitive->lightSource ? svgPaintWrapAll<SvgSpecularLightingPaintPass>(inputs, primitive) : inputs;
}
