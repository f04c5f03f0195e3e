/*
 * Answers a script's questions about the SVG tree and carries out its changes: finding nodes by
 * selector, reading and writing attributes, applying CSS text, and measuring boxes and paths.
 * Reads go mostly through attributeText, so geometry follows a running animation, and
 * parseAttrDouble turns the text into numbers. CSS text is parsed into rules, each rule's selector
 * is resolved by querySelectorAll, and the declarations are written by setAttr as plain
 * attributes. Lengths and points along a shape first turn the node into a painter path with
 * nodeToPath. No document state is kept between calls.
 */
#include "pictavia/src/animation/script/mk_svg_js_dom_channels.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/css/mk_css_selectors.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/mk_svg_path_measure.h"
#include "pictavia/src/animation/smil/mk_animatable_svg_attribute.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

// Commas and white space both separate, so "0, 0 100 50" gives four parts. A missing viewBox gives
// an empty list, and callers must check for four parts before they index.
QStringList domChannelsViewBoxParts(const SvgNode &node)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    const std::optional<QString> text = SvgJsDomChannels::attributeText(node, QStringLiteral("viewBox"));
    return text ? mkTrim(*text).split(separators, Qt::SkipEmptyParts) : QStringList();
}

// Compares whole words: a class of "big red" holds red but not re.
bool domChannelsClassListHolds(const SvgNode &node, const QString &name)
{
    const std::optional<QString> &className = node.className();
    return className && className->split(u' ').contains(name);
}

// A geometry attribute as a number, 0 when absent or unreadable.
double domChannelsNumber(const SvgNode &node, const char *name)
{
    return SvgJsDomChannels::parseAttrDouble(SvgJsDomChannels::attributeText(node, QString::fromLatin1(name)))
        .value_or(0);
}

} // namespace

// Chooses the type under which setAttr stores a written value. The name must be in its hyphenated
// form, as in stroke-width. A name found in none of the groups is stored as a string, so a script
// can write attributes unknown here.
SvgAttributeType SvgJsDomChannels::inferType(const QString &name)
{
    static const QSet<QString> colors = {
        QStringLiteral("fill"), QStringLiteral("stroke"), QStringLiteral("stop-color"),
        QStringLiteral("color"), QStringLiteral("flood-color"), QStringLiteral("lighting-color")};
    static const QSet<QString> numbers = {
        QStringLiteral("opacity"), QStringLiteral("fill-opacity"), QStringLiteral("stroke-opacity"),
        QStringLiteral("stop-opacity"), QStringLiteral("flood-opacity")};
    static const QSet<QString> lengths = {
        QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("cx"), QStringLiteral("cy"),
        QStringLiteral("r"), QStringLiteral("rx"), QStringLiteral("ry"), QStringLiteral("width"),
        QStringLiteral("height"), QStringLiteral("x1"), QStringLiteral("y1"), QStringLiteral("x2"),
        QStringLiteral("y2"), QStringLiteral("stroke-width"), QStringLiteral("font-size")};
    if (colors.contains(name)) {
        return SvgAttributeType::color;
    }
    if (numbers.contains(name)) {
        return SvgAttributeType::number;
    }
    if (name == u"transform") {
        return SvgAttributeType::transform;
    }
    if (name == u"d") {
        return SvgAttributeType::path;
    }
    if (name == u"stroke-dasharray") {
        return SvgAttributeType::list;
    }
    return lengths.contains(name) ? SvgAttributeType::length : SvgAttributeType::string;
}

// Puts a hyphen before each ASCII capital and lowers it: strokeWidth becomes stroke-width. It
// suits style property names only, since an attribute name with a real capital, such as viewBox,
// would turn into view-box.
QString SvgJsDomChannels::camelToKebab(const QString &name)
{
    QString kebab;
    // Leaves room for four hyphens; a longer result merely grows the string.
    kebab.reserve(name.size() + 4);
    for (const QChar c : name) {
        if (c >= u'A' && c <= u'Z') {
            kebab += u'-';
            kebab += c.toLower();
        } else {
            kebab += c;
        }
    }
    return kebab;
}

void SvgJsDomChannels::setAttr(SvgNode &node, const QString &name, const QString &value)
{
    node.setAttribute(name, value, value, inferType(name));
    // The node keeps no derived state of its own; the picture drops its caches on the repaint
    // that every write asks for.
    if (name == u"class") {
        // Class selectors read className() and not the attribute, so both must change together. An
        // empty value is stored as no class.
        node.setClassName(value.isEmpty() ? std::nullopt : std::optional<QString>(value));
    }
}

