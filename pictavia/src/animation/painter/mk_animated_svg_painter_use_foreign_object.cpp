#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_dom.h"

bool AnimatedSvgPainter::shouldRenderForeignObject(const SvgNode &node)
{
    if (node.tag() != u"foreignObject") {
        return true;
    }
    return mkTrim(getString(node, QStringLiteral("requiredExtensions")).value_or(QString())).isEmpty();
}

void AnimatedSvgPainter::applyForeignObjectViewport(MkSvgCanvas & /*canvas*/, SvgNode & /*node*/)
{
    // Viewports are applied once the nested-viewport painter joins.
}

void AnimatedSvgPainter::applyNestedSvgViewportInForeignObject(MkSvgCanvas & /*canvas*/,
                                                               SvgNode & /*node*/,
                                                               SvgNode * /*foreignObjectParent*/)
{
}

void AnimatedSvgPainter::applyNestedSvgViewport(MkSvgCanvas & /*canvas*/, SvgNode & /*node*/,
                                                SvgNode * /*foreignObjectParent*/)
{
}
