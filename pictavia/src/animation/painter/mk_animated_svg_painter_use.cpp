#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/mk_svg_dom.h"

#include <QSet>

bool AnimatedSvgPainter::shouldPaintChildren(const SvgNode &node)
{
    // Their children are drawn by the painters of their own kinds, or not at all.
    static const QSet<QString> ownChildren = {
        QStringLiteral("defs"),     QStringLiteral("symbol"),         QStringLiteral("linearGradient"),
        QStringLiteral("radialGradient"), QStringLiteral("stop"),     QStringLiteral("clipPath"),
        QStringLiteral("mask"),     QStringLiteral("pattern"),        QStringLiteral("filter"),
        QStringLiteral("marker"),   QStringLiteral("use"),            QStringLiteral("text"),
        QStringLiteral("tspan"),    QStringLiteral("textPath"),       QStringLiteral("image"),
        QStringLiteral("switch"),
    };
    const QString &tag = node.tag();
    if (ownChildren.contains(tag)) {
        return false;
    }
    if (tag == u"foreignObject") {
        return shouldRenderForeignObject(node)
               && getNumber(node, QStringLiteral("width")).value_or(0) > 0
               && getNumber(node, QStringLiteral("height")).value_or(0) > 0;
    }
    return true;
}

void AnimatedSvgPainter::paintUse(MkSvgCanvas & /*canvas*/, const std::shared_ptr<SvgNode> & /*node*/,
                                  const std::shared_ptr<UseInheritanceContext> & /*useContext*/,
                                  const UseStack & /*useStack*/)
{
    // Use elements are drawn once the use painter joins.
}

void AnimatedSvgPainter::paintSwitch(MkSvgCanvas & /*canvas*/,
                                     const std::shared_ptr<SvgNode> & /*node*/,
                                     const UseStack & /*useStack*/)
{
    // The chosen child of a switch is drawn once the use painter joins.
}