// Lists the start node and all its descendants in document order, or nothing for a null start. The
// list shares ownership of the nodes, so they stay alive even if the caller changes the tree while
// going through it.
QList<std::shared_ptr<SvgNode>> SvgJsDomChannels::walkNodes(const std::shared_ptr<SvgNode> &node)
{
    QList<std::shared_ptr<SvgNode>> nodes;
    if (!node) {
        return nodes;
    }
    // Without recursion: a script's document may nest deeply.
    QList<std::shared_ptr<SvgNode>> stack{node};
    while (!stack.isEmpty()) {
        std::shared_ptr<SvgNode> current = stack.takeLast();
        const auto &children = current->children();
        // Children are pushed last to first so that the first is popped next. For a root with
        // children b and c, where b holds d, the result is root, b, d, c.
        for (auto child = children.crbegin(); child != children.crend(); ++child) {
            stack.append(*child);
        }
        nodes.append(std::move(current));
    }
    return nodes;
}

std::optional<QString> SvgJsDomChannels::attributeText(const SvgNode &node, const QString &name)
{
    // A script reads what was written ("red"), not the parsed value's own form, unless an
    // animation drives the attribute now.
    const AnimatableSvgAttribute *attribute = node.attribute(name);
    if (attribute && !attribute->isAnimated()) {
        if (std::optional<QString> raw = node.getRawAttributeValue(name)) {
            return raw;
        }
    }
    // Reached for an animated attribute, or when the node has no written text for the name. An
    // empty optional means that there is no value, which callers can tell apart from an empty
    // text.
    const QVariant value = node.getAttributeValue(name);
    if (!value.isValid()) {
        return std::nullopt;
    }
    return svgValueText(value);
}

// Tries the selector forms in a fixed order: a comma list, [attribute], tag#id, tag.class, #id,
// .class and last a bare tag. A blank selector or a null start finds nothing.
QList<std::shared_ptr<SvgNode>> SvgJsDomChannels::querySelectorAll(const std::shared_ptr<SvgNode> &start,
                                                                   const QString &rawSelector)
{
    const QString selector = mkTrim(rawSelector);
    QList<std::shared_ptr<SvgNode>> result;
    if (selector.isEmpty() || !start) {
        return result;
    }
    if (selector.contains(u',')) {
        QSet<QString> seenIds;
        bool seenWithoutId = false;
        // Each part is resolved by a call of its own, which trims it. Results follow the order of
        // the parts, so "circle, rect" lists the circles before the rects.
        for (const QString &part : selector.split(u',')) {
            for (const std::shared_ptr<SvgNode> &node : querySelectorAll(start, part)) {
                if (node->id()) {
                    if (!seenIds.contains(*node->id())) {
                        seenIds.insert(*node->id());
                        result.append(node);
                    }
                } else if (!seenWithoutId) {
                    seenWithoutId = true;
                    result.append(node);
                }
            }
        }
        return result;
    }
    // Must come before the searches for # and a dot, since an attribute value may contain either:
    // [href="#a"] would otherwise be read as a tag and an id.
    if (selector.startsWith(u'[') && selector.endsWith(u']')) {
        return queryByAttr(start, selector.mid(1, selector.size() - 2));
    }
    const qsizetype hash = selector.indexOf(u'#');
    // Position 0 means a bare #id, which is handled further down. In rect#a the mark is at 4,
    // giving tag rect and id a; if the node with that id is a circle, the result is empty.
    if (hash >= 1) {
        const QString tag = mkTrim(selector.left(hash));
        const QString id = mkTrim(selector.mid(hash + 1));
        const std::shared_ptr<SvgNode> node = start->findById(id);
        if (node && (tag.isEmpty() || node->tag() == tag)) {
            result.append(node);
        }
        return result;
    }
    const qsizetype dot = selector.indexOf(u'.');
    // Here too, position 0 is left for the bare .class form below.
    if (dot >= 1) {
        const QString tag = mkTrim(selector.left(dot));
        const QString className = mkTrim(selector.mid(dot + 1));
        for (const std::shared_ptr<SvgNode> &node : walkNodes(start)) {
            if (node->tag() == tag && domChannelsClassListHolds(*node, className)) {
                result.append(node);
            }
        }
        return result;
    }
    if (selector.startsWith(u'#')) {
        if (const std::shared_ptr<SvgNode> node = start->findById(selector.mid(1))) {
            result.append(node);
        }
        return result;
    }
    if (selector.startsWith(u'.')) {
        const QString className = selector.mid(1);
        for (const std::shared_ptr<SvgNode> &node : walkNodes(start)) {
            if (domChannelsClassListHolds(*node, className)) {
                result.append(node);
            }
        }
        return result;
    }
    // Whatever is left is taken whole as a tag name.
    return start->findByTag(selector);
}

