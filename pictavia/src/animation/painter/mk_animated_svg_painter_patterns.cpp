#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

std::optional<QBrush> AnimatedSvgPainter::createPatternShader(const QString & /*id*/, const QRectF & /*bounds*/)
{
    // Pattern tiles join with the pattern painter; until then a pattern paint falls back.
    return std::nullopt;
}
