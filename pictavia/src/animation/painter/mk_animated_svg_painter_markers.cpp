#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

void AnimatedSvgPainter::paintMarkers(MkSvgCanvas & /*canvas*/, SvgNode & /*node*/,
                                      const QPainterPath & /*path*/)
{
    // Markers are drawn once the marker painter joins.
}
