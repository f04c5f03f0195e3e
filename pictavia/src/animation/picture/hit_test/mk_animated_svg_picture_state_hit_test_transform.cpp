/*
 * Builds the matrices that carry an element's local coordinates outward during hit testing. The
 * apply methods change the caller's matrix in place and put their step on the local side, so
 * points pass through the newest step first and callers must go from outer to inner elements. The
 * transform attribute is turned into a matrix cached by its text, while the transform origin is
 * worked out per node and wrapped around that matrix afterwards. The viewBox methods share one
 * helper that fits a viewBox onto a layout rectangle.
 */
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_preserve_aspect_ratio.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/transform/mk_svg_transform.h"
#include "pictavia/src/animation/transform/mk_transform_3d.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>
#include <cmath>
#include <span>

namespace {

// Lets a transform leave out trailing arguments; the fallback is the value that the missing one
// stands for.
double hitTransformArgument(const QList<double> &values, qsizetype index, double fallback)
{
    return index < values.size() ? values.at(index) : fallback;
}

QTransform hitTransformFromAffine(const std::array<double, 6> &m)
{
    return QTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
}

// One item as the matrix that acts on points before the ones already applied.
std::optional<QTransform> hitTransformItemMatrix(const SvgTransform &item)
{
    const QList<double> &v = item.values();
    QTransform m;
    switch (item.type()) {
    case SvgTransformType::translate:
    case SvgTransformType::translate3d:
        m.translate(hitTransformArgument(v, 0, 0), hitTransformArgument(v, 1, 0));
        return m;
    case SvgTransformType::rotate: {
        const double angle = hitTransformArgument(v, 0, 0);
        // QTransform applies the last call to points first, so a point is moved by minus the
        // centre, turned, and moved back. For 90 degrees about (10, 10), the point (20, 10)
        // becomes (10, 0), then (0, 10), then (10, 20).
        if (v.size() >= 3) {
            m.translate(v.at(1), v.at(2));
            m.rotate(angle);
            m.translate(-v.at(1), -v.at(2));
        } else {
            m.rotate(angle);
        }
        return m;
    }
    case SvgTransformType::rotateZ:
        m.rotate(hitTransformArgument(v, 0, 0));
        return m;
    case SvgTransformType::scale: {
        const double sx = hitTransformArgument(v, 0, 1);
        // A missing second factor repeats the first, so scale(2) doubles both axes; scale3d below
        // leaves a missing y at 1 instead.
        m.scale(sx, hitTransformArgument(v, 1, sx));
        return m;
    }
    case SvgTransformType::scale3d:
        m.scale(hitTransformArgument(v, 0, 1), hitTransformArgument(v, 1, 1));
        return m;
    case SvgTransformType::skewX:
        // The tangent stands in the cell that adds a share of y to x: at 45 degrees the point (0,
        // 10) moves to (10, 10).
        return QTransform(1, 0, std::tan(hitTransformArgument(v, 0, 0) * kSvgPi / 180), 1, 0, 0);
    case SvgTransformType::skewY:
        return QTransform(1, std::tan(hitTransformArgument(v, 0, 0) * kSvgPi / 180), 0, 1, 0, 0);
    case SvgTransformType::matrix:
        // Too few values give no matrix, and applyNodeTransform then passes over this item but
        // still applies the others in the list.
        if (v.size() < 6) {
            return std::nullopt;
        }
        return QTransform(v.at(0), v.at(1), v.at(2), v.at(3), v.at(4), v.at(5));
    case SvgTransformType::rotateX:
        // Rotations out of the plane are built in 3D and reduced to their 2D part, since hit
        // testing works with flat matrices.
        return hitTransformFromAffine(
            Matrix4x4::rotationX(hitTransformArgument(v, 0, 0) * kSvgPi / 180).extract2DMatrix());
    case SvgTransformType::rotateY:
        return hitTransformFromAffine(
            Matrix4x4::rotationY(hitTransformArgument(v, 0, 0) * kSvgPi / 180).extract2DMatrix());
    case SvgTransformType::rotate3d:
        if (v.size() < 4) {
            return std::nullopt;
        }
        return hitTransformFromAffine(
            Matrix4x4::rotation3d(v.at(0), v.at(1), v.at(2), v.at(3) * kSvgPi / 180).extract2DMatrix());
    case SvgTransformType::matrix3d:
        if (v.size() < 16) {
            return std::nullopt;
        }
        return hitTransformFromAffine(
            Matrix4x4::fromMatrix3d(std::span<const double>(v.constData(), size_t(v.size()))).extract2DMatrix());
    // These kinds yield no matrix, so in a longer list they act like an identity step.
    case SvgTransformType::translateZ:
    case SvgTransformType::scaleZ:
    case SvgTransformType::perspective:
        break;
    }
    return std::nullopt;
}

// A transform-origin token against an axis of the bounds.
double hitTransformOriginToken(const QString &token, double size, double offset)
{
    static const QRegularExpression trailingLetters(QStringLiteral("[a-z]+$"));
    const QString text = mkTrim(token).toLower();
    // Keywords and percentages are relative to the bounds and include their offset: with an offset
    // of 20 and a size of 100, both center and 50% give 70.
    if (text == QLatin1String("left") || text == QLatin1String("top")) {
        return offset;
    }
    if (text == QLatin1String("right") || text == QLatin1String("bottom")) {
        return offset + size;
    }
    if (text == QLatin1String("center")) {
        return offset + size / 2;
    }
    if (text.endsWith(u'%')) {
        if (const std::optional<double> number = svgReadDecimal(QStringView(text).chopped(1))) {
            return offset + size * *number / 100;
        }
        return 0;
    }
    QString number = text;
    // Only the number of a length is kept, so 12px reads as 12, and no bounds offset is added.
    // Text that is no number ends as 0.
    number.remove(trailingLetters);
    return svgReadDecimal(number).value_or(0);
}

} // namespace

