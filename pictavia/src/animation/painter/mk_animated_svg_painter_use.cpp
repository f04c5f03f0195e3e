/*
 * Draws use and switch elements and decides which tags have their children walked. A use finds its
 * target by id, turns down circular or overlong chains of references, and builds an inheritance
 * context linked to the outer one. It then draws the target within its own translation, opacity
 * layer and filter passes, with the target placed under the use for that time. The content goes
 * back into the general tree walk, child by child for a symbol and as a whole node for other
 * targets.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_switch_processing.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <QSet>

#include <cmath>

namespace {


// Trims and lower-cases the value, so that " Hidden " matches the lower-case words the callers
// compare with.
QString useKeyword(SvgNode &node, const QString &name)
{
    return mkTrim(AnimatedSvgPainter::valueText(AnimatedSvgPainter::getStyleOrAttributeValue(node, name)))
        .toLower();
}

// Maps a symbol or svg target's viewBox into the use's width and height; false when the use
// gives no mapping.
bool applyUseViewport(MkSvgCanvas &canvas, const SvgNode &target, const SvgNode &use)
{
    const std::optional<AnimatedSvgPainter::UseViewportTransform> viewport =
        AnimatedSvgPainter::resolveUseViewportTransform(target, use);
    if (!viewport) {
        return false;
    }
    // The clip is set before the matrix and so is measured in the use's units. Under a matrix that
    // scales by 10, a clip 100 wide set afterwards would cover 1000.
    if (viewport->clipRect) {
        canvas.clipRect(*viewport->clipRect, true);
    }
    canvas.transform(viewport->matrix);
    return true;
}

} // namespace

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
        // A missing, zero or negative width or height leaves the children unpainted.
        return shouldRenderForeignObject(node)
               && getNumber(node, QStringLiteral("width")).value_or(0) > 0
               && getNumber(node, QStringLiteral("height")).value_or(0) > 0;
    }
    return true;
}

void AnimatedSvgPainter::paintUse(MkSvgCanvas &canvas, const std::shared_ptr<SvgNode> &node,
                                  const std::shared_ptr<UseInheritanceContext> &useContext,
                                  const UseStack &useStack)
{
    const std::optional<QString> id = extractHrefId(*node);
    if (!id || id->isEmpty()) {
        return;
    }
    // The stack holds the ids being drawn on the way down. If a use of a leads to a use of b, and
    // that to a use of a again, the stack holds a and b at the third use and drawing stops. The
    // size limit ends long chains in which no id repeats.
    if (useStack.contains(*id) || (useContext && useContext->hasCircularReference(*id))
        || useStack.size() >= kMaxUseStack) {
        return;
    }
    const std::shared_ptr<SvgNode> target = m_document->root()->findById(*id);
    if (!target || !AnimatedSvgPictureState::isUseReferenceAllowedTag(target->tag())) {
        return;
    }
    if (useKeyword(*node, QStringLiteral("display")) == u"none"
        || (useContext && useContext->isDisplayNone())) {
        return;
    }

    // The checks above return with the canvas untouched. From this save on, an early return has to
    // restore first.
    canvas.save();
    canvas.translate(getNumber(*node, QStringLiteral("x")).value_or(0),
                     getNumber(*node, QStringLiteral("y")).value_or(0));

    const AnimatedSvgPaintState &state = AnimatedSvgPaintState::current();
    std::optional<QList<CssSelectorRule>> rules;
    // Rules published by the running paint win over those of the outer use. The context gets its
    // own copy, or no rules when neither source has them.
    if (state.activeStyleRules) {
        rules = *state.activeStyleRules;
    } else if (useContext) {
        rules = useContext->styleRules();
    }
    const auto context = std::make_shared<UseInheritanceContext>(node, useContext, std::move(rules), *id);
    UseInheritanceContext::generateInstanceId();

    const QString visibility = useKeyword(*node, QStringLiteral("visibility"));
    const bool useHidden = visibility == u"hidden" || visibility == u"collapse";
    if (useHidden && useKeyword(*target, QStringLiteral("visibility")) != u"visible") {
        canvas.restore();
        return;
    }

    const double opacity = getOwnOpacity(*node);
    bool opacityLayer = false;
    if (opacity < 1) {
        MkSvgPaint paint;
        // The layer is blended as a whole, so overlapping parts of the target do not show through
        // each other. Only alpha matters in the white: an opacity of 0.5 gives 127.5, which rounds
        // to 128.
        paint.color = QColor(255, 255, 255, int(std::lround(opacity * 255)));
        opacityLayer = canvas.saveLayer(std::nullopt, paint);
        if (!opacityLayer) {
            logOnce(LogKind::layerBudgetSpent,
                    QStringLiteral("The SVG picture nests more group layers than a paint may hold; "
                                   "the deepest groups are not drawn"));
            // A refused layer leaves nothing to undo, so this one restore matches the save before
            // the translation.
            canvas.restore();
            return;
        }
    }

    // Captures the locals by reference, so it may be called only while this method is running. The
    // filter passes call it with their effects; null arguments mean plain drawing.
    const auto paintReferencedContent = [&](const SvgImageFilter *imageFilter,
                                            const SvgColorFilter *colorFilter,
                                            std::optional<SvgBlendMode> blendMode) {
        // Tested before the target is placed under the use. For a use inside the very group it
        // refers to, the parent chain would become a ring, and a walk up it might never end.
        if (wouldCreateParentCycle(*target, *node)) {
            return;
        }
        bool layered = false;
        if (imageFilter || colorFilter || blendMode) {
            MkSvgPaint paint;
            paint.color = Qt::white;
            paint.imageFilter = imageFilter;
            paint.colorFilter = colorFilter;
            paint.blendMode = blendMode;
            layered = canvas.saveLayer(std::nullopt, paint);
            // The effects apply to the content as one picture, which needs the layer; without it
            // this pass draws nothing.
            if (!layered) {
                return;
            }
        }
        {
            // For this block the target has the use as its parent, so values looked up through
            // parents come from the use and not from the place where the target is defined.
            const UseTargetParentScope parentScope(*target, node.get());
            UseStack contentStack = useStack;
            // The id goes into a copy, so it counts only for content below this use. Two uses of
            // the same target side by side are both drawn.
            contentStack.insert(*id);
            if (target->tag() == u"symbol") {
                paintSymbolReference(canvas, target, context, *node, contentStack);
            } else if (target->tag() == u"svg") {
                paintSvgUseReference(canvas, target, context, *node, contentStack);
            } else {
                paintNodeImplWithUseContext(canvas, target, context, contentStack, nullptr);
            }
        }
        if (layered) {
            canvas.restore();
        }
    };

    const SvgFilterPasses passes = SvgFilterPassRunner::resolveFilterPassesImpl(*this, *node);
    // Without a real filter the content is drawn directly, and the bounds and filter region need
    // not be worked out.
    if (SvgFilterPassRunner::isIdentityOnlyFilterPasses(passes)) {
        paintReferencedContent(nullptr, nullptr, std::nullopt);
    } else {
        const QRectF bounds = getNodeBounds(*node);
        SvgFilterPassRunner::paintWithFilterPassesImpl(*this, canvas, passes, paintReferencedContent,
                                                       bounds, filterRegionClip(*node, bounds));
    }

    // The layer closes first, which blends it in at its opacity; the second restore then takes
    // back the translation.
    if (opacityLayer) {
        canvas.restore();
    }
    canvas.restore();
}

void AnimatedSvgPainter::paintSymbolReference(MkSvgCanvas &canvas, const std::shared_ptr<SvgNode> &symbol,
                                              const std::shared_ptr<UseInheritanceContext> &context,
                                              SvgNode &use, const UseStack &useStack)
{
    // The overflow clip stands in only when the use gives no viewport mapping; otherwise any clip
    // has come from that mapping.
    if (!applyUseViewport(canvas, *symbol, use)) {
        applySymbolOverflowClipping(canvas, use, *symbol);
    }
    // A copy: a script may change the children while they are painted. The symbol itself is
    // not walked, so its own transform has no effect.
    const QList<std::shared_ptr<SvgNode>> children = symbol->children();
    for (const std::shared_ptr<SvgNode> &child : children) {
        paintNodeImplWithUseContext(canvas, child, context, useStack, nullptr);
    }
}

void AnimatedSvgPainter::paintSvgUseReference(MkSvgCanvas &canvas, const std::shared_ptr<SvgNode> &svg,
                                              const std::shared_ptr<UseInheritanceContext> &context,
                                              SvgNode & /*use*/, const UseStack &useStack)
{
    // No mapping here: the svg's own viewport, met in the tree walk, takes the use's width and
    // height in the place of its own, so the viewBox is mapped once.
    paintNodeImplWithUseContext(canvas, svg, context, useStack, nullptr);
}

