/*
 * Resolves clip-path references and cuts geometry with the result. A clip is built in the units of
 * the element that refers to it, then mapped into those of the geometry and intersected. Building
 * it calls appendClipGeometry, which comes back here for clip-paths on the shapes inside, so the
 * visited ids must be passed through each step. An empty path and an absent one differ: the first
 * hides everything, the second leaves the geometry uncut.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <cmath>

namespace {

constexpr double kClipNestedNoArea = 1e-6;
constexpr double kClipNestedSmallestBox = 0.001;

bool clipNestedHasNoArea(const QRectF &bounds)
{
    return std::abs(bounds.width()) < kClipNestedNoArea || std::abs(bounds.height()) < kClipNestedNoArea;
}

} // namespace

// Looks only at the tags of direct children. A g with nothing inside passes this test and is
// caught by the area test once the outlines are gathered.
bool AnimatedSvgPainter::isEmptyClipPath(const SvgNode &clipPath)
{
    static const QSet<QString> capable = {
        QStringLiteral("path"),    QStringLiteral("rect"),     QStringLiteral("circle"),
        QStringLiteral("ellipse"), QStringLiteral("polygon"),  QStringLiteral("polyline"),
        QStringLiteral("text"),    QStringLiteral("use"),      QStringLiteral("g"),
    };
    for (const std::shared_ptr<SvgNode> &child : clipPath.children()) {
        if (capable.contains(child->tag())) {
            return false;
        }
    }
    return true;
}

bool AnimatedSvgPainter::isZeroAreaClipPath(const QPainterPath &path)
{
    return clipNestedHasNoArea(path.boundingRect());
}

// Maps the unit square onto the node's box including its stroke. For a box of 100 by 50 at 10, 20
// the point 0.5, 0.5 lands on 60, 45.
std::optional<Matrix4x4> AnimatedSvgPainter::computeObjectBoundingBoxTransformFor(SvgNode &node)
{
    const std::optional<QRectF> box = computeNodeLocalBoundsWithStroke(node);
    if (!box || clipNestedHasNoArea(*box)) {
        return std::nullopt;
    }
    const auto atLeast = [](double extent) {
        return std::abs(extent) < kClipNestedSmallestBox ? kClipNestedSmallestBox : extent;
    };
    return Matrix4x4::translation(box->left(), box->top(), 0)
           * Matrix4x4::scale(atLeast(box->width()), atLeast(box->height()), 1);
}

std::optional<QPainterPath> AnimatedSvgPainter::buildCascadingClipPathWithUnits(SvgNode &clipPath,
                                                                              SvgNode &referencing,
                                                                              const UseStack &visited,
                                                                              int depth)
{
    // Too deep a chain gives no clip instead of an empty one, so the levels gathered so far still
    // take effect.
    if (depth > kMaxClipPathDepth) {
        return std::nullopt;
    }
    if (isEmptyClipPath(clipPath)) {
        return QPainterPath();
    }
    const bool boundingBoxUnits =
        mkTrim(getString(clipPath, QStringLiteral("clipPathUnits")).value_or(QString())).toLower()
        == u"objectboundingbox";
    Matrix4x4 matrix = Matrix4x4::identity();
    if (boundingBoxUnits) {
        const std::optional<Matrix4x4> box = computeObjectBoundingBoxTransformFor(referencing);
        // Bounding-box units without a usable box make the clip empty, which hides the element.
        if (!box) {
            return QPainterPath();
        }
        matrix = matrix * *box;
    }
    QPainterPath gathered;
    // The walk applies the clipPath's own transform once, inside the box mapping.
    appendClipGeometry(matrix, clipPath, gathered, visited);
    if (isZeroAreaClipPath(gathered)) {
        return QPainterPath();
    }
    const std::optional<QString> nextId = referencedUrlId(clipPath, QStringLiteral("clip-path"));
    // A clipPath may itself be clipped, and the two then intersect. The same referencing element
    // is passed on, so bounding-box units along the chain are all measured against it.
    if (nextId && !visited.contains(*nextId)) {
        const std::shared_ptr<SvgNode> next = findDocumentElement(*nextId);
        if (next && next->tag() == u"clipPath") {
            UseStack deeper = visited;
            deeper.insert(*nextId);
            const std::optional<QPainterPath> outer =
                buildCascadingClipPathWithUnits(*next, referencing, deeper, depth + 1);
            if (outer) {
                return gathered.intersected(*outer);
            }
        }
    }
    return gathered;
}

QPainterPath AnimatedSvgPainter::applyClipPathToGeometryPath(const Matrix4x4 &matrix, const QPainterPath &path,
                                                             SvgNode &node, const UseStack &visited)
{
    const std::optional<QString> id = referencedUrlId(node, QStringLiteral("clip-path"));
    // A reference back to a clip in progress returns the path uncut, which ends the cycle.
    if (!id || visited.contains(*id)) {
        return path;
    }
    const std::shared_ptr<SvgNode> clipPath = findDocumentElement(*id);
    if (!clipPath || clipPath->tag() != u"clipPath") {
        return path;
    }
    UseStack deeper = visited;
    deeper.insert(*id);
    const std::optional<QPainterPath> clip = buildCascadingClipPathWithUnits(*clipPath, node, deeper);
    if (!clip) {
        return path;
    }
    // The path is already mapped by the matrix but the clip is not, so the clip must be mapped
    // before the two can be intersected.
    return path.intersected(svgCanvasTransform(matrix).map(*clip));
}
