/*
 * Answers the questions that come up while looking for the element under a pointer: which tags can
 * be hit, what link an anchor carries, where a widget position lies in the document, and which
 * parts of a shape react. For the last, resolvePointerEventsMode turns inherited markup into one
 * lower-case keyword, and the three permission methods compare that keyword exactly, so they need
 * its result and not raw attribute text. Points are mapped through inverted matrices, and a matrix
 * without an inverse gives no point or no hit.
 */
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include <QSet>

#include <array>

// Plain comparisons: every element of every pointer move asks, and hashing the tag costs more.
bool AnimatedSvgPictureState::isDefinitionOnlyTag(const QString &tag)
{
    return tag == QLatin1String("defs") || tag == QLatin1String("symbol") || tag == QLatin1String("linearGradient") || tag == QLatin1String("radialGradient")
           || tag == QLatin1String("stop") || tag == QLatin1String("clipPath") || tag == QLatin1String("mask") || tag == QLatin1String("pattern")
           || tag == QLatin1String("filter") || tag == QLatin1String("marker");
}

// Containers such as g, svg, use and a answer false; they have no area of their own in this list.
bool AnimatedSvgPictureState::isHitTestableTag(const QString &tag)
{
    return tag == QLatin1String("rect") || tag == QLatin1String("circle") || tag == QLatin1String("ellipse") || tag == QLatin1String("path")
           || tag == QLatin1String("polygon") || tag == QLatin1String("polyline") || tag == QLatin1String("line") || tag == QLatin1String("image")
           || tag == QLatin1String("foreignObject") || tag == QLatin1String("text") || tag == QLatin1String("tspan") || tag == QLatin1String("textPath");
}

std::optional<SvgLinkInfo> AnimatedSvgPictureState::extractAnchorInfo(const SvgNode &node)
{
    if (node.tag() != QLatin1String("a")) {
        return std::nullopt;
    }
    QVariant href = node.getAttributeValue(QStringLiteral("href"));
    // xlink:href is read only when href has no valid value. An href that is present but blank ends
    // below with no link.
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

// Without a document the identity is returned, so positions pass through unchanged.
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
    // A view box transform that flattens an axis, such as a scale of 0, cannot be undone, so no
    // document point exists.
    if (!invertible) {
        return std::nullopt;
    }
    return inverse.map(position);
}

// Brings the point into the rectangle's own space, because a rotated or skewed rectangle has no
// upright edges to compare with. Left and top count as inside, right and bottom do not.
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

// The nearest element with a usable value decides, and on one element the style goes before the
// attribute. Blank text and inherit send the search on to the parent; with an inherit in the
// style, the attribute beside it is not read.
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
        if (text.isEmpty() || text == QLatin1String("inherit")) {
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
    // An unknown keyword, auto among them, falls back to the default below, even if an ancestor
    // has a valid one, because the search stopped at the nearest value.
    if (raw && modes.contains(*raw)) {
        return *raw;
    }
    return QStringLiteral("visiblepainted");
}

// Being hidden matters only for the modes whose names start with visible. fill, all and
// bounding-box accept without asking whether a fill is painted.
bool AnimatedSvgPictureState::pointerEventsAllowsFill(SvgNode &node, const QString &mode, bool hidden)
{
    if (mode == QLatin1String("visiblepainted") || mode == QLatin1String("visiblefill")) {
        return !hidden && isFillEnabled(node);
    }
    if (mode == QLatin1String("visible")) {
        return !hidden;
    }
    if (mode == QLatin1String("fill") || mode == QLatin1String("all") || mode == QLatin1String("bounding-box")) {
        return true;
    }
    if (mode == QLatin1String("visiblestroke") || mode == QLatin1String("stroke") || mode == QLatin1String("none")) {
        return false;
    }
    // Reached by painted, which needs an enabled fill but ignores hidden.
    return isFillEnabled(node);
}

// Mirrors pointerEventsAllowsFill with the roles of fill and stroke exchanged; painted again falls
// through to the last line.
bool AnimatedSvgPictureState::pointerEventsAllowsStroke(SvgNode &node, const QString &mode, bool hidden)
{
    if (mode == QLatin1String("visiblepainted") || mode == QLatin1String("visiblestroke")) {
        return !hidden && hasStroke(node);
    }
    if (mode == QLatin1String("visible")) {
        return !hidden;
    }
    if (mode == QLatin1String("stroke") || mode == QLatin1String("all") || mode == QLatin1String("bounding-box")) {
        return true;
    }
    if (mode == QLatin1String("visiblefill") || mode == QLatin1String("fill") || mode == QLatin1String("none")) {
        return false;
    }
    return hasStroke(node);
}

// Does not ask about paint, so under visiblepainted a visible text without fill or stroke can
// still be hit through its box. painted, fill, all and bounding-box reach the final true, hidden
// or not.
bool AnimatedSvgPictureState::pointerEventsAllowsBoundingBox(const QString &mode, bool hidden)
{
    if (mode == QLatin1String("visiblepainted") || mode == QLatin1String("visiblefill") || mode == QLatin1String("visible")) {
        return !hidden;
    }
    if (mode == QLatin1String("visiblestroke") || mode == QLatin1String("stroke") || mode == QLatin1String("none")) {
        return false;
    }
    return true;
}
