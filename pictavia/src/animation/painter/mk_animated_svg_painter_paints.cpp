#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/animation/mk_svg_dom.h"

QVariant AnimatedSvgPainter::getStyleOrAttributeValue(SvgNode &node, const QString &name)
{
    if (std::optional<QString> style = AnimatedSvgPictureState::extractStyleValue(node, name.toLower())) {
        return *style;
    }
    return node.getAttributeValue(name);
}
