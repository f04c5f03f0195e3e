#pragma once

#include "pictavia/src/animation/mk_svg_attribute_type.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

class SvgDocument;
class SvgNode;

// The script bridge's own reading of the document behind its DOM channels: attribute writes
// with their inferred types, a small selector engine, CSS applied once as attributes, and the
// client rectangle. Simpler than the engine's style matching on purpose: scripts get exactly
// what these rules give.
class SvgJsDomChannels
{
public:
    // The attribute type a script-set attribute gets, by exact name.
    static SvgAttributeType inferType(const QString &name);
    // "strokeWidth" → "stroke-width": every capital becomes "-" and its lower case.
    static QString camelToKebab(const QString &name);
    // Writes the text as the attribute's new, not animated, base value; "class" also becomes
    // the node's class name (none when empty). Writing "id" leaves the node's id as it was.
    static void setAttr(SvgNode &node, const QString &name, const QString &value);
    // The node and its descendants, depth-first in document order.
    static QList<std::shared_ptr<SvgNode>> walkNodes(const std::shared_ptr<SvgNode> &node);
    // Groups split at ",", "[attr]" tests, "tag#id", "tag.class", "#id", ".class" and tag names;
    // nothing else (no combinators, universal or pseudo-classes) matches.
    static QList<std::shared_ptr<SvgNode>> querySelectorAll(const std::shared_ptr<SvgNode> &start,
                                                            const QString &selector);
    static QList<std::shared_ptr<SvgNode>> queryByAttr(const std::shared_ptr<SvgNode> &start,
                                                       const QString &inner);
    // The leading decimal number of the text with a trailing unit dropped ("50%" reads 50,
    // "1e3" reads 1000); none when absent, empty or not a number.
    static std::optional<double> parseAttrDouble(const std::optional<QString> &text);
    // Applies every rule of the CSS text once, as attributes, to the nodes matching now; true
    // when at least one declaration was applied.
    static bool applyCssToDocument(SvgDocument &document, const QString &css);
    // The CSS of every <style> block of the text, or the whole text when it has none but a "{".
    static bool injectCss(SvgDocument &document, const QString &html);
    // Width and height from the attributes, else from the viewBox; origin 0, 0.
    static QRectF boundingClientRect(const SvgNode &node);
    // The node's own box (its transform and children play no part); zeros for what has none.
    static QRectF computeBBox(const SvgNode &node);
    // The outline a shape draws, in its own coordinates; none for other tags or no geometry.
    static std::optional<QPainterPath> nodeToPath(const SvgNode &node);
    // Numbers split at white space and commas, paired into points; a last odd number is dropped.
    static QList<QPointF> parsePointsList(const QString &text);
    static double computeTotalLength(const SvgNode &node);
    // The point that far along the outline, contour by contour; past the end, the end.
    static QPointF computePointAtLength(const SvgNode &node, double distance);
    // The text form of an attribute, none when absent.
    static std::optional<QString> attributeText(const SvgNode &node, const QString &name);
};
