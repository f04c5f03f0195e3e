#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"
#include "pictavia/src/animation/filters/mk_svg_filters.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"

#include <cmath>
#include <tuple>

namespace {

bool svgFilterPipelineNearZero(double value)
{
    return std::abs(value) < 1e-6;
}

} // namespace

SvgFilterPasses SvgFilters::resolvePaintPasses(const QString &filterId,
                                               const std::optional<SvgFilterSourceContext> &sourceContext)
{
    const Primitives *primitives = m_primitivesById.find(filterId);
    if (!primitives || primitives->isEmpty()) {
        return SvgFilterPaintPass::plainList();
    }

    auto fields = std::tie(m_currentFillPaintPasses, m_currentStrokePaintPasses, m_currentFillColor,
                           m_currentStrokeColor);
    using Saved = std::tuple<std::optional<SvgFilterPasses>, std::optional<SvgFilterPasses>,
                             std::optional<QColor>, std::optional<QColor>>;
    // The four fields are put back on every exit, a throw included.
    struct Restore
    {
        decltype(fields) target;
        Saved saved;
        ~Restore() { target = std::move(saved); }
    } restore{fields, Saved(fields)};
    if (sourceContext) {
        m_currentFillPaintPasses = sourceContext->fillPasses;
        m_currentStrokePaintPasses = sourceContext->strokePasses;
        m_currentFillColor = sourceContext->fillColor;
        m_currentStrokeColor = sourceContext->strokeColor;
    } else {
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
        const QString name = primitive->result ? mkTrim(*primitive->result) : QString();
        output = resolvePrimitiveOutput(context, output, primitive, sourceAlpha);
        if (!name.isEmpty()) {
            cacheNamedResult(context, name, output);
        }
    }
    return output.isEmpty() ? SvgFilterPaintPass::plainList() : output;
}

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
    const auto inputPasses = [&] {
        return resolveInputPasses(context, previousOutput, primitive->input, sourceAlphaPasses);
    };
    switch (primitive->type()) {
    case SvgFilterType::tile:
        return resolvePassthroughOutput(inputPasses());
    case SvgFilterType::composite: {
        const auto composite = std::static_pointer_cast<SvgCompositeFilter>(primitive);
        // An arithmetic composite of all-zero coefficients yields nothing.
        if (!composite->compositeOperator && svgFilterPipelineNearZero(composite->k1)
            && svgFilterPipelineNearZero(composite->k2) && svgFilterPipelineNearZero(composite->k3)
            && svgFilterPipelineNearZero(composite->k4)) {
            return {};
        }
        return resolvePassthroughOutput(inputPasses());
    }
    // The primitives below draw their input as it is until their own resolvers are in.
    case SvgFilterType::gaussianBlur:
    case SvgFilterType::morphology:
    case SvgFilterType::displacementMap:
    case SvgFilterType::image:
    case SvgFilterType::convolveMatrix:
    case SvgFilterType::turbulence:
    case SvgFilterType::componentTransfer:
    case SvgFilterType::diffuseLighting:
    case SvgFilterType::specularLighting:
    case SvgFilterType::offset:
    case SvgFilterType::flood:
    case SvgFilterType::blend:
    case SvgFilterType::merge:
    case SvgFilterType::dropShadow:
    case SvgFilterType::colorMatrix:
        return resolvePassthroughOutput(inputPasses());
    }
    throw MkStateException(QStringLiteral("The filter primitive is of no known kind."));
}

SvgFilterPasses SvgFilters::resolvePassthroughOutput(const SvgFilterPasses &inputPasses)
{
    return inputPasses;
}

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
