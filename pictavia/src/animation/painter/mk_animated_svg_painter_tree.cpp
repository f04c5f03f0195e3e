/*
 * Walks the SVG node tree and draws it on a canvas. A step of the walk counts its depth, spends a
 * visit, publishes the use context, and then sets up transform, viewports, clip and mask before
 * the element's own drawing. Shapes, text and images run through the filter passes with a draw
 * function picked by tag, while use, switch and group elements go to painters of their own. The
 * use and switch painters come back into this walk for their content, so one depth counter and one
 * visit budget cover that content too.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <exception>

namespace {

// Counts one walk level for its lifetime.
class WalkLevel
{
public:
    // The count goes up before the walk tests it, so the outermost node runs at depth 1. Every way
    // out, exceptions included, takes it down again.
    explicit WalkLevel(int &depth) : m_depth(depth) { ++m_depth; }
    ~WalkLevel() { --m_depth; }
    WalkLevel(const WalkLevel &) = delete;
    WalkLevel &operator=(const WalkLevel &) = delete;

private:
    int &m_depth;
};

bool isShapeTag(const QString &tag)
{
    static const QSet<QString> shapes = {
        QStringLiteral("rect"),    QStringLiteral("circle"),   QStringLiteral("ellipse"),
        QStringLiteral("path"),    QStringLiteral("polygon"),  QStringLiteral("polyline"),
        QStringLiteral("line"),
    };
    return shapes.contains(tag);
}

bool isGroupTag(const QString &tag)
{
    return tag == u"a" || tag == u"g" || tag == u"svg" || tag == u"foreignObject";
}

} // namespace

// A call made while a walk is running finds the depth above 0 and goes on spending that walk's
// budget, so nested content cannot refill it.
void AnimatedSvgPainter::paintNode(MkSvgCanvas &canvas, const std::shared_ptr<SvgNode> &node,
                                   const std::optional<UseStack> &useStack)
{
    // A walk that starts afresh (a frame, a raster) gets the whole budget.
    if (m_walkDepth == 0) {
        resetVisitBudget();
    }
    paintNodeImpl(canvas, node, useStack);
}

void AnimatedSvgPainter::paintNodeImpl(MkSvgCanvas &canvas, const std::shared_ptr<SvgNode> &node,
                                       const std::optional<UseStack> &useStack)
{
    // The null context does not clear a published one: the scope in the walk replaces the context
    // only when it is given another.
    paintNodeImplWithUseContext(canvas, node, nullptr, useStack, nullptr);
}

void AnimatedSvgPainter::paintNodeImplWithUseContext(
    MkSvgCanvas &canvas, const std::shared_ptr<SvgNode> &node,
    const std::shared_ptr<UseInheritanceContext> &useContext,
    const std::optional<UseStack> &useStack, SvgNode *foreignObjectParent)
{
    const WalkLevel level(m_walkDepth);
    // A node at exactly the limit is still drawn; the first one below it is dropped with its whole
    // subtree.
    if (m_walkDepth > kMaxWalkDepth) {
        logOnce(LogKind::tooDeep,
                QStringLiteral("The SVG picture nests its elements too deeply; the deepest are not drawn"));
        return;
    }
    // Depth alone does not bound the work. Ten references on each of five levels stay shallow but
    // make 100000 visits, so visits have a limit of their own.
    if (!takeVisit()) {
        return;
    }
    // Has to stand before the style reads below, because the value readers consult the published
    // context.
    const AnimatedSvgUseContextScope contextScope(useContext);
    const QVariant display = getStyleOrAttributeValue(*node, QStringLiteral("display"));
    if (mkTrim(valueText(display)).toLower() == QLatin1String("none")) {
        return;
    }
    const QString visibility =
        getInheritedString(*node, QStringLiteral("visibility")).value_or(QString()).toLower();
    // Unlike display none, which ends the subtree above, this stops only the element's own
    // drawing. Children that are walked read their visibility for themselves and may be visible
    // again.
    const bool hidden = visibility == u"hidden" || visibility == u"collapse";
    const UseStack stack = useStack.value_or(UseStack());

    // Taken before the save, so restoring to it undoes that save together with anything still open
    // above it.
    const int savedCount = canvas.saveCount();
    canvas.save();
    // Restores on every way out; a restore that throws while an error is already leaving would
    // end the program, so the unwinding path leaves it to the frame's recovery.
    struct RestoreOnExit
    {
        MkSvgCanvas &canvas;
        int count;
        int uncaughtAtEntry = std::uncaught_exceptions();
        ~RestoreOnExit()
        {
            if (std::uncaught_exceptions() == uncaughtAtEntry) {
                canvas.restoreToCount(count);
            }
        }
    } restoreOnExit{canvas, savedCount};

    // The transform comes first, so the viewports and the clip path below are set up in the
    // element's own coordinates.
    if (!applyTransform(canvas, *node)) {
        return;
    }
    applyForeignObjectViewport(canvas, *node);
    applyNestedSvgViewportInForeignObject(canvas, *node, foreignObjectParent);
    applyNestedSvgViewport(canvas, *node, foreignObjectParent);
    applyClipPath(canvas, *node, stack);
    // True means the element was dealt with there; going on would draw it a second time.
    if (applyAdvancedMaskWrapper(canvas, node, stack, foreignObjectParent, hidden, useContext)) {
        return;
    }

    paintElementBody(canvas, node, stack, foreignObjectParent, hidden, useContext, true);
}

void AnimatedSvgPainter::paintElementBody(MkSvgCanvas &canvas, const std::shared_ptr<SvgNode> &node,
                                          const UseStack &stack, SvgNode *foreignObjectParent, bool hidden,
                                          const std::shared_ptr<UseInheritanceContext> &useContext,
                                          bool withFilterRegionClip)
{
    const SvgFilterPasses passes = SvgFilterPassRunner::resolveFilterPassesImpl(*this, *node);
    const QRectF bounds = getNodeBounds(*node);
    const std::optional<QRectF> regionClip =
        withFilterRegionClip ? filterRegionClip(*node, bounds) : std::nullopt;

    const QString &tag = node->tag();
    // Tells descendants which foreignObject they sit in, up to the next svg. In foreignObject > g
    // > svg > g, the outer g and the svg are given the foreignObject, and the inner g is given
    // null.
    SvgNode *childForeignObjectParent = tag == u"foreignObject" ? node.get()
                                        : tag == u"svg"         ? nullptr
                                                                : foreignObjectParent;
    if (!hidden) {
        if (isShapeTag(tag) || tag == u"text") {
            SvgFilterPassRunner::paintWithFilterPassesImpl(
                *this, canvas, passes, elementDrawFunction(canvas, node), bounds, regionClip);
        } else if (tag == u"image") {
            SvgFilterPassRunner::paintWithFilterPassesImpl(
                *this, canvas, passes, elementDrawFunction(canvas, node), bounds, regionClip, true);
        } else if (tag == u"use") {
            paintUse(canvas, node, useContext, stack);
        } else if (isGroupTag(tag)) {
            if (tag == u"foreignObject" && !shouldRenderForeignObject(*node)) {
                return;
            }
            // True means the group is finished, children included, so the child loop below must
            // not run for it.
            if (paintGroupWithOpacity(canvas, node, stack, passes, childForeignObjectParent,
                                      useContext)) {
                return;
            }
        } else if (tag == u"switch") {
            paintSwitch(canvas, node, stack);
        }
    }

    // Use, switch, text and image answer false, since their content belongs to the painters called
    // above. A shape answers true, so elements nested in it are walked as well.
    if (shouldPaintChildren(*node)) {
        // A copy: a script may change the children while they are painted.
        const QList<std::shared_ptr<SvgNode>> children = node->children();
        for (const std::shared_ptr<SvgNode> &child : children) {
            paintNodeImplWithUseContext(canvas, child, useContext, stack, childForeignObjectParent);
        }
    }
}

std::optional<QRectF> AnimatedSvgPainter::filterRegionClip(SvgNode &node, const QRectF &bounds) const
{
    const std::optional<QString> filterId = SvgFilterPassRunner::getFilterId(node);
    // Written as a negated comparison so that a NaN size counts as no area, just like zero.
    if (!filterId || !(bounds.width() > 0) || !(bounds.height() > 0)) {
        return std::nullopt;
    }
    return m_document->filters().getFilterRegion(*filterId).computeRect(bounds);
}

SvgElementDraw AnimatedSvgPainter::elementDrawFunction(MkSvgCanvas &canvas,
                                                       const std::shared_ptr<SvgNode> &node)
{
    using Paint = void (AnimatedSvgPainter::*)(MkSvgCanvas &, SvgNode &, std::optional<SvgBlendMode>,
                                               const SvgColorFilter *, const SvgImageFilter *);
    static const QHash<QString, Paint> painters = {
        {QStringLiteral("rect"), &AnimatedSvgPainter::paintRect},
        {QStringLiteral("circle"), &AnimatedSvgPainter::paintCircle},
        {QStringLiteral("ellipse"), &AnimatedSvgPainter::paintEllipse},
        {QStringLiteral("path"), &AnimatedSvgPainter::paintPath},
        {QStringLiteral("polygon"), &AnimatedSvgPainter::paintPolygon},
        {QStringLiteral("polyline"), &AnimatedSvgPainter::paintPolyline},
        {QStringLiteral("line"), &AnimatedSvgPainter::paintLine},
        {QStringLiteral("image"), &AnimatedSvgPainter::paintImage},
        {QStringLiteral("text"), &AnimatedSvgPainter::paintText},
    };
    // A tag outside the table gives a null pointer, and the returned function then draws nothing.
    const Paint paint = painters.value(node->tag(), nullptr);
    // The node is held by shared pointer, but the canvas by reference, so the function must not
    // outlive the canvas. Its arguments come in the reverse order of the painters' last three.
    return [this, &canvas, node, paint](const SvgImageFilter *imageFilter,
                                        const SvgColorFilter *colorFilter,
                                        std::optional<SvgBlendMode> blendMode) {
        if (paint) {
            (this->*paint)(canvas, *node, blendMode, colorFilter, imageFilter);
        }
    };
}
