/*
 * Holds what a paint publishes to the style readers, and the scope that swaps the use context for
 * part of a walk. The state object and the custom-property lookup are stored apart, so checking,
 * clearing and restoring each have to handle both.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter_types.h"

#include "pictavia/src/animation/css/mk_css_cascade.h"
#include "pictavia/src/animation/css/mk_css_variables_calc.h"

AnimatedSvgPaintState &AnimatedSvgPaintState::current()
{
    static AnimatedSvgPaintState state;
    return state;
}

bool AnimatedSvgPaintState::isClear()
{
    const AnimatedSvgPaintState &state = current();
    return !state.activeStyleRules && !state.activeCascadeResolver && !state.activeUseContext
           && !state.activeMaskIds && !state.activeMaskNestingContext
           && !activeCustomPropertyLookup();
}

void AnimatedSvgPaintState::clear()
{
    current() = AnimatedSvgPaintState();
    activeCustomPropertyLookup() = nullptr;
}

AnimatedSvgUseContextScope::AnimatedSvgUseContextScope(
    const std::shared_ptr<UseInheritanceContext> &context)
    : m_previousContext(AnimatedSvgPaintState::current().activeUseContext),
      m_previousLookup(activeCustomPropertyLookup())
{
    if (context) {
        AnimatedSvgPaintState::current().activeUseContext = context;
        // The lookup holds its own reference to the context, which therefore lives as long as the
        // lookup is published.
        activeCustomPropertyLookup() = [context](const QString &name) {
            return context->getCustomProperty(name);
        };
    }
}

AnimatedSvgUseContextScope::~AnimatedSvgUseContextScope()
{
    // Scopes must end in the reverse order of their start, since each puts back what it found.
    AnimatedSvgPaintState::current().activeUseContext = std::move(m_previousContext);
    activeCustomPropertyLookup() = std::move(m_previousLookup);
}