// Looks at the style first and at the attribute only if the style has no value. A null point
// stands for no origin, which lets applyNodeTransform skip the extra translations.
QPointF AnimatedSvgPictureState::resolveTransformOrigin(SvgNode &node)
{
    std::optional<QString> text = extractStyleValue(node, QStringLiteral("transform-origin"));
    if (!text) {
        const QVariant attribute = node.getAttributeValue(QStringLiteral("transform-origin"));
        if (attribute.isValid()) {
            text = valueText(attribute);
        }
    }
    if (!text || mkTrim(*text).isEmpty() || *text == QLatin1String("0 0")) {
        return QPointF();
    }
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    const QStringList tokens = mkTrim(*text).split(whitespace, Qt::SkipEmptyParts);
    // Without bounds an empty rectangle steps in, so keywords and percentages come out as 0 while
    // plain lengths still work.
    const QRectF bounds = computeNodeLocalBounds(node).value_or(QRectF());
    const double x = hitTransformOriginToken(tokens.value(0), bounds.width(), bounds.left());
    // A single token sets x only and leaves y at the middle: a top of 20 and a height of 40 give
    // 40.
    const double y = tokens.size() > 1
                         ? hitTransformOriginToken(tokens.at(1), bounds.height(), bounds.top())
                         : bounds.top() + bounds.height() / 2;
    return QPointF(x, y);
}

void AnimatedSvgPictureState::applyNodeTransform(QTransform &matrix, SvgNode &node)
{
    const QVariant value = node.getAttributeValue(QStringLiteral("transform"));
    if (!value.isValid()) {
        return;
    }
    const QString text = valueText(value);
    if (mkTrim(text).isEmpty()) {
        return;
    }
    const QPointF origin = resolveTransformOrigin(node);
    // The cache holds the matrix without the origin, because nodes with the same transform text
    // can have different bounds.
    auto cached = m_hitTestTransformCache.constFind(text);
    if (cached == m_hitTestTransformCache.cend()) {
        QTransform items;
        for (const SvgTransform &item : SvgTransform::parse(text)) {
            if (const std::optional<QTransform> itemMatrix = hitTransformItemMatrix(item)) {
                // The left factor of a QTransform product acts first, so later items reach the
                // point before earlier ones, as SVG lists require. With translate(10 0) scale(2),
                // x = 1 is scaled to 2 and then moved to 12.
                items = *itemMatrix * items;
            }
        }
        cached = m_hitTestTransformCache.insert(text, items);
    }
    QTransform local = *cached;
    if (!origin.isNull()) {
        // Read from left to right: bring the origin to zero, transform, put it back. This works on
        // a copy, so the cached matrix stays free of the origin.
        local = QTransform::fromTranslate(-origin.x(), -origin.y()) * local
                * QTransform::fromTranslate(origin.x(), origin.y());
    }
    matrix = local * matrix;
}

// Moves the children of a foreignObject to its x and y. Other tags, and a width or height that is
// missing or not positive, leave the matrix alone.
void AnimatedSvgPictureState::applyForeignObjectChildTransform(QTransform &matrix, const SvgNode &node)
{
    if (node.tag() != QLatin1String("foreignObject")) {
        return;
    }
    if (getNumber(node, QStringLiteral("width")).value_or(0) > 0
        && getNumber(node, QStringLiteral("height")).value_or(0) > 0) {
        matrix.translate(getNumber(node, QStringLiteral("x")).value_or(0),
                         getNumber(node, QStringLiteral("y")).value_or(0));
    }
}

