#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

// Drawn once the painter of this kind joins.

void AnimatedSvgPainter::paintImage(MkSvgCanvas & /*canvas*/, SvgNode & /*node*/,
                                   std::optional<SvgBlendMode> /*blendMode*/,
                                   const SvgColorFilter * /*colorFilter*/,
                                   const SvgImageFilter * /*imageFilter*/)
{
}
