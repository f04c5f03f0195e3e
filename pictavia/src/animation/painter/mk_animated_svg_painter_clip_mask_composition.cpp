#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

bool AnimatedSvgPainter::applyAdvancedMaskWrapper(
    MkSvgCanvas & /*canvas*/, const std::shared_ptr<SvgNode> & /*node*/,
    const UseStack & /*useStack*/, SvgNode * /*foreignObjectParent*/, bool /*hidden*/,
    const std::shared_ptr<UseInheritanceContext> & /*useContext*/)
{
    // Without mask composition every element is painted by the walk itself.
    return false;
}
