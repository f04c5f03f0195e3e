/*
 * Sets the canvas's coordinates and clip for elements that open a viewport of their own. The
 * canvas methods first test whether the node is theirs and otherwise return without touching the
 * canvas; an svg goes to one of two methods, depending on whether the parent passed in is a
 * foreignObject. Their steps run in the order translate, viewBox mapping, clip, so the clip is
 * given in the coordinates made by the steps before it. None of them saves or restores the canvas,
 * so the changes stay in force for whatever is drawn next. The use method only computes a mapping
 * and leaves applying it to its caller.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

namespace {

// A missing or unreadable attribute counts as 0, which the size checks below then treat as no
// viewport.
double foreignViewportNumber(const SvgNode &node, const char *name)
{
    return AnimatedSvgPainter::getNumber(node, QString::fromLatin1(name)).value_or(0);
}

// Overflow does not inherit by default, so an ancestor's value counts only where the element says
// inherit. Values other than "visible", "auto" among them, lead to a clip.
bool foreignViewportOverflowVisible(SvgNode &node)
{
    return mkTrim(AnimatedSvgPainter::getInheritedString(node, QStringLiteral("overflow")).value_or(QString()))
               .toLower()
           == u"visible";
}

} // namespace

bool AnimatedSvgPainter::shouldRenderForeignObject(const SvgNode &node)
{
    if (node.tag() != u"foreignObject") {
        return true;
    }
    // A foreignObject that names any required extension is not drawn; a missing or blank attribute
    // asks for nothing.
    return mkTrim(getString(node, QStringLiteral("requiredExtensions")).value_or(QString())).isEmpty();
}

void AnimatedSvgPainter::applyForeignObjectViewport(MkSvgCanvas &canvas, SvgNode &node)
{
    if (node.tag() != u"foreignObject") {
        return;
    }
    const double width = foreignViewportNumber(node, "width");
    const double height = foreignViewportNumber(node, "height");
    // Written as a negated test so that NaN is refused along with zero and negative sizes.
    if (!(width > 0) || !(height > 0)) {
        return;
    }
    // Moving the origin first lets the clip start at 0,0: with x=10, y=20, width=100 and height=50
    // the clip covers 10 to 110 and 20 to 70 in the outer coordinates.
    canvas.translate(foreignViewportNumber(node, "x"), foreignViewportNumber(node, "y"));
    if (!foreignViewportOverflowVisible(node)) {
        canvas.clipRect(QRectF(0, 0, width, height), true);
    }
}

void AnimatedSvgPainter::applyNestedSvgViewport(MkSvgCanvas &canvas, SvgNode &node,
                                                SvgNode *foreignObjectParent)
{
    // The root svg is left out, and an svg directly in a foreignObject belongs to
    // applyNestedSvgViewportInForeignObject; handling it here as well would move and scale it
    // twice.
    if (node.tag() != u"svg" || &node == m_document->root().get()
        || (foreignObjectParent && foreignObjectParent->tag() == u"foreignObject")) {
        return;
    }
    const double x = foreignViewportNumber(node, "x");
    const double y = foreignViewportNumber(node, "y");
    if (x != 0 || y != 0) {
        canvas.translate(x, y);
    }
    const std::optional<QRectF> viewBox =
        parseViewBox(getString(node, QStringLiteral("viewBox")).value_or(QString()));
    if (const std::optional<Matrix4x4> mapping = computeSingleViewportTransform(node)) {
        canvas.transform(*mapping);
    }
    if (foreignViewportOverflowVisible(node)) {
        return;
    }
    const double width = nestedSvgViewportLength(node, QStringLiteral("width")).value_or(0);
    const double height = nestedSvgViewportLength(node, QStringLiteral("height")).value_or(0);
    // With a viewBox the canvas may already be scaled, so the clip is the viewBox in its own
    // units; without one it is the plain width and height.
    if (viewBox) {
        canvas.clipRect(*viewBox, true);
    } else if (width > 0 && height > 0) {
        canvas.clipRect(QRectF(0, 0, width, height), true);
    }
}

void AnimatedSvgPainter::applyNestedSvgViewportInForeignObject(MkSvgCanvas &canvas, SvgNode &node,
                                                               SvgNode *foreignObjectParent)
{
    if (node.tag() != u"svg" || !foreignObjectParent
        || foreignObjectParent->tag() != u"foreignObject") {
        return;
    }
    const double referenceWidth = foreignViewportNumber(*foreignObjectParent, "width");
    const double referenceHeight = foreignViewportNumber(*foreignObjectParent, "height");
    if (!(referenceWidth > 0) || !(referenceHeight > 0)) {
        return;
    }
    // A length that gives no value falls back on the foreignObject's own size, so an svg without
    // width and height fills it.
    const double width =
        resolveImageLength(node, QStringLiteral("width"), referenceWidth).value_or(referenceWidth);
    const double height =
        resolveImageLength(node, QStringLiteral("height"), referenceHeight).value_or(referenceHeight);
    if (!(width > 0) || !(height > 0)) {
        return;
    }
    const double x = foreignViewportNumber(node, "x");
    const double y = foreignViewportNumber(node, "y");
    if (x != 0 || y != 0) {
        canvas.translate(x, y);
    }
    // The attribute alone: an svg inside foreign content does not take overflow from above.
    const bool visible =
        mkTrim(getString(node, QStringLiteral("overflow")).value_or(QString())).toLower() == u"visible";
    const std::optional<Matrix4x4> mapping = computeForeignObjectNestedSvgTransform(*foreignObjectParent, node);
    // Without a mapping the canvas still uses the foreignObject's units, so the clip is the svg's
    // width and height. After a mapping it has to be the viewBox rectangle instead.
    if (!mapping) {
        if (!visible) {
            canvas.clipRect(QRectF(0, 0, width, height), true);
        }
        return;
    }
    canvas.transform(*mapping);
    const QString viewBoxText = getString(node, QStringLiteral("viewBox")).value_or(QString());
    if (mkTrim(viewBoxText).isEmpty() || visible) {
        return;
    }
    if (const std::optional<QRectF> rect = AnimatedSvgPictureState::parseViewBoxRect(viewBoxText)) {
        canvas.clipRect(*rect, true);
    }
}

std::optional<AnimatedSvgPainter::UseViewportTransform>
AnimatedSvgPainter::resolveUseViewportTransform(const SvgNode &target, const SvgNode &use)
{
    const std::optional<QRectF> viewBox =
        parseViewBox(getString(target, QStringLiteral("viewBox")).value_or(QString()));
    const std::optional<double> width = getNumber(use, QStringLiteral("width"));
    const std::optional<double> height = getNumber(use, QStringLiteral("height"));
    // The viewBox and both positive sizes are needed together; with one missing there is nothing
    // to scale and the caller gets no mapping.
    if (!viewBox || !width || !height || !(*width > 0) || !(*height > 0)) {
        return std::nullopt;
    }
    const QRectF viewport(0, 0, *width, *height);
    const SvgViewportLayout layout = resolveSvgViewportLayout(
        getString(target, QStringLiteral("preserveAspectRatio")), viewBox->size(), viewport);
    UseViewportTransform result{viewportMapping(*viewBox, layout.rect), std::nullopt};
    // Slice scales the content until it covers the viewport, so it can stick out on one axis. A
    // 100x50 viewBox in a 100x100 viewport is scaled by 2 to 200x100 and has to be cut back to
    // 100x100.
    if (layout.isSlice) {
        result.clipRect = viewport;
    }
    return result;
}
