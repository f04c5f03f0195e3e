#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include <QSet>

#include <array>

bool AnimatedSvgPictureState::isDefinitionOnlyTag(const QString &tag)
{
    static const QSet<QString> tags = {
        QStringLiteral("defs"),           QStringLiteral("symbol"),  QStringLiteral("linearGradient"),
        QStringLiteral("radialGradient"), QStringLiteral("stop"),    QStringLiteral("clipPath"),
        QStringLiteral("mask"),           QStringLiteral("pattern"), QStringLiteral("filter"),
        QStringLiteral("marker"),
    };
    return tags.contains(tag);
}

bool AnimatedSvgPictureState::isHitTestableTag(const QString &tag)
{
    static const QSet<QString> tags = {
        QStringLiteral("rect"),     QStringLiteral("circle"),   QStringLiteral("ellipse"),
        QStringLiteral("path"),     QStringLiteral("polygon"),  QStringLiteral("polyline"),
        QStringLiteral("line"),     QStringLiteral("image"),    QStringLiteral("foreignObject"),
        QStringLiteral("text"),     QStringLiteral("tspan"),    QStringLiteral("textPath"),
    };
    return tags.contains(tag);
}

std::optional<SvgLinkInfo> AnimatedSvgPictureState::extractAnchorInfo(const SvgNode &node)
{
    if (node.tag() != u"a") {
        return std::nullopt;
    }
    QVariant href = node.getAttributeValue(QStringLiteral("href"));
    if (!href.isValid()) {
        href = node.getAttributeValue(QStringLiteral("xlink:href"));
    }
    const QString text = href.isValid() ? mkTrim(valueText(href)) : QString();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QVariant target = node.getAttributeValue(QStringLiteral("target"));
    return SvgLinkInfo{text, target.isValid() ? std::optional<QString>(valueText(target)) : std::nullopt};
}

QTransform AnimatedSvgPictureState::computeViewBoxTransform(QSizeF boxSize) const
{
    if (!m_document) {
        return QTransform();
    }
    const std::array<double, 6> m =
        AnimatedSvgPainter::computeViewBoxTransform(*m_document, boxSize).extract2DMatrix();
    return QTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
}

std::optional<QPointF> AnimatedSvgPictureState::localToDocumentPoint(QPointF position,
                                                                     QSizeF boxSize) const
{
    bool invertible = false;
    const QTransform inverse = computeViewBoxTransform(boxSize).inverted(&invertible);
    if (!invertible) {
        return std::nullopt;
    }
    return inverse.map(position);
}

bool AnimatedSvgPictureState::isPointInsideTransformedRect(QPointF point, const QRectF &rect,
                                                           const QTransform &matrix)
{
    bool invertible = false;
    const QTransform inverse = matrix.inverted(&invertible);
    if (!invertible) {
        return false;
    }
    const QPointF local = inverse.map(point);
    return local.x() >= rect.left() && local.x() < rect.right() && local.y() >= rect.top()
           && local.y() < rect.bottom();
}

std::optional<QString> AnimatedSvgPictureState::resolveInheritedPointerEvents(SvgNode &node)
{
    for (SvgNode *current = &node; current; current = current->parent()) {
        std::optional<QString> value = extractStyleValue(*current, QStringLiteral("pointer-events"));
        if (!value) {
            const QVariant attribute = current->getAttributeValue(QStringLiteral("pointer-events"));
            if (attribute.isValid()) {
                value = valueText(attribute);
            }
        }
        if (!value) {
            continue;
        }
        const QString text = mkTrim(*value).toLower();
        if (text.isEmpty() || text == u"inherit") {
            continue;
        }
        return text;
    }
    return std::nullopt;
}

QString AnimatedSvgPictureState::resolvePointerEventsMode(SvgNode &node)
{
    static const QSet<QString> modes = {
        QStringLiteral("none"),    QStringLiteral("visiblepainted"), QStringLiteral("visiblefill"),
        QStringLiteral("visiblestroke"), QStringLiteral("visible"),  QStringLiteral("painted"),
        QStringLiteral("fill"),    QStringLiteral("stroke"),         QStringLiteral("all"),
        QStringLiteral("bounding-box"),
    };
    const std::optional<QString> raw = resolveInheritedPointerEvents(node);
    if (raw && modes.contains(*raw)) {
        return *raw;
    }
    return QStringLiteral("visiblepainted");
}

bool AnimatedSvgPictureState::pointerEventsAllowsFill(SvgNode &node, const QString &mode, bool hidden)
{
    if (mode == u"visiblepainted" || mode == u"visiblefill") {
        return !hidden && isFillEnabled(node);
    }
    if (mode == u"visible") {
        return !hidden;
    }
    if (mode == u"fill" || mode == u"all" || mode == u"bounding-box") {
        return true;
    }
    if (mode == u"visiblestroke" || mode == u"stroke" || mode == u"none") {
        return false;
    }
    return isFillEnabled(node);
}

bool AnimatedSvgPictureState::pointerEventsAllowsStroke(SvgNode &node, const QString &mode, bool hidden)
{
    if (mode == u"visiblepainted" || mode == u"visiblestroke") {
        return !hidden && hasStroke(node);
    }
    if (mode == u"visible") {
        return !hidden;
    }
    if (mode == u"stroke" || mode == u"all" || mode == u"bounding-box") {
        return true;
    }
    if (mode == u"visiblefill" || mode == u"fill" || mode == u"none") {
        return false;
    }
    return hasStroke(node);
}

bool AnimatedSvgPictureState::pointerEventsAllowsBoundingBox(const QString &mode, bool hidden)
{
    if (mode == u"visiblepainted" || mode == u"visiblefill" || mode == u"visible") {
        return !hidden;
    }
    if (mode == u"visiblestroke" || mode == u"stroke" || mode == u"none") {
        return false;
    }
    return true;
}