namespace {

// Moves and scales a viewBox onto the layout rectangle.
void hitApplyViewBoxLayout(QTransform &matrix, const QRectF &viewBox, const SvgViewportLayout &layout)
{
    // Callers have to check that the viewBox sides are positive, as both are divisors here.
    const double sx = layout.rect.width() / viewBox.width();
    const double sy = layout.rect.height() / viewBox.height();
    // The scale is called last and so acts first. A viewBox starting at 10 with width 50 on a
    // rectangle from 0 to 100 has a factor of 2, and x = 10 goes to 20 - 20 = 0.
    matrix.translate(layout.rect.left() - viewBox.left() * sx, layout.rect.top() - viewBox.top() * sy);
    matrix.scale(sx, sy);
}

std::optional<QString> hitRawText(const SvgNode &node, const QString &name)
{
    return node.getRawAttributeValue(name);
}

} // namespace

// Places an svg element inside a foreignObject: first its own x and y, then its viewBox if it has
// a usable one. A width or height missing on the svg is taken from the foreignObject.
void AnimatedSvgPictureState::applyNestedSvgTransformInForeignObject(QTransform &matrix,
                                                                     const SvgNode &svg,
                                                                     const SvgNode &foreignObject)
{
    double width = getNumber(foreignObject, QStringLiteral("width")).value_or(0);
    double height = getNumber(foreignObject, QStringLiteral("height")).value_or(0);
    // Written as a negated comparison so that NaN is turned away as well.
    if (!(width > 0) || !(height > 0)) {
        return;
    }
    const double x = getNumber(svg, QStringLiteral("x")).value_or(0);
    const double y = getNumber(svg, QStringLiteral("y")).value_or(0);
    width = getNumber(svg, QStringLiteral("width")).value_or(width);
    height = getNumber(svg, QStringLiteral("height")).value_or(height);
    if (!(width > 0) || !(height > 0)) {
        return;
    }
    if (x != 0 || y != 0) {
        matrix.translate(x, y);
    }
    const std::optional<QString> viewBoxText = hitRawText(svg, QStringLiteral("viewBox"));
    if (!viewBoxText || mkTrim(*viewBoxText).isEmpty()) {
        return;
    }
    const std::optional<QRectF> viewBox = parseViewBoxRect(*viewBoxText);
    if (!viewBox || !(viewBox->width() > 0) || !(viewBox->height() > 0)) {
        return;
    }
    // The layout rectangle starts at zero because x and y are already in the matrix.
    const SvgViewportLayout layout =
        resolveSvgViewportLayout(hitRawText(svg, QStringLiteral("preserveAspectRatio")),
                                 viewBox->size(), QRectF(0, 0, width, height));
    hitApplyViewBoxLayout(matrix, *viewBox, layout);
}

// Fits the viewBox of the referenced element into the width and height of the use element. Both
// sizes must be given and positive, or the matrix stays unchanged.
std::optional<QRectF> AnimatedSvgPictureState::applyUseViewportTransform(QTransform &matrix,
                                                                         const SvgNode &use,
                                                                         const SvgNode &reference)
{
    const std::optional<QString> viewBoxText = hitRawText(reference, QStringLiteral("viewBox"));
    const std::optional<QRectF> viewBox =
        viewBoxText && !mkTrim(*viewBoxText).isEmpty() ? parseViewBoxRect(*viewBoxText) : std::nullopt;
    const std::optional<double> width = getNumber(use, QStringLiteral("width"));
    const std::optional<double> height = getNumber(use, QStringLiteral("height"));
    if (!viewBox || !width || !height || !(*width > 0) || !(*height > 0)
        || !(viewBox->width() > 0) || !(viewBox->height() > 0)) {
        return std::nullopt;
    }
    const SvgViewportLayout layout =
        resolveSvgViewportLayout(hitRawText(reference, QStringLiteral("preserveAspectRatio")),
                                 viewBox->size(), QRectF(0, 0, *width, *height));
    hitApplyViewBoxLayout(matrix, *viewBox, layout);
    // Slicing lets content spill over the viewport, so the visible rectangle is returned. It is in
    // the coordinates from before the viewBox mapping and must be tested with the matrix as it was
    // before this call.
    if (layout.isSlice) {
        return QRectF(0, 0, *width, *height);
    }
    return std::nullopt;
}