// Takes the text between the brackets, either a name alone or a name, an operator and a value.
QList<std::shared_ptr<SvgNode>> SvgJsDomChannels::queryByAttr(const std::shared_ptr<SvgNode> &start,
                                                              const QString &inner)
{
    QList<std::shared_ptr<SvgNode>> result;
    // The plain = has to be last because the other operators contain it. Tried first, it would
    // split href*="a" into the name href* and the value a.
    static const QString operators[] = {QStringLiteral("*="), QStringLiteral("^="), QStringLiteral("$="),
                                        QStringLiteral("~="), QStringLiteral("=")};
    QString op;
    qsizetype at = -1;
    for (const QString &candidate : operators) {
        const qsizetype index = inner.indexOf(candidate);
        // An operator at position 0 would leave no attribute name, so it does not count.
        if (index >= 1) {
            op = candidate;
            at = index;
            break;
        }
    }
    const QList<std::shared_ptr<SvgNode>> nodes = walkNodes(start);
    // A name alone asks only whether the node has a value for it.
    if (at < 0) {
        const QString name = mkTrim(inner);
        for (const std::shared_ptr<SvgNode> &node : nodes) {
            if (node->getAttributeValue(name).isValid()) {
                result.append(node);
            }
        }
        return result;
    }
    const QString name = mkTrim(inner.left(at));
    QString value = mkTrim(inner.mid(at + op.size()));
    // Quotes are optional in the selector, so "a", 'a' and a compare alike.
    value.remove(u'"');
    value.remove(u'\'');
    for (const std::shared_ptr<SvgNode> &node : nodes) {
        const QString text = attributeText(*node, name).value_or(QString());
        // For the text "big red", ^=big, $=red, *="g r" and ~=red match, while =red does not, as
        // it needs the whole text.
        const bool matches = op == u"=" ? text == value
                             : op == u"*=" ? text.contains(value)
                             : op == u"^=" ? text.startsWith(value)
                             : op == u"$=" ? text.endsWith(value)
                                           : text.split(u' ').contains(value);
        if (matches) {
            result.append(node);
        }
    }
    return result;
}

// Reads the number at the start of the text and drops what follows: 12.5px gives 12.5. An exponent
// needs digits, so 2em gives 2 and 1e2 gives 100. Text that does not start with a number, such as
// auto, gives an empty optional.
std::optional<double> SvgJsDomChannels::parseAttrDouble(const std::optional<QString> &text)
{
    if (!text) {
        return std::nullopt;
    }
    static const QRegularExpression leading(
        QStringLiteral("^[+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?"));
    const QString trimmed = mkTrim(*text);
    const QRegularExpressionMatch match = leading.match(trimmed);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return svgReadDecimal(match.capturedView());
}

// Writes the declarations once, to the nodes that match now; a node added later does not receive
// them. Returns true if at least one attribute was written.
bool SvgJsDomChannels::applyCssToDocument(SvgDocument &document, const QString &css)
{
    if (css.isEmpty()) {
        return false;
    }
    bool applied = false;
    for (const CssSelectorRule &rule : CssParser::parseSelectorRules(css)) {
        // Rules apply in the order the parser returns them, so a later one overwrites an earlier
        // one on the same property. Each query also sees earlier writes: [fill=red] matches a node
        // that a previous rule has just filled red.
        for (const std::shared_ptr<SvgNode> &node : querySelectorAll(document.root(), rule.selectorText())) {
            for (const auto &[property, value] : rule.declarations()) {
                setAttr(*node, property, value);
                applied = true;
            }
        }
    }
    return applied;
}

