#include "pictavia/src/animation/painter/mk_animated_svg_painter_cache.h"

void RenderCache::prepareFrame(std::optional<double> /*currentTime*/, bool /*hasAnimations*/)
{
    // Nothing is cached yet, so a frame has nothing to drop.
}
