#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

std::optional<QBrush> AnimatedSvgPainter::resolvePaintServerShader(const QVariant & /*value*/,
                                                                  const QRectF & /*bounds*/)
{
    // Gradients and patterns join with their painters; until then every paint is a colour.
    return std::nullopt;
}