// Accepts markup with style elements or bare CSS, and reports whether any attribute was written.
bool SvgJsDomChannels::injectCss(SvgDocument &document, const QString &html)
{
    // The lazy match ends at the nearest closing tag, so two style elements stay separate. The
    // class [\s\S] also covers line breaks, which a plain dot would not.
    static const QRegularExpression style(QStringLiteral("<style[^>]*>([\\s\\S]*?)</style>"),
                                          QRegularExpression::CaseInsensitiveOption);
    bool applied = false;
    bool found = false;
    for (const QRegularExpressionMatch &match : style.globalMatch(html)) {
        found = true;
        // The call stands left of the || on purpose. The other way round, once one block had
        // applied, the remaining blocks would be skipped.
        applied = applyCssToDocument(document, match.captured(1)) || applied;
    }
    // Bare CSS is tried only when there was no style element, and the brace test keeps ordinary
    // text from the parser.
    if (!found && html.contains(u'{')) {
        applied = applyCssToDocument(document, html);
    }
    return applied;
}

QRectF SvgJsDomChannels::boundingClientRect(const SvgNode &node)
{
    double width = parseAttrDouble(attributeText(node, QStringLiteral("width"))).value_or(0);
    double height = parseAttrDouble(attributeText(node, QStringLiteral("height"))).value_or(0);
    // If either side is missing or 0, both are taken from the viewBox: width 200 without a height
    // and a viewBox of 0 0 100 50 gives 100 by 50. A viewBox part that cannot be read leaves that
    // side as it was.
    if (width == 0 || height == 0) {
        const QStringList parts = domChannelsViewBoxParts(node);
        if (parts.size() >= 4) {
            width = svgReadDecimal(parts[2]).value_or(width);
            height = svgReadDecimal(parts[3]).value_or(height);
        }
    }
    return QRectF(0, 0, width, height);
}

QList<QPointF> SvgJsDomChannels::parsePointsList(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    QList<double> numbers;
    for (const QString &part : mkTrim(text).split(separators, Qt::SkipEmptyParts)) {
        if (const std::optional<double> number = svgReadDecimal(part)) {
            numbers.append(*number);
        }
    }
    QList<QPointF> points;
    // Numbers are taken in pairs and an odd one at the end is dropped: "0,0 10,0 10" gives two
    // points.
    for (qsizetype i = 0; i + 1 < numbers.size(); i += 2) {
        points.append(QPointF(numbers[i], numbers[i + 1]));
    }
    return points;
}

// Works from the node's own attributes, without its transform or stroke width. Basic shapes have a
// formula each; other tags use their width and height, then their viewBox, and finally an empty
// rectangle.
QRectF SvgJsDomChannels::computeBBox(const SvgNode &node)
{
    const QString &tag = node.tag();
    const auto number = [&node](const char *name) { return domChannelsNumber(node, name); };
    if (tag == u"rect") {
        return QRectF(number("x"), number("y"), number("width"), number("height"));
    }
    if (tag == u"circle") {
        const double r = number("r");
        // A circle at 50, 50 with radius 10 gives left 40, top 40 and sides of 20.
        return QRectF(number("cx") - r, number("cy") - r, 2 * r, 2 * r);
    }
    if (tag == u"ellipse") {
        const double rx = number("rx");
        const double ry = number("ry");
        return QRectF(number("cx") - rx, number("cy") - ry, 2 * rx, 2 * ry);
    }
    if (tag == u"line") {
        // A line drawn from right to left would give a negative width. Normalizing swaps the
        // edges, so x from 10 to 0 becomes left 0 and width 10.
        return QRectF(QPointF(number("x1"), number("y1")), QPointF(number("x2"), number("y2"))).normalized();
    }
    if (tag == u"polyline" || tag == u"polygon") {
        const QList<QPointF> points =
            parsePointsList(attributeText(node, QStringLiteral("points")).value_or(QString()));
        // The search for the extremes starts from the first point, so there must be one.
        if (points.isEmpty()) {
            return QRectF();
        }
        double left = points.first().x();
        double right = left;
        double top = points.first().y();
        double bottom = top;
        for (const QPointF &point : points) {
            left = std::min(left, point.x());
            right = std::max(right, point.x());
            top = std::min(top, point.y());
            bottom = std::max(bottom, point.y());
        }
        return QRectF(QPointF(left, top), QPointF(right, bottom));
    }
    if (tag == u"path") {
        const std::optional<QPainterPath> path = nodeToPath(node);
        return path ? path->boundingRect() : QRectF();
    }
    const std::optional<double> width = parseAttrDouble(attributeText(node, QStringLiteral("width")));
    const std::optional<double> height = parseAttrDouble(attributeText(node, QStringLiteral("height")));
    // Both sides are needed here; with only one of them, the viewBox decides, including its
    // origin.
    if (width && height) {
        return QRectF(0, 0, *width, *height);
    }
    const QStringList parts = domChannelsViewBoxParts(node);
    if (parts.size() >= 4) {
        const auto part = [&parts](int index) { return svgReadDecimal(parts[index]).value_or(0); };
        return QRectF(part(0), part(1), part(2), part(3));
    }
    return QRectF();
}

