#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

bool AnimatedSvgPainter::paintGroupWithOpacity(
    MkSvgCanvas & /*canvas*/, const std::shared_ptr<SvgNode> & /*node*/,
    const UseStack & /*useStack*/, const SvgFilterPasses & /*passes*/,
    SvgNode * /*childForeignObjectParent*/,
    const std::shared_ptr<UseInheritanceContext> & /*useContext*/)
{
    // Without group layers the walk paints the children itself.
    return false;
}

std::optional<SvgBlendMode> AnimatedSvgPainter::resolveMixBlendMode(SvgNode & /*node*/)
{
    // Blend modes join with the group layers; until then everything is drawn source-over.
    return std::nullopt;
}
