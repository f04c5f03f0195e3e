/*
 * Turns an SVG subtree into one painter path that serves as a clip outline. The walk carries a
 * matrix down through containers and references; each leaf yields an outline in its own units,
 * which is given its fill rule, mapped by that matrix, cut by the leaf's own clip-path and united
 * with what was gathered before. The set of visited ids travels along, so a chain of references
 * that comes back to itself ends. Text is approximated by boxes derived from the font size, not by
 * glyph shapes.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/animation/mk_preserve_aspect_ratio.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_switch_processing.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <cmath>

namespace {

// These two tags map their children through a viewBox before the walk goes on.
bool clipGeometryIsViewportTag(const QString &tag)
{
    return tag == u"svg" || tag == u"symbol";
}

// Outlines join as a union, each filled by its own rule: appended as subpaths they would all
// share one rule, and opposite windings would cancel where they overlap.
void appendClipOutline(QPainterPath &output, const QPainterPath &outline)
{
    // An outline that was clipped away entirely arrives here empty and leaves the gathered path as
    // it is.
    if (outline.isEmpty()) {
        return;
    }
    output = output.isEmpty() ? outline : output.united(outline);
}

} // namespace

// Recursive step of the walk. The matrix takes the parent's units to those of the output path, and
// results are only ever added to the output, so siblings accumulate. Containers, switch and use
// return early because they have no outline of their own; only leaves reach the mapping at the
// end.
void AnimatedSvgPainter::appendClipGeometry(const Matrix4x4 &matrix, SvgNode &node, QPainterPath &output,
                                            const UseStack &visited)
{
    if (!takeVisit() || isDisplayNoneInClipMaskChain(node)) {
        return;
    }
    Matrix4x4 own = matrix;
    if (const std::optional<Matrix4x4> transform =
            buildTransformMatrixFromValue(node.getAttributeValue(QStringLiteral("transform")))) {
        // The right-hand factor acts on points first: the node's own transform applies in its
        // local units, then the parent's matrix.
        own = own * *transform;
    }
    const QString &tag = node.tag();
    std::optional<QPainterPath> outline;
    if (tag == u"clipPath" || tag == u"mask" || tag == u"g" || clipGeometryIsViewportTag(tag)) {
        Matrix4x4 content = own;
        if (clipGeometryIsViewportTag(tag)) {
            // The viewBox mapping goes inside the node's transform and reaches the children only.
            // Without a usable viewBox the children keep the node's own matrix.
            if (const std::optional<Matrix4x4> viewBox = computeSymbolViewBoxTransform(node)) {
                content = content * *viewBox;
            }
        }
        const QList<std::shared_ptr<SvgNode>> children = node.children();
        for (const std::shared_ptr<SvgNode> &child : children) {
            appendClipGeometry(content, *child, output, visited);
        }
        return;
    }
    if (tag == u"switch") {
        // Only the one resolved child adds geometry; when none resolves, the switch adds nothing.
        if (const std::shared_ptr<SvgNode> active = resolveActiveSwitchChild(node)) {
            appendClipGeometry(own, *active, output, visited);
        }
        return;
    }
    if (tag == u"use") {
        appendUseClipGeometry(own, output, node, visited);
        return;
    }
    if (tag == u"text" || tag == u"tspan") {
        outline = buildTextClipPath(node);
    } else if (tag == u"image") {
        outline = buildImageClipPath(node);
    } else {
        outline = buildGeometryPath(node);
    }
    if (!outline) {
        return;
    }
    // The rule must be set before the outline is joined to the others, since the union reads each
    // operand's own fill rule.
    applyClipRuleToPath(*outline, node);
    const QPainterPath placed = svgCanvasTransform(own).map(*outline);
    // The outline is already in output units here, so the same matrix is handed over to bring the
    // node's clip-path into them as well.
    appendClipOutline(output, applyClipPathToGeometryPath(own, placed, node, visited));
}

// Follows a reference and adds the target's geometry as if it stood at the place of the use
// element. The caller has already multiplied the use element's transform into the matrix.
void AnimatedSvgPainter::appendUseClipGeometry(const Matrix4x4 &matrix, QPainterPath &output, SvgNode &use,
                                               const UseStack &visited)
{
    const std::optional<QString> id = extractHrefId(use);
    // An id already on the current chain would recurse without end, and the size limit bounds
    // chains of distinct ids. Either way the use adds nothing.
    if (!id || id->isEmpty() || visited.contains(*id) || visited.size() >= kMaxClipUseStack) {
        return;
    }
    const std::shared_ptr<SvgNode> target = findDocumentElement(*id);
    if (!target || !AnimatedSvgPictureState::isUseReferenceAllowedTag(target->tag())) {
        return;
    }
    Matrix4x4 placed = matrix;
    const double x = getNumber(use, QStringLiteral("x")).value_or(0);
    const double y = getNumber(use, QStringLiteral("y")).value_or(0);
    if (x != 0 || y != 0) {
        placed = placed * Matrix4x4::translation(x, y, 0);
    }
    const bool viewport = AnimatedSvgPictureState::isUseViewportReferenceTag(target->tag());
    if (viewport) {
        if (const std::optional<Matrix4x4> mapped = resolveUseViewportTransformFor(placed, *target, use)) {
            placed = *mapped;
        }
    }
    // Extending a copy keeps the id limited to this branch, so a sibling use may refer to the same
    // target again.
    UseStack deeper = visited;
    deeper.insert(*id);
    // Collected apart from the output, so that the clip-path of the use cuts only its own content
    // and not shapes gathered earlier.
    QPainterPath gathered;
    {
        const UseTargetParentScope parentScope(*target, &use);
        // Here the children are walked instead of the target: passing an svg or symbol target
        // itself to appendClipGeometry would apply its viewBox mapping a second time.
        if (viewport) {
            const QList<std::shared_ptr<SvgNode>> children = target->children();
            for (const std::shared_ptr<SvgNode> &child : children) {
                appendClipGeometry(placed, *child, gathered, deeper);
            }
        } else {
            appendClipGeometry(placed, *target, gathered, deeper);
        }
    }
    appendClipOutline(output, applyClipPathToGeometryPath(placed, gathered, use, visited));
}

// Returns the incoming matrix with the viewport mapping already multiplied in, unlike
// computeSymbolViewBoxTransform, which returns the mapping alone. An empty result tells the caller
// to keep its matrix.
std::optional<Matrix4x4> AnimatedSvgPainter::resolveUseViewportTransformFor(const Matrix4x4 &matrix,
                                                                             const SvgNode &referenced,
                                                                             const SvgNode &use)
{
    const std::optional<QRectF> viewBox =
        parseViewBox(getString(referenced, QStringLiteral("viewBox")).value_or(QString()));
    if (!viewBox) {
        return std::nullopt;
    }
    const std::optional<double> width = getNumber(use, QStringLiteral("width"));
    const std::optional<double> height = getNumber(use, QStringLiteral("height"));
    if (width && height && *width > 0 && *height > 0) {
        const SvgViewportLayout layout =
            resolveSvgViewportLayout(getString(referenced, QStringLiteral("preserveAspectRatio")), viewBox->size(),
                                     QRectF(0, 0, *width, *height));
        return matrix * viewportMapping(*viewBox, layout.rect);
    }
    // Without a positive width and height on the use there is no scaling, only a shift of the
    // viewBox origin to zero: a viewBox starting at 10, 20 moves content by -10, -20.
    if (viewBox->left() != 0 || viewBox->top() != 0) {
        return matrix * Matrix4x4::translation(-viewBox->left(), -viewBox->top(), 0);
    }
    return std::nullopt;
}

std::optional<Matrix4x4> AnimatedSvgPainter::computeSymbolViewBoxTransform(const SvgNode &node)
{
    const std::optional<QRectF> viewBox = parseViewBox(getString(node, QStringLiteral("viewBox")).value_or(QString()));
    if (!viewBox) {
        return std::nullopt;
    }
    // A missing size falls back to that of the viewBox, so the content then keeps its scale.
    const double width = getNumber(node, QStringLiteral("width")).value_or(viewBox->width());
    const double height = getNumber(node, QStringLiteral("height")).value_or(viewBox->height());
    // Written as a negated comparison so that NaN is turned down along with zero and negative
    // sizes.
    if (!(width > 0) || !(height > 0)) {
        return std::nullopt;
    }
    const SvgViewportLayout layout = resolveSvgViewportLayout(
        getString(node, QStringLiteral("preserveAspectRatio")), viewBox->size(), QRectF(0, 0, width, height));
    return viewportMapping(*viewBox, layout.rect);
}

std::optional<QPainterPath> AnimatedSvgPainter::buildImageClipPath(SvgNode &node) const
{
    // An image's outline is its rectangle, sized from its decoded image where it gives no size.
    return node.tag() == u"image" ? buildGeometryPath(node) : std::nullopt;
}

void AnimatedSvgPainter::collectTextContentRecursive(const SvgNode &node, QString &text)
{
    // A node's own text comes before that of its children: own text "A" with a tspan holding "B"
    // gives "AB". Children with other tags are skipped together with their subtrees.
    const std::optional<QString> own = getString(node, QStringLiteral("__text"));
    if (own && !own->isEmpty()) {
        text += *own;
    }
    for (const std::shared_ptr<SvgNode> &child : node.children()) {
        const QString &tag = child->tag();
        if (tag == u"tspan" || tag == u"textPath" || tag == u"tref") {
            collectTextContentRecursive(*child, text);
        }
    }
}

QString AnimatedSvgPainter::collectTextContent(const SvgNode &node)
{
    QString text;
    collectTextContentRecursive(node, text);
    return text;
}

namespace {

struct ClipTextPlacement
{
    double x = 0;
    double y = 0;
    double fontSize = 16;
    QString anchor;
};

// Position is read from the node itself, while font size and anchor go through the inherited
// getters. Lowercasing the anchor lets clipTextAnchored compare exact words.
ClipTextPlacement clipTextPlacement(SvgNode &node)
{
    return {AnimatedSvgPainter::getNumber(node, QStringLiteral("x")).value_or(0),
            AnimatedSvgPainter::getNumber(node, QStringLiteral("y")).value_or(0),
            AnimatedSvgPainter::getInheritedNumber(node, QStringLiteral("font-size")).value_or(16),
            AnimatedSvgPainter::getInheritedString(node, QStringLiteral("text-anchor")).value_or(QString()).toLower()};
}

// Gives the left edge of a run of the given width. With x 50 and width 20, "middle" gives 40,
// "end" gives 30 and anything else 50.
double clipTextAnchored(const ClipTextPlacement &placement, double total)
{
    if (placement.anchor == u"middle") {
        return placement.x - total / 2;
    }
    if (placement.anchor == u"end") {
        return placement.x - total;
    }
    return placement.x;
}

} // namespace

// Builds one rounded box per visible character, all with the same advance. At font size 16 the
// advance is 8.8 and a box is 7.92 wide, which leaves a small gap between neighbours; it reaches
// 13.6 above the baseline and 2.4 below.
std::optional<QPainterPath> AnimatedSvgPainter::buildTextCharacterPaths(SvgNode &node)
{
    const QString text = collectTextContent(node);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const ClipTextPlacement placement = clipTextPlacement(node);
    const double advance = 0.55 * placement.fontSize;
    const double left = clipTextAnchored(placement, double(text.size()) * advance);
    const double radius = 0.1 * placement.fontSize;
    QPainterPath path;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar character = text.at(index);
        // Blanks get no box but still use up their advance, because x is computed from the index.
        if (character == u' ' || character == u'\t' || character == u'\n') {
            continue;
        }
        const double x = left + double(index) * advance;
        path.addRoundedRect(QRectF(QPointF(x, placement.y - 0.85 * placement.fontSize),
                                   QPointF(x + 0.9 * advance, placement.y + 0.15 * placement.fontSize)),
                            radius, radius);
    }
    return path;
}

// One rectangle for the whole run, blanks included, with a wider advance of 0.6: three characters
// at size 16 give 28.8 by 16.
std::optional<QRectF> AnimatedSvgPainter::computeTextClipBounds(SvgNode &node)
{
    const QString text = collectTextContent(node);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const ClipTextPlacement placement = clipTextPlacement(node);
    const double total = double(text.size()) * 0.6 * placement.fontSize;
    const double left = clipTextAnchored(placement, total);
    return QRectF(QPointF(left, placement.y - 0.8 * placement.fontSize),
                  QPointF(left + total, placement.y + 0.2 * placement.fontSize));
}

std::optional<QPainterPath> AnimatedSvgPainter::buildTextClipPath(SvgNode &node)
{
    const std::optional<QPainterPath> characters = buildTextCharacterPaths(node);
    if (characters) {
        const QRectF bounds = characters->boundingRect();
        // Text made of blanks alone gives a path without boxes. It then falls through to the plain
        // rectangle, so only empty text ends with no outline at all.
        if (!characters->isEmpty() && bounds.left() < bounds.right() && bounds.top() < bounds.bottom()) {
            return characters;
        }
    }
    const std::optional<QRectF> fallback = computeTextClipBounds(node);
    if (!fallback) {
        return std::nullopt;
    }
    QPainterPath path;
    path.addRect(*fallback);
    return path;
}

std::optional<QRectF> AnimatedSvgPainter::computeNodeLocalBounds(SvgNode &node)
{
    const std::optional<QPainterPath> outline = buildGeometryPath(node);
    if (!outline) {
        return std::nullopt;
    }
    const QRectF bounds = outline->boundingRect();
    // A box that is flat in one direction, such as that of a horizontal line, counts as having no
    // bounds.
    if (std::abs(bounds.width()) < 1e-6 || std::abs(bounds.height()) < 1e-6) {
        return std::nullopt;
    }
    return bounds;
}
