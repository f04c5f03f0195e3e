#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <cmath>

void AnimatedSvgPainter::applyNestedMaskWithIntersection(MkSvgCanvas &canvas, SvgNode &masked,
                                                         const QRectF &region, SvgNode &mask, SvgMaskType type,
                                                         const MaskNestingContext &outer,
                                                         const MaskContentCallback &content,
                                                         const UseStack &useStack)
{
    // Both regions are in device pixels: a nested mask works only where the enclosing one does.
    const std::optional<QRectF> overlap = outer.computeIntersection(region);
    if (!overlap || std::abs(overlap->width()) < 1e-6 || std::abs(overlap->height()) < 1e-6) {
        return;
    }
    bool invertible = false;
    const QTransform toUser = canvas.currentTransform().inverted(&invertible);
    if (!invertible) {
        return;
    }
    // The outer context stays installed while the mask content is drawn.
    composeMaskLayers(canvas, toUser.mapRect(*overlap), type, content,
                      [&] { paintMaskContentWithFilters(canvas, mask, masked, useStack); });
}