// Clips to the use's size if both sides are positive, else to the symbol's viewBox, else not at
// all. A use with width 40 and no height, on a symbol with viewBox 0 0 24 24, is clipped to 24 by
// 24.
void AnimatedSvgPainter::applySymbolOverflowClipping(MkSvgCanvas &canvas, SvgNode &use, SvgNode &symbol)
{
    const QString overflow =
        getInheritedString(symbol, QStringLiteral("overflow")).value_or(QString()).toLower();
    // A missing overflow value reads as an empty string and therefore clips, like any word other
    // than visible.
    if (overflow == u"visible") {
        return;
    }
    const double width = getNumber(use, QStringLiteral("width")).value_or(0);
    const double height = getNumber(use, QStringLiteral("height")).value_or(0);
    if (width > 0 && height > 0) {
        canvas.clipRect(QRectF(0, 0, width, height), true);
        return;
    }
    if (const std::optional<QRectF> viewBox =
            parseViewBox(getString(symbol, QStringLiteral("viewBox")).value_or(QString()))) {
        canvas.clipRect(*viewBox, true);
    }
}

bool AnimatedSvgPainter::wouldCreateParentCycle(const SvgNode &target, const SvgNode &use)
{
    // The whole chain, not a fixed number of levels: a target further up would still make the
    // chain circular once it is re-parented under the use.
    QSet<const SvgNode *> seen;
    for (const SvgNode *node = &use; node; node = node->parent()) {
        // The walk starts at the use itself, so a use that is its own target counts as a cycle.
        // The seen set ends the loop when the chain is already a ring without the target in it,
        // and that is reported as a cycle too.
        if (node == &target || seen.contains(node)) {
            return true;
        }
        seen.insert(node);
    }
    return false;
}

void AnimatedSvgPainter::paintSwitch(MkSvgCanvas &canvas, const std::shared_ptr<SvgNode> &node,
                                     const UseStack &useStack)
{
    // Draws at most one child, and nothing when none is chosen. The stack is passed on so that
    // references inside the switch are still checked against the uses around it.
    if (const std::shared_ptr<SvgNode> child = resolveActiveSwitchChild(*node)) {
        paintNodeImpl(canvas, child, useStack);
    }
}