// Builds the outline that the length functions measure. An empty optional means that the tag has
// no outline or that a polyline or polygon has fewer than two points.
std::optional<QPainterPath> SvgJsDomChannels::nodeToPath(const SvgNode &node)
{
    const QString &tag = node.tag();
    const auto number = [&node](const char *name) { return domChannelsNumber(node, name); };
    if (tag == u"path") {
        return AnimatedSvgPainter::buildPath(attributeText(node, QStringLiteral("d")).value_or(QString()));
    }
    QPainterPath path;
    if (tag == u"line") {
        path.moveTo(number("x1"), number("y1"));
        path.lineTo(number("x2"), number("y2"));
        return path;
    }
    if (tag == u"polyline" || tag == u"polygon") {
        const QList<QPointF> points =
            parsePointsList(attributeText(node, QStringLiteral("points")).value_or(QString()));
        if (points.size() < 2) {
            return std::nullopt;
        }
        path.moveTo(points.first());
        for (qsizetype i = 1; i < points.size(); ++i) {
            path.lineTo(points[i]);
        }
        if (tag == u"polygon") {
            // Closing adds the edge back to the start. The points 0,0 3,0 3,4 measure 7 as a
            // polyline and 12 as a polygon.
            path.closeSubpath();
        }
        return path;
    }
    if (tag == u"rect") {
        const double x = number("x");
        const double y = number("y");
        const double width = number("width");
        const double height = number("height");
        // The starting corner and direction decide which point a distance means. On a rect 10 wide
        // and 5 high at 0, 0, distance 12 lies 2 down the right side, at 10, 2.
        path.moveTo(x, y);
        path.lineTo(x + width, y);
        path.lineTo(x + width, y + height);
        path.lineTo(x, y + height);
        path.closeSubpath();
        return path;
    }
    if (tag == u"circle" || tag == u"ellipse") {
        const double rx = tag == u"circle" ? number("r") : number("rx");
        const double ry = tag == u"circle" ? number("r") : number("ry");
        const QRectF box(number("cx") - rx, number("cy") - ry, 2 * rx, 2 * ry);
        // From the rightmost point towards increasing y: a negative sweep in Qt's angles.
        path.arcMoveTo(box, 0);
        path.arcTo(box, 0, -360);
        path.closeSubpath();
        return path;
    }
    return std::nullopt;
}

double SvgJsDomChannels::computeTotalLength(const SvgNode &node)
{
    const std::optional<QPainterPath> path = nodeToPath(node);
    // A node without an outline, such as a group, has length 0.
    return path ? MkSvgPathMeasure(*path).totalLength() : 0;
}

QPointF SvgJsDomChannels::computePointAtLength(const SvgNode &node, double distance)
{
    const std::optional<QPainterPath> path = nodeToPath(node);
    if (!path) {
        return QPointF();
    }
    const MkSvgPathMeasure measure(*path);
    // With no contour to measure, the path's current position is the only point there is.
    if (measure.contourCount() == 0) {
        return path->currentPosition();
    }
    double remaining = distance;
    for (int contour = 0; contour < measure.contourCount(); ++contour) {
        const double length = measure.length(contour);
        // The distance is used up contour by contour. With lengths 10 and 5, distance 12 lies 2
        // into the second. Exactly 10 stays at the end of the first, because the comparison is
        // strict.
        if (remaining > length) {
            remaining -= length;
            continue;
        }
        // A negative distance is raised to 0 and gives the start of the first contour.
        return measure.pointAt(contour, std::max(0.0, remaining)).value_or(QPointF());
    }
    // Past the end: where the last contour ends.
    const int last = measure.contourCount() - 1;
    return measure.pointAt(last, measure.length(last)).value_or(path->currentPosition());
}
