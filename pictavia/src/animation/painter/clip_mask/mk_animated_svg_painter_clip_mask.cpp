/*
 * Applies an element's clip-path to the canvas and measures element boxes that include the stroke.
 * The three compute...BoundsWithStroke() methods for nodes, uses and groups start with a fresh
 * visited set; localBoundsWithStroke() then chooses by tag, and the group and use versions call
 * back into it for children and targets. The visited set holds just the groups and uses being
 * measured at that moment, which stops reference cycles but lets one target count for several
 * uses. An empty optional means there is no box, which differs from a box of zero size.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

namespace {

// Missing, empty and "none" in any letter case count as unstroked. The stroke width isn't
// considered here.
bool clipMaskIsStroked(SvgNode &node)
{
    const QString stroke =
        mkTrim(AnimatedSvgPainter::valueText(AnimatedSvgPainter::getStyleOrAttributeValue(node, QStringLiteral("stroke"))))
            .toLower();
    return !stroke.isEmpty() && stroke != u"none";
}

// Moves each side outwards, so a width of 10 grown by 2 becomes 14.
QRectF clipMaskGrown(const QRectF &rect, double by)
{
    return QRectF(QPointF(rect.left() - by, rect.top() - by), QPointF(rect.right() + by, rect.bottom() + by));
}

} // namespace

std::shared_ptr<SvgNode> AnimatedSvgPainter::findDocumentElement(const QString &id) const
{
    return m_document->root() ? m_document->root()->findById(id) : nullptr;
}

std::optional<QString> AnimatedSvgPainter::referencedUrlId(SvgNode &node, const QString &property)
{
    // An empty id is treated like no reference, so callers can search with whatever they get.
    const std::optional<QString> id = extractPaintServerId(getStyleOrAttributeValue(node, property));
    if (!id || id->isEmpty()) {
        return std::nullopt;
    }
    return id;
}

void AnimatedSvgPainter::applyClipPath(MkSvgCanvas &canvas, SvgNode &node, const UseStack &useStack)
{
    const std::optional<QString> id = referencedUrlId(node, QStringLiteral("clip-path"));
    if (!id) {
        return;
    }
    const std::shared_ptr<SvgNode> clipPath = findDocumentElement(*id);
    // A reference to a missing element or to one with another tag leaves the node unclipped. That
    // differs from a real clipPath with no area, which hides it. The clip set below stays on the
    // canvas; nothing here restores it.
    if (!clipPath || clipPath->tag() != u"clipPath") {
        return;
    }
    const std::optional<QPainterPath> path = buildCascadingClipPathWithUnits(*clipPath, node, useStack);
    if (path && !isZeroAreaClipPath(*path)) {
        canvas.clipPath(*path, true);
        return;
    }
    // A clip that resolves to nothing hides the element and everything in it.
    canvas.clipPath(QPainterPath(), false);
}

void AnimatedSvgPainter::applyClipRuleToPath(QPainterPath &path, SvgNode &node)
{
    const QString rule = getInheritedString(node, QStringLiteral("clip-rule")).value_or(QString()).toLower();
    // Anything but "evenodd", a missing value included, selects the winding rule.
    path.setFillRule(rule == u"evenodd" ? Qt::OddEvenFill : Qt::WindingFill);
}

// Climbs from the node to the nearest clipPath or mask. That container's own display is tested
// before the walk stops there, while elements further out have no say.
bool AnimatedSvgPainter::isDisplayNoneInClipMaskChain(SvgNode &node)
{
    for (SvgNode *current = &node; current; current = current->parent()) {
        // The style attribute wins; the plain attribute is read only when the style has no display
        // entry.
        std::optional<QString> display =
            AnimatedSvgPictureState::extractStyleValue(*current, QStringLiteral("display"));
        if (!display) {
            display = valueText(current->getAttributeValue(QStringLiteral("display")));
        }
        if (mkTrim(*display).toLower() == u"none") {
            return true;
        }
        if (current->tag() == u"clipPath" || current->tag() == u"mask") {
            return false;
        }
    }
    return false;
}

std::optional<QRectF> AnimatedSvgPainter::computeNodeLocalBoundsWithStroke(SvgNode &node)
{
    BoundsVisited visited;
    return localBoundsWithStroke(node, visited);
}

std::optional<QRectF> AnimatedSvgPainter::computeUseBoundsWithStroke(SvgNode &use)
{
    BoundsVisited visited;
    return useBoundsWithStroke(use, visited);
}

std::optional<QRectF> AnimatedSvgPainter::computeGroupBoundsWithStroke(SvgNode &node)
{
    BoundsVisited visited;
    return groupBoundsWithStroke(node, visited);
}

std::optional<QRectF> AnimatedSvgPainter::localBoundsWithStroke(SvgNode &node, BoundsVisited &visited)
{
    // A refused visit ends this branch without a box, and the callers simply leave it out of the
    // union.
    if (!takeVisit()) {
        return std::nullopt;
    }
    const QString &tag = node.tag();
    if (tag == u"text" || tag == u"tspan") {
        return computeTextMaskBounds(node);
    }
    if (tag == u"g" || tag == u"svg" || tag == u"a") {
        return groupBoundsWithStroke(node, visited);
    }
    if (tag == u"use") {
        return useBoundsWithStroke(node, visited);
    }
    const std::optional<QRectF> bounds = computeNodeLocalBounds(node);
    if (!bounds || !clipMaskIsStroked(node)) {
        return bounds;
    }
    const double strokeWidth = getInheritedNumber(node, QStringLiteral("stroke-width")).value_or(1);
    // Half of the stroke lies outside the outline: a width of 4 adds 2 on each side, and a missing
    // width counts as 1 and adds 0.5.
    return clipMaskGrown(*bounds, strokeWidth / 2);
}

std::optional<QRectF> AnimatedSvgPainter::groupBoundsWithStroke(SvgNode &node, BoundsVisited &visited)
{
    // An element met again inside its own bounds (a use of its own group) adds nothing.
    if (visited.contains(&node)) {
        return std::nullopt;
    }
    visited.insert(&node);
    // Stays empty until a child has a box. Starting from an empty rectangle instead would make a
    // group without boxes look measured.
    std::optional<QRectF> united;
    const QList<std::shared_ptr<SvgNode>> children = node.children();
    for (const std::shared_ptr<SvgNode> &child : children) {
        const std::optional<QRectF> bounds = localBoundsWithStroke(*child, visited);
        if (bounds) {
            united = united ? united->united(*bounds) : *bounds;
        }
    }
    // Taken out again so that a second use of this group elsewhere in the tree is measured too;
    // only a meeting inside itself is skipped.
    visited.remove(&node);
    return united;
}

std::optional<QRectF> AnimatedSvgPainter::useBoundsWithStroke(SvgNode &use, BoundsVisited &visited)
{
    if (visited.contains(&use)) {
        return std::nullopt;
    }
    QString reference = valueText(use.getAttributeValue(QStringLiteral("href")));
    // "href" has precedence, and "xlink:href" is read only when it is empty. One leading "#" is
    // then removed, so "#a" looks up "a".
    if (reference.isEmpty()) {
        reference = valueText(use.getAttributeValue(QStringLiteral("xlink:href")));
    }
    if (reference.startsWith(u'#')) {
        reference.remove(0, 1);
    }
    if (reference.isEmpty()) {
        return std::nullopt;
    }
    const std::shared_ptr<SvgNode> target = findDocumentElement(reference);
    if (!target) {
        return std::nullopt;
    }
    // Marks the use while its target is measured, so a target that contains this same use ends the
    // recursion instead of looping.
    visited.insert(&use);
    const std::optional<QRectF> bounds = localBoundsWithStroke(*target, visited);
    visited.remove(&use);
    if (!bounds) {
        return std::nullopt;
    }
    // The target's box is moved by the use's x and y: a box from (0,0) to (10,10) with x 5 and y 3
    // becomes (5,3) to (15,13).
    return bounds->translated(getNumber(use, QStringLiteral("x")).value_or(0),
                              getNumber(use, QStringLiteral("y")).value_or(0));
}

// Starts from the outline's box and widens it in steps for stroke, decoration and emphasis. Each
// step works on the result of the one before, so the margins add up. Text without an outline has
// no box.
std::optional<QRectF> AnimatedSvgPainter::computeTextMaskBounds(SvgNode &node)
{
    // The base box is that of the text's clip outline: its character boxes, or the fallback box
    // of a text of blanks.
    const std::optional<QPainterPath> outline = buildTextClipPath(node);
    if (!outline || outline->isEmpty()) {
        return std::nullopt;
    }
    QRectF box = outline->boundingRect();
    if (clipMaskIsStroked(node)) {
        box = clipMaskGrown(box, getInheritedNumber(node, QStringLiteral("stroke-width")).value_or(1) / 2);
    }
    const double fontSize = getInheritedNumber(node, QStringLiteral("font-size")).value_or(16);
    const QString decoration =
        getInheritedString(node, QStringLiteral("text-decoration")).value_or(QString()).toLower();
    if (!decoration.isEmpty() && decoration != u"none") {
        // A tenth of the font size, so 2 for a size of 20. The two tests below are independent:
        // "underline overline" extends both the bottom and the top.
        const double margin = 0.1 * fontSize;
        if (decoration.contains(u"underline")) {
            box.setBottom(box.bottom() + margin);
        }
        if (decoration.contains(u"overline")) {
            box.setTop(box.top() - margin);
        }
    }
    const QString emphasis =
        getInheritedString(node, QStringLiteral("text-emphasis")).value_or(QString()).toLower();
    if (!emphasis.isEmpty() && emphasis != u"none") {
        // Grows all four sides by half the font size, 8 for the default of 16.
        box = clipMaskGrown(box, 0.5 * fontSize);
    }
    return box;
}
