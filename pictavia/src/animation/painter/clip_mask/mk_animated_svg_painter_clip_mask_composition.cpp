/*
 * Paints an element through its mask by drawing the content into one layer and the mask into a
 * second that is combined with it. applyAdvancedMask() resolves the reference, stops recursion and
 * works out the region; renderWithMaskComposition() then takes the nested or the outermost route,
 * the latter ending in composeMaskLayers(). The active mask ids and the nesting context live in
 * AnimatedSvgPaintState::current(), and scope objects undo changes to them on every exit. A result
 * of true means the element has been dealt with, even if nothing was drawn; false means no mask
 * was found and the content has not been painted.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Takes the mask id out of the active set on every exit; an emptied set goes back to none.
class MaskCompositionActiveId
{
public:
    // The id must not be active already, because the destructor would then remove it while the
    // outer holder still needs it. applyAdvancedMask() checks for that first.
    explicit MaskCompositionActiveId(const QString &id) : m_id(id)
    {
        std::optional<QSet<QString>> &active = AnimatedSvgPaintState::current().activeMaskIds;
        if (!active) {
            active = QSet<QString>();
        }
        active->insert(m_id);
    }
    ~MaskCompositionActiveId()
    {
        std::optional<QSet<QString>> &active = AnimatedSvgPaintState::current().activeMaskIds;
        if (active) {
            active->remove(m_id);
            if (active->isEmpty()) {
                active.reset();
            }
        }
    }
    MaskCompositionActiveId(const MaskCompositionActiveId &) = delete;
    MaskCompositionActiveId &operator=(const MaskCompositionActiveId &) = delete;

private:
    QString m_id;
};

// One side below 1e-6 is enough; the absolute value lets a rectangle with negative width or height
// count by its size.
bool maskCompositionHasNoArea(const QRectF &region)
{
    return std::abs(region.width()) < 1e-6 || std::abs(region.height()) < 1e-6;
}

} // namespace

// Saves the current context before replacing it, and the destructor puts it back. Scopes must
// therefore end in reverse order of creation, as local variables do.
MaskNestingScope::MaskNestingScope(std::optional<MaskNestingContext> context)
    : m_previous(AnimatedSvgPaintState::current().activeMaskNestingContext)
{
    AnimatedSvgPaintState::current().activeMaskNestingContext = std::move(context);
}

MaskNestingScope::~MaskNestingScope()
{
    AnimatedSvgPaintState::current().activeMaskNestingContext = m_previous;
}

// Packs the painting arguments into the callback that draws the unmasked content, then leaves the
// decision to applyAdvancedMask().
bool AnimatedSvgPainter::applyAdvancedMaskWrapper(MkSvgCanvas &canvas, const std::shared_ptr<SvgNode> &node,
                                                  const UseStack &useStack, SvgNode *foreignObjectParent,
                                                  bool hidden,
                                                  const std::shared_ptr<UseInheritanceContext> &useContext)
{
    if (!referencedUrlId(*node, QStringLiteral("mask"))) {
        return false;
    }
    return applyAdvancedMask(
        canvas, *node,
        [&] { paintNodeContentWithinMask(canvas, node, useStack, foreignObjectParent, hidden, useContext); },
        useStack);
}

bool AnimatedSvgPainter::applyAdvancedMask(MkSvgCanvas &canvas, SvgNode &node, const MaskContentCallback &content,
                                           const UseStack &useStack)
{
    const std::optional<QString> id = referencedUrlId(node, QStringLiteral("mask"));
    if (!id) {
        return false;
    }
    const std::shared_ptr<SvgNode> mask = findDocumentElement(*id);
    if (!mask || mask->tag() != u"mask") {
        return false;
    }
    const std::optional<QSet<QString>> &active = AnimatedSvgPaintState::current().activeMaskIds;
    if (active && (active->contains(*id) || active->size() >= kMaxActiveMasks)) {
        // A mask met inside its own content, or too deep: the element goes unmasked.
        content();
        return true;
    }
    const SvgMaskType type = parseMaskType(*mask, node);
    std::optional<QRectF> region = computeMaskBounds(*mask, node);
    // With no region the content callback isn't run, so the element stays invisible, and true
    // keeps the caller from painting it unmasked.
    if (!region || maskCompositionHasNoArea(*region)) {
        return true;
    }
    // Done after the test for area, so a mask of no size is not made visible by the margin added
    // for its blur.
    if (checkMaskContentForFeathering(*mask)) {
        region = expandMaskBoundsForFeathering(*region, *mask);
    }
    // Needs a name: an unnamed temporary would be destroyed at once, and the id would not be
    // active while the mask is drawn.
    const MaskCompositionActiveId activeId(*id);
    renderWithMaskComposition(canvas, *region, *mask, type, node, content, useStack);
    return true;
}

// Chooses by whether another mask is already being composed. The device-space region goes into the
// nesting context, while composeMaskLayers() gets the region in the canvas's current user space.
void AnimatedSvgPainter::renderWithMaskComposition(MkSvgCanvas &canvas, const QRectF &region, SvgNode &mask,
                                                   SvgMaskType type, SvgNode &masked,
                                                   const MaskContentCallback &content, const UseStack &useStack)
{
    // Regions of masks inside masks are compared where they land, whatever user space each
    // was measured in.
    const QRectF deviceRegion = canvas.currentTransform().mapRect(region);
    // Has to be a copy, since the scope created in the callback replaces the shared context while
    // the outer one is still in use.
    const std::optional<MaskNestingContext> outer = AnimatedSvgPaintState::current().activeMaskNestingContext;
    if (outer) {
        applyNestedMaskWithIntersection(
            canvas, masked, deviceRegion, mask, type, *outer,
            [&] {
                const MaskNestingScope child(outer->withChildMask(deviceRegion));
                content();
            },
            useStack);
        return;
    }
    // Lives until the method returns, so it covers both the content and the mask's own content; a
    // mask met in either takes the nested route above.
    const MaskNestingScope nesting(MaskNestingContext{1, deviceRegion});
    composeMaskLayers(canvas, region, type, content,
                      [&] { paintMaskContentWithFeathering(canvas, mask, masked, useStack); });
}

void AnimatedSvgPainter::composeMaskLayers(MkSvgCanvas &canvas, const QRectF &bounds, SvgMaskType type,
                                           const MaskContentCallback &content,
                                           const MaskContentCallback &maskContent)
{
    // The content goes into one layer; the mask's, drawn into a second over it, keeps the
    // content only where the mask covers it.
    if (!canvas.saveLayer(bounds, MkSvgPaint())) {
        return;
    }
    content();
    // A luminance mask works by the brightness of what it draws, an alpha mask by its opacity.
    const MkSvgPaint maskPaint = type == SvgMaskType::luminance ? createLuminanceMaskPaint() : createAlphaMaskPaint();
    if (canvas.saveLayer(bounds, maskPaint)) {
        maskContent();
        // Closing the inner layer combines the mask with the content beneath it; the outer restore
        // then puts the finished result on the canvas. The order can't be swapped.
        canvas.restore();
    }
    canvas.restore();
}

// True when the node or a descendant has a filter with a blur, or an opacity strictly between 0
// and 1. The walk stops at the first hit, and a refused visit counts as no.
bool AnimatedSvgPainter::checkMaskContentForFeathering(SvgNode &node)
{
    if (!takeVisit()) {
        return false;
    }
    const std::optional<QString> filterId = SvgFilterPassRunner::getFilterId(node);
    if (filterId && !filterId->isEmpty() && filterContainsBlur(*filterId)) {
        return true;
    }
    // The style entry wins over the attribute, which is read only when the style has none.
    std::optional<QString> opacity = AnimatedSvgPictureState::extractStyleValue(node, QStringLiteral("opacity"));
    if (!opacity) {
        opacity = valueText(node.getAttributeValue(QStringLiteral("opacity")));
    }
    bool ok = false;
    // Text that isn't a plain number, such as "50%" or an empty string, fails to parse and doesn't
    // count.
    const double value = mkTrim(*opacity).toDouble(&ok);
    if (ok && value > 0 && value < 1) {
        return true;
    }
    const QList<std::shared_ptr<SvgNode>> children = node.children();
    return std::any_of(children.cbegin(), children.cend(),
                       [this](const std::shared_ptr<SvgNode> &child) { return checkMaskContentForFeathering(*child); });
}

// Looks at the filter's direct children only; an id that matches no element gives false.
bool AnimatedSvgPainter::filterContainsBlur(const QString &filterId) const
{
    const std::shared_ptr<SvgNode> filter = findDocumentElement(filterId);
    if (!filter) {
        return false;
    }
    const QList<std::shared_ptr<SvgNode>> &children = filter->children();
    return std::any_of(children.cbegin(), children.cend(),
                       [](const std::shared_ptr<SvgNode> &child) { return child->tag() == u"feGaussianBlur"; });
}

// Adds three times the largest blur deviation on each side: a deviation of 4 gives 12, so a region
// of 100 by 50 becomes 124 by 74.
QRectF AnimatedSvgPainter::expandMaskBoundsForFeathering(const QRectF &region, SvgNode &mask)
{
    double radius = 0;
    // Because the maximum starts at 0, negative deviations have no effect.
    findMaxBlurRadius(mask, [&radius](double deviation) { radius = std::max(radius, deviation); });
    const double extra = 3 * radius;
    // Also the way out for a mask whose soft edge comes from opacity alone: there is no blur, so
    // the region stays as it was.
    if (!(extra > 0)) {
        return region;
    }
    return region.adjusted(-extra, -extra, extra, extra);
}

// Reports the blur deviations found in the filters of the node and its descendants, one call per
// number, and leaves it to the callback to combine them.
void AnimatedSvgPainter::findMaxBlurRadius(SvgNode &node, const std::function<void(double)> &report)
{
    if (!takeVisit()) {
        return;
    }
    const std::optional<QString> filterId = SvgFilterPassRunner::getFilterId(node);
    const std::shared_ptr<SvgNode> filter =
        filterId && !filterId->isEmpty() ? findDocumentElement(*filterId) : nullptr;
    if (filter) {
        static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
        for (const std::shared_ptr<SvgNode> &primitive : filter->children()) {
            const std::optional<QString> deviation = getString(*primitive, QStringLiteral("stdDeviation"));
            if (primitive->tag() != u"feGaussianBlur" || !deviation) {
                continue;
            }
            // The attribute may hold two numbers, one per axis. "2 5" reports both, so the
            // caller's maximum becomes 5; pieces that don't parse are skipped.
            for (const QString &piece : mkTrim(*deviation).split(separators, Qt::SkipEmptyParts)) {
                bool ok = false;
                const double value = piece.toDouble(&ok);
                if (ok) {
                    report(value);
                }
            }
        }
    }
    // Children are searched even when this node has a blur of its own, as a larger one may sit
    // further down.
    const QList<std::shared_ptr<SvgNode>> children = node.children();
    for (const std::shared_ptr<SvgNode> &child : children) {
        findMaxBlurRadius(*child, report);
    }
}

// Serves as the content callback of applyAdvancedMaskWrapper(). It may also run without a content
// layer of its own, when applyAdvancedMask() finds the mask already active or the limit reached.
void AnimatedSvgPainter::paintNodeContentWithinMask(MkSvgCanvas &canvas, const std::shared_ptr<SvgNode> &node,
                                                    const UseStack &useStack, SvgNode *foreignObjectParent,
                                                    bool hidden,
                                                    const std::shared_ptr<UseInheritanceContext> &useContext)
{
    // Inside the content layer a group still takes its own layer, so its opacity shows.
    paintElementBody(canvas, node, useStack, foreignObjectParent, hidden, useContext, false);
}
