#pragma once

#include "pictavia/src/animation/css/mk_css_selectors.h"
#include "pictavia/src/animation/painter/clip_mask/mk_animated_svg_painter_clip_mask_composition.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter_use_context.h"

#include <QList>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class CssCascadeResolver;

// The outcome of loading a static SVG view's source: the SVG text, or what went wrong.
class SvgResolution
{
public:
    static SvgResolution fromText(QString svgText) { return SvgResolution(std::move(svgText)); }
    static SvgResolution fromError(std::exception_ptr loadError)
    {
        return SvgResolution(std::move(loadError));
    }

    const std::optional<QString> &svgText() const { return m_svgText; }
    const std::exception_ptr &loadError() const { return m_loadError; }
    bool hasError() const { return bool(m_loadError); }

private:
    explicit SvgResolution(QString svgText) : m_svgText(std::move(svgText)) {}
    explicit SvgResolution(std::exception_ptr loadError) : m_loadError(std::move(loadError)) {}

    std::optional<QString> m_svgText;
    std::exception_ptr m_loadError;
};

// What one paint publishes for the whole walk; the value readers consult it. One per process,
// used on the interface thread only: painting is not re-entrant. The custom-property lookup, the
// sixth variable, is the slot that var() substitution reads (activeCustomPropertyLookup).
struct AnimatedSvgPaintState
{
    const QList<CssSelectorRule> *activeStyleRules = nullptr;
    std::shared_ptr<CssCascadeResolver> activeCascadeResolver;
    std::shared_ptr<UseInheritanceContext> activeUseContext;
    std::optional<QSet<QString>> activeMaskIds;
    std::optional<MaskNestingContext> activeMaskNestingContext;

    static AnimatedSvgPaintState &current();
    // Whether all six variables are absent, as outside any paint.
    static bool isClear();
    // Sets all six to absent.
    static void clear();
};

// For its lifetime (one paint) the values that ancestors hand down to their descendants are
// remembered by ancestor and property, outside use instances: the labels of a diagram ask the
// same ancestors the same questions. A paint inside a paint starts the memory afresh.
class AnimatedSvgInheritedValueMemoScope
{
public:
    AnimatedSvgInheritedValueMemoScope();
    ~AnimatedSvgInheritedValueMemoScope();
    AnimatedSvgInheritedValueMemoScope(const AnimatedSvgInheritedValueMemoScope &) = delete;
    AnimatedSvgInheritedValueMemoScope &operator=(const AnimatedSvgInheritedValueMemoScope &) = delete;
};

// Publishes a use context (and the custom-property lookup over it) for its lifetime, then puts
// the two earlier values back; with no context it only guards the two.
class AnimatedSvgUseContextScope
{
public:
    explicit AnimatedSvgUseContextScope(const std::shared_ptr<UseInheritanceContext> &context);
    ~AnimatedSvgUseContextScope();
    AnimatedSvgUseContextScope(const AnimatedSvgUseContextScope &) = delete;
    AnimatedSvgUseContextScope &operator=(const AnimatedSvgUseContextScope &) = delete;

private:
    std::shared_ptr<UseInheritanceContext> m_previousContext;
    std::function<std::optional<QString>(const QString &)> m_previousLookup;
};
