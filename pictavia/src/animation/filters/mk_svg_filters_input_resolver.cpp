/*
 * Turns the name in a primitive's in or in2 into the passes it stands for. The lookup goes from
 * the exact built-in names to the named results of earlier primitives and then to the built-in
 * names in any case. An empty list means the input draws nothing, and callers act on that.
 * FillPaint and StrokePaint read members that the pipeline sets for the current resolve, so the
 * same name can give different passes for different elements.
 */
#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"
#include "pictavia/src/animation/filters/mk_svg_filters.h"

#include "foundation/mk_text.h"

SvgFilterPasses SvgFilters::resolveInputPasses(const SvgFilterPipelineContext &context,
                                               const SvgFilterPasses &previousOutput,
                                               const std::optional<QString> &inputName,
                                               const SvgFilterPasses &sourceAlphaPasses,
                                               bool fallbackToPreviousOnUnknown) const
{
    const QString name = inputName ? mkTrim(*inputName) : QString();
    const auto previous = [&] {
        // If the primitive before produced nothing, the next one starts again from the plain
        // element.
        return previousOutput.isEmpty() ? SvgFilterPaintPass::plainList() : previousOutput;
    };
    if (name.isEmpty()) {
        return previous();
    }
    // Must come before the named results: a result called "none" can therefore never be read.
    if (isExplicitNoneInput(name)) {
        return {};
    }
    if (std::optional<SvgFilterPasses> builtIn = resolveBuiltInInputPasses(name, sourceAlphaPasses)) {
        return *builtIn;
    }
    // Built-in names come first, so a result named "SourceGraphic" cannot hide the input; a
    // result named in another case ("sourcegraphic") does win over the case-insensitive match.
    const auto named = context.namedResults.constFind(name);
    // A result stored with no passes counts as not found, so the search goes on and may end in the
    // fallback below.
    if (named != context.namedResults.constEnd() && !named->isEmpty()) {
        return *named;
    }
    if (std::optional<SvgFilterPasses> builtIn =
            resolveBuiltInInputPasses(name.toLower(), sourceAlphaPasses, true)) {
        return *builtIn;
    }
    // An unknown name gives nothing unless the caller asked for the previous output.
    return fallbackToPreviousOnUnknown ? previous() : SvgFilterPasses();
}

// nullopt means "not a built-in name" and lets the search continue, while an empty list is an
// answer and ends it. With isNormalizedLowerCase the caller must have lowered the name already;
// just the built-in side is lowered here.
std::optional<SvgFilterPasses> SvgFilters::resolveBuiltInInputPasses(const QString &name,
                                                                     const SvgFilterPasses &sourceAlphaPasses,
                                                                     bool isNormalizedLowerCase) const
{
    const auto is = [&](const char *builtIn) {
        const QString builtInName = QString::fromLatin1(builtIn);
        return name == (isNormalizedLowerCase ? builtInName.toLower() : builtInName);
    };
    if (is("SourceGraphic")) {
        return SvgFilterPaintPass::plainList();
    }
    // The background has no silhouette of its own, so BackgroundAlpha shares the element's.
    if (is("SourceAlpha") || is("BackgroundAlpha")) {
        return sourceAlphaPasses;
    }
    if (is("BackgroundImage")) {
        return resolveBackgroundImageInput();
    }
    if (is("FillPaint")) {
        // Passes from the source context win, even an empty list. Without a context the element is
        // drawn with its fill alone; StrokePaint works the same way.
        return m_currentFillPaintPasses ? *m_currentFillPaintPasses : createFillPaintInput();
    }
    if (is("StrokePaint")) {
        return m_currentStrokePaintPasses ? *m_currentStrokePaintPasses : createStrokePaintInput();
    }
    return std::nullopt;
}

SvgFilterPasses SvgFilters::sourceAlphaPasses()
{
    // Black, as SVG defines SourceAlpha: a white silhouette would turn the usual drop shadow
    // (SourceAlpha, blur, offset, merge) into an invisible white glow.
    auto pass = std::make_shared<SvgFilterPaintPass>();
    pass->colorFilter = std::make_shared<const SvgBlendColorFilter>(QColor(Qt::black));
    return {pass};
}

SvgFilterPasses SvgFilters::resolveBackgroundImageInput()
{
    // The background is not captured: BackgroundImage draws as SourceGraphic at any depth.
    return SvgFilterPaintPass::plainList();
}

SvgFilterPasses SvgFilters::createFillPaintInput()
{
    return maskPaintSourcePasses(true, false);
}

SvgFilterPasses SvgFilters::createStrokePaintInput()
{
    return maskPaintSourcePasses(false, true);
}

// Keeps the element's geometry and switches its parts on or off, so a paint input covers just the
// area that the fill or the stroke covers.
SvgFilterPasses SvgFilters::maskPaintSourcePasses(bool paintFill, bool paintStroke)
{
    SvgFilterPasses passes;
    for (const std::shared_ptr<const SvgFilterPaintPass> &pass : SvgFilterPaintPass::plainList()) {
        passes.append(pass->copyWith({.paintFill = paintFill, .paintStroke = paintStroke}));
    }
    return passes;
}

// Expects a trimmed name, unlike isNoneInputReference, which trims for itself.
bool SvgFilters::isExplicitNoneInput(const QString &name)
{
    return name.toLower() == QLatin1String("none");
}
