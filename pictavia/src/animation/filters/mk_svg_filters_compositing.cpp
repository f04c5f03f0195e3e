/*
 * Turns merge, composite and blend primitives into lists of paint passes, where a later pass draws
 * over an earlier one and carries its own blend mode. Each resolver looks its input names up as
 * pass lists, then joins them, and an empty list means there is nothing to draw. Arithmetic
 * composites fit no single blend mode, so they try an exact colour first, then the values of k1 to
 * k4 that have a simple answer, then scaling and blend modes as an approximation. Passes are
 * shared and const, so a change is made on a copy. The exact colour also depends on the current
 * fill and stroke colours, which the pipeline sets for one resolve.
 */
#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"
#include "pictavia/src/animation/filters/mk_svg_filters.h"

#include "foundation/mk_text.h"

#include <algorithm>
#include <cmath>

// Merge, composite and blend: two inputs combine by concatenating their passes, in2 first so it
// is the destination, then in with the operator's blend mode.

namespace {

// An absent name and one that trims to nothing both become nullopt, so callers need one test for
// "not given". The word none survives as a name, because it asks for no image rather than for the
// default input.
std::optional<QString> svgCompositingTrimmed(const std::optional<QString> &name)
{
    if (!name) {
        return std::nullopt;
    }
    const QString trimmed = mkTrim(*name);
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// The mode goes on each pass, not on the list as a whole: with several passes, the second also
// blends with what the first has just drawn. The originals stay as they were, since a named result
// may hold the same pointers.
SvgFilterPasses svgCompositingWithBlend(const SvgFilterPasses &passes, SvgBlendMode mode)
{
    SvgFilterPasses blended;
    for (const std::shared_ptr<const SvgFilterPaintPass> &pass : passes) {
        blended.append(pass->copyWith({.blendMode = mode}));
    }
    return blended;
}

// The factor is clamped by scalePassByFactor, so a list scaled by 3 comes out as if scaled by 2,
// and a negative factor makes it transparent.
SvgFilterPasses svgCompositingScaled(const SvgFilterPasses &passes, double factor)
{
    SvgFilterPasses scaled;
    for (const std::shared_ptr<const SvgFilterPaintPass> &pass : passes) {
        scaled.append(SvgFilters::scalePassByFactor(pass, factor));
    }
    return scaled;
}

// A base pass with the given pass's drawing state and colour overrides where it paints.
std::shared_ptr<SvgFilterPaintPass> svgCompositingRecoloured(const SvgFilterPaintPass &from, const QColor &color)
{
    // Starts from a plain base pass, so whatever a derived kind of pass adds is left behind, and
    // so are the colour filter and blend mode. A caller that needs those two has to set them
    // afterwards.
    auto pass = std::make_shared<SvgFilterPaintPass>();
    pass->imageFilter = from.imageFilter;
    pass->offset = from.offset;
    pass->paintFill = from.paintFill;
    pass->paintStroke = from.paintStroke;
    if (from.paintFill) {
        pass->fillColor = color;
    }
    if (from.paintStroke) {
        pass->strokeColor = color;
    }
    return pass;
}

} // namespace

// The tolerance is absolute and inclusive: 0.9999995 counts as 1, 0.99999 does not. A NaN is near
// nothing, so it matches none of the special cases built on this.
bool SvgFilters::isApproximately(double a, double b)
{
    return std::abs(a - b) <= 1e-6;
}

// An absent name is not none; callers treat that case on its own. Case and surrounding blanks do
// not matter.
bool SvgFilters::isNoneInputReference(const std::optional<QString> &name)
{
    return name && mkTrim(*name).toLower() == QLatin1String("none");
}

// The first solid source decides, and passes of other kinds are skipped. Without one the caller
// gets nullopt, which sends the arithmetic composite on to its approximations.
std::optional<QColor> SvgFilters::extractSolidPaintColorFromPasses(const SvgFilterPasses &passes)
{
    for (const std::shared_ptr<const SvgFilterPaintPass> &pass : passes) {
        if (const auto *solid = svgPassAs<SvgSolidPaintSourcePass>(*pass)) {
            return solid->color;
        }
    }
    return std::nullopt;
}

// The name must already be trimmed. nullopt has two meanings here: the name is not a paint input,
// or it is one but no colour is set for it. Callers then look for a colour in the passes.
std::optional<QColor> SvgFilters::resolveActivePaintColorForInput(const QString &name) const
{
    const QString lower = name.toLower();
    if (lower == QLatin1String("fillpaint")) {
        return m_currentFillColor;
    }
    if (lower == QLatin1String("strokepaint")) {
        return m_currentStrokeColor;
    }
    return std::nullopt;
}

SvgFilterPasses SvgFilters::resolveMergeOutput(const ResolveArgs &args, const SvgMergeFilter &primitive) const
{
    // A merge without entries passes the previous output on, or the plain element if there is
    // none.
    if (primitive.inputs.isEmpty()) {
        return args.previousOutput.isEmpty() ? SvgFilterPaintPass::plainList() : args.previousOutput;
    }
    SvgFilterPasses result;
    bool contributed = false;
    for (const std::optional<QString> &entry : primitive.inputs) {
        const std::optional<QString> name = svgCompositingTrimmed(entry);
        if (isNoneInputReference(name)) {
            continue;
        }
        // The last argument is true just for an entry without a name, so such an entry reads the
        // previous output while an unknown name adds nothing. List order is stacking order:
        // entries "blur" and "SourceGraphic" put the element on top of its blur.
        const SvgFilterPasses passes = resolveInputPasses(args.context, args.previousOutput, name,
                                                          args.sourceAlphaPasses, !name.has_value());
        if (!passes.isEmpty()) {
            result.append(passes);
            contributed = true;
        }
    }
    // If no entry gave a pass, the element is drawn plain instead of vanishing.
    return contributed ? result : SvgFilterPaintPass::plainList();
}

namespace {

// What composite and blend share: `in` with the mode over `in2`, or alone without `in2`; nothing
// when a named input resolves to nothing. `combine` joins both inputs once they are there.
template <typename Resolve, typename Combine>
SvgFilterPasses svgCompositingTwoInputs(const Resolve &resolve, const std::optional<QString> &input,
                                        const SvgFilterPasses &inPasses, const std::optional<QString> &input2,
                                        SvgBlendMode mode, const Combine &combine)
{
    // A name that gives no passes, none included, empties the whole result even if in2 would have
    // drawn something. An unnamed input is let through, because the lookup gives it the previous
    // output or the element.
    if (input && inPasses.isEmpty()) {
        return {};
    }
    const SvgFilterPasses blended = svgCompositingWithBlend(inPasses, mode);
    // Without in2 the passes still carry the mode, so they blend with whatever is already on the
    // canvas when they are drawn.
    if (!input2 || SvgFilters::isNoneInputReference(input2)) {
        return blended;
    }
    const SvgFilterPasses in2Passes = resolve(input2);
    if (in2Passes.isEmpty()) {
        return {};
    }
    return combine(in2Passes, blended);
}

} // namespace

SvgFilterPasses SvgFilters::resolveCompositeOutput(const ResolveArgs &args, const SvgCompositeFilter &primitive) const
{
    const std::optional<QString> input = svgCompositingTrimmed(primitive.input);
    const SvgFilterPasses inPasses = inputPassesOf(args, input);
    if (input && inPasses.isEmpty()) {
        return {};
    }
    // An unset operator stands for arithmetic. This has to branch off before the dereference
    // below.
    if (!primitive.compositeOperator) {
        return resolveArithmeticCompositePasses(args, primitive, inPasses);
    }
    const SvgBlendMode mode = *primitive.compositeOperator;
    const auto resolve = [&](const std::optional<QString> &name) { return inputPassesOf(args, name); };
    const auto combine = [&](const SvgFilterPasses &in2Passes, const SvgFilterPasses &blended) {
        // A flat colour inside a shape: the shape drawn in the colour.
        const auto *solid = inPasses.size() == 1 ? svgPassAs<SvgSolidPaintSourcePass>(*inPasses.constFirst()) : nullptr;
        // The shortcut needs exactly one pass in the input and the sourceIn mode. A single red
        // flood in SourceGraphic then gives the element's own pass with red overrides, one pass
        // instead of two. Two input passes, or another operator, are concatenated as usual.
        if (mode != SvgBlendMode::sourceIn || !solid) {
            return in2Passes + blended;
        }
        SvgFilterPasses recoloured;
        for (const std::shared_ptr<const SvgFilterPaintPass> &pass : in2Passes) {
            auto copy = svgCompositingRecoloured(*pass, solid->color);
            // The recoloured copy lacks these two, so they are taken from the in2 pass. The
            // sourceIn mode itself is not used: the shape is no longer masked by a pass beneath
            // it.
            copy->colorFilter = pass->colorFilter;
            copy->blendMode = pass->blendMode;
            recoloured.append(copy);
        }
        return recoloured;
    };
    return svgCompositingTwoInputs(resolve, input, inPasses, svgCompositingTrimmed(primitive.input2), mode, combine);
}

SvgFilterPasses SvgFilters::resolveBlendOutput(const ResolveArgs &args, const SvgBlendFilter &primitive) const
{
    const std::optional<QString> input = svgCompositingTrimmed(primitive.input);
    const auto resolve = [&](const std::optional<QString> &name) { return inputPassesOf(args, name); };
    // Both lookups use the same rules as composite, but solid colours get no shortcut here: the
    // lists are concatenated whatever they hold.
    return svgCompositingTwoInputs(resolve, input, resolve(input), svgCompositingTrimmed(primitive.input2),
                                   primitive.mode, [](const SvgFilterPasses &in2Passes, const SvgFilterPasses &blended) {
                                       return in2Passes + blended;
                                   });
}

SvgFilterPasses SvgFilters::resolveArithmeticCompositePasses(const ResolveArgs &args,
                                                             const SvgCompositeFilter &primitive,
                                                             const SvgFilterPasses &inPasses) const
{
    // Goes first because two known colours can be computed outright, while the branches below can
    // only pick and arrange passes.
    if (std::optional<SvgFilterPasses> exact = resolveExactSolidPaintArithmetic(args, primitive, inPasses)) {
        return *exact;
    }
    const double k1 = primitive.k1;
    const double k2 = primitive.k2;
    const double k3 = primitive.k3;
    const double k4 = primitive.k4;
    const std::optional<QString> in2 = svgCompositingTrimmed(primitive.input2);
    const bool in2None = isNoneInputReference(in2);
    // Deferred, so the branches that ignore in2 do not look it up. none gives an empty list here,
    // and the callers tell it apart from an unknown name by in2None.
    const auto resolveInput2 = [&]() -> SvgFilterPasses {
        return in2None ? SvgFilterPasses() : inputPassesOf(args, in2);
    };
    const auto near = [](double value, double target) { return isApproximately(value, target); };
    // With all four coefficients at zero the result is transparent everywhere, which is an empty
    // list.
    if (near(k1, 0) && near(k2, 0) && near(k3, 0) && near(k4, 0)) {
        return {};
    }
    // The formula is k1*in*in2 + k2*in + k3*in2 + k4, so k2 = 1 alone leaves the input as it is
    // and the same list can be returned.
    if (near(k1, 0) && near(k3, 0) && near(k4, 0) && near(k2, 1)) {
        return inPasses;
    }
    // The mirror case: k3 = 1 alone leaves in2. If in2 is not given, the input stands in for it.
    if (near(k1, 0) && near(k2, 0) && near(k4, 0) && near(k3, 1)) {
        if (!in2) {
            return inPasses;
        }
        return in2None ? SvgFilterPasses() : inputPassesOf(args, in2);
    }
    // A plain sum, which the plus mode draws: in2 goes first and the input is added to it. With
    // none for in2 the input is kept, whereas a name that resolves to nothing empties the result.
    if (near(k1, 0) && near(k4, 0) && near(k2, 1) && near(k3, 1)) {
        if (!in2) {
            return inPasses;
        }
        const SvgFilterPasses in2Passes = resolveInput2();
        if (in2Passes.isEmpty() && !in2None) {
            return {};
        }
        return in2Passes + svgCompositingWithBlend(inPasses, SvgBlendMode::plus);
    }
    return resolveGeneralArithmeticComposite(inPasses, in2None, in2.value_or(QString()), resolveInput2, k1, k2, k3,
                                             k4);
}

std::optional<SvgFilterPasses> SvgFilters::resolveExactSolidPaintArithmetic(const ResolveArgs &args,
                                                                            const SvgCompositeFilter &primitive,
                                                                            const SvgFilterPasses &inPasses) const
{
    const QString input = primitive.input ? mkTrim(*primitive.input) : QString();
    // The paint names are tried before the passes, because FillPaint and StrokePaint normally
    // resolve to the element's passes, where no solid source would be found.
    std::optional<QColor> c1 = resolveActivePaintColorForInput(input);
    if (!c1) {
        c1 = extractSolidPaintColorFromPasses(inPasses);
    }
    const std::optional<QString> in2 = svgCompositingTrimmed(primitive.input2);
    std::optional<QColor> c2 = in2 ? resolveActivePaintColorForInput(*in2) : std::nullopt;
    // none and an absent in2 give no second colour, so the exact route is left and the general
    // rules deal with them.
    if (!c2 && in2 && !isNoneInputReference(in2)) {
        c2 = extractSolidPaintColorFromPasses(inputPassesOf(args, in2));
    }
    if (!c1 || !c2) {
        return std::nullopt;
    }
    // The input's first pass supplies offset, image filter and the painted parts; the result is
    // one pass however many the input had. A flood's colour filter is dropped on the way, as it
    // would paint over the computed colour.
    const std::shared_ptr<const SvgFilterPaintPass> &base =
        inPasses.isEmpty() ? SvgFilterPaintPass::plain() : inPasses.constFirst();
    const QColor color = computeArithmeticColor(*c1, *c2, primitive.k1, primitive.k2, primitive.k3, primitive.k4);
    return SvgFilterPasses{svgCompositingRecoloured(*base, color)};
}

// Works on premultiplied channels and divides by the result's alpha afterwards. Opaque red and
// opaque blue with k2 = k3 = 0.5 give alpha 1, red 0.5 and blue 0.5, an opaque purple.
QColor SvgFilters::computeArithmeticColor(const QColor &c1, const QColor &c2, double k1, double k2, double k3,
                                          double k4)
{
    // Clamps to 0..1. The test is written so that a NaN also ends up as 0.
    const auto unit = [](double value) { return value > 0 ? std::min(value, 1.0) : 0.0; };
    const auto combine = [&](double p1, double p2) { return unit(k1 * p1 * p2 + k2 * p1 + k3 * p2 + k4); };
    const double a1 = c1.alphaF();
    const double a2 = c2.alphaF();
    const double alpha = combine(a1, a2);
    // A premultiplied channel may not exceed alpha, or the division would overshoot. With k1 = -1,
    // k2 = 1 and both inputs opaque, alpha is 0, yet red over an in2 without red comes to 1 and is
    // capped to 0.
    const double premultiplied[3] = {std::min(combine(c1.redF() * a1, c2.redF() * a2), alpha),
                                     std::min(combine(c1.greenF() * a1, c2.greenF() * a2), alpha),
                                     std::min(combine(c1.blueF() * a1, c2.blueF() * a2), alpha)};
    double channels[3] = {0, 0, 0};
    // Guards the division: at an alpha of about zero the channels stay 0.
    if (alpha > 1e-6) {
        for (int channel = 0; channel < 3; ++channel) {
            channels[channel] = unit(premultiplied[channel] / alpha);
        }
    }
    if (alpha <= 1e-6 || alpha >= 0.999999) {
        return QColor::fromRgbF(float(channels[0]), float(channels[1]), float(channels[2]), float(alpha));
    }
    // A part-transparent result is drawn as the opaque colour it would show over white.
    for (double &channel : channels) {
        // Half-strength red, alpha 0.5 with channels 1, 0, 0, becomes 1, 0.5, 0.5: an opaque pink.
        channel = unit(channel * alpha + (1 - alpha));
    }
    return QColor::fromRgbF(float(channels[0]), float(channels[1]), float(channels[2]), 1.0f);
}

SvgFilterPasses SvgFilters::resolveGeneralArithmeticComposite(const SvgFilterPasses &inPasses, bool in2None,
                                                              const QString &in2,
                                                              const std::function<SvgFilterPasses()> &resolveInput2,
                                                              double k1, double k2, double k3, double k4)
{
    // An absent in2 arrives as an empty string, so absent and none both count as having no second
    // input.
    const bool hasIn2 = !in2.isEmpty() && !in2None;
    if (isApproximately(k4, 0)) {
        if (hasIn2) {
            const SvgFilterPasses in2Passes = resolveInput2();
            return in2Passes.isEmpty() ? SvgFilterPasses() : combineArithmeticInputs(inPasses, in2Passes, k1, k2, k3);
        }
        // Without in2 the k1 and k3 terms drop out and k2*in is all that remains.
        return isApproximately(k2, 1) ? inPasses : svgCompositingScaled(inPasses, k2);
    }
    // The constant k4 itself is not drawn: no pass adds a flat term.
    SvgFilterPasses biased;
    for (const std::shared_ptr<const SvgFilterPaintPass> &pass : inPasses) {
        biased.append(applyArithmeticBias(pass, k2));
    }
    if (!hasIn2) {
        return biased;
    }
    const SvgFilterPasses in2Passes = resolveInput2();
    return in2Passes.isEmpty() ? biased : combineArithmeticInputs(biased, in2Passes, k1, k2, k3);
}

SvgFilterPasses SvgFilters::combineArithmeticInputs(const SvgFilterPasses &inPasses, const SvgFilterPasses &in2Passes,
                                                    double k1, double k2, double k3)
{
    const auto near = [](double value, double target) { return isApproximately(value, target); };
    SvgBlendMode mode = SvgBlendMode::sourceOver;
    // Matches the coefficients to a blend mode: k1 = 1 alone is the product in*in2.
    if (near(k1, 1) && near(k2, 0) && near(k3, 0)) {
        mode = SvgBlendMode::multiply;
    } else if (near(k1, 0) && near(k2, 1) && near(k3, 1)) {
        mode = SvgBlendMode::plus;
    } else if (near(k1, -1) && near(k2, 1) && near(k3, 1)) {
        // in + in2 - in*in2 is the screen formula: 0.5 and 0.5 give 0.75.
        mode = SvgBlendMode::screen;
    } else if (near(k1, 0) && near(k2, -1) && near(k3, 1)) {
        // in2 minus in: the input's shape is cut out of in2. That takes both lists in one pass, so
        // it cannot be expressed by concatenating them.
        auto shadow = std::make_shared<SvgInnerShadowPaintPass>();
        shadow->basePasses = in2Passes;
        shadow->cutoutPasses = inPasses;
        return {shadow};
    }
    // A coefficient of 0 is left unscaled on purpose. Multiply has k2 = k3 = 0, and scaling by
    // those would blank both inputs before they are multiplied.
    const bool scaleIn = !near(k2, 1) && !near(k2, 0);
    const bool scaleIn2 = !near(k3, 1) && !near(k3, 0);
    // The size of k2 is used, since scalePassByFactor turns a negative factor into full
    // transparency.
    const SvgFilterPasses in = scaleIn ? svgCompositingScaled(inPasses, std::abs(k2)) : inPasses;
    const SvgFilterPasses in2 = scaleIn2 ? svgCompositingScaled(in2Passes, k3) : in2Passes;
    return in2 + svgCompositingWithBlend(in, mode);
}

std::shared_ptr<const SvgFilterPaintPass> SvgFilters::scalePassByFactor(const std::shared_ptr<const SvgFilterPaintPass> &pass,
                                                                        double factor)
{
    // The range is 0 to 2, and a NaN becomes 0. Near 1 the very same pass is returned, uncopied.
    const double clamped = factor > 0 ? std::min(factor, 2.0) : 0.0;
    if (isApproximately(clamped, 1)) {
        return pass;
    }
    if (isApproximately(clamped, 0)) {
        // Replaces each drawn pixel with transparent, so the pass remains in the list but shows
        // nothing.
        return pass->copyWith({.colorFilter = std::make_shared<const SvgBlendColorFilter>(
                                   QColor(0, 0, 0, 0), SvgBlendColorFilter::Mode::source)});
    }
    // Four rows of five values, the fifth being the added constant, which stays 0. A factor of 0.5
    // lands on indices 0, 6, 12 and 18, so alpha is scaled along with the colours.
    SvgColorFilter::Matrix matrix{};
    for (size_t channel = 0; channel < 4; ++channel) {
        matrix[channel * 5 + channel] = clamped;
    }
    return pass->copyWith({.colorFilter = std::make_shared<const SvgColorFilter>(matrix)});
}

std::shared_ptr<const SvgFilterPaintPass> SvgFilters::applyArithmeticBias(const std::shared_ptr<const SvgFilterPaintPass> &pass,
                                                                          double k2)
{
    // At k2 = 1 there is nothing to scale, and the pass is made to add to what is beneath it
    // instead.
    return isApproximately(k2, 1) ? pass->copyWith({.blendMode = SvgBlendMode::plus}) : scalePassByFactor(pass, k2);
}
