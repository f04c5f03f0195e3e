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
    const QRectF bounds = toUser.mapRect(*overlap);
    if (!canvas.saveLayer(bounds, MkSvgPaint())) {
        return;
    }
    content();
    const MkSvgPaint maskPaint = type == SvgMaskType::luminance ? createLuminanceMaskPaint() : createAlphaMaskPaint();
    if (canvas.saveLayer(bounds, maskPaint)) {
        paintMaskContentWithFilters(canvas, mask, masked, useStack);
        canvas.restore();
    }
    canvas.restore();
}
