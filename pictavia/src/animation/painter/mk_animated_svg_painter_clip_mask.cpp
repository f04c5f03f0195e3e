#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

void AnimatedSvgPainter::applyClipPath(MkSvgCanvas & /*canvas*/, SvgNode & /*node*/,
                                       const UseStack & /*useStack*/)
{
    // Clip paths are applied once the clip painter joins.
}
