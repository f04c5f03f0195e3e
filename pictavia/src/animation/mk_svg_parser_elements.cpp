/*
 * Builds the SvgNode tree from the parsed XML. parseElement makes a node, types and stores its
 * attributes, then descends through parseChildElement, which calls parseElement again, so the
 * recursion is as deep as the elements are nested. Text containers take another path when they
 * hold elements: parseTextContainerChildren keeps text and elements in their order by wrapping
 * later text in unnamed tspan nodes. Character data is stored as an attribute under a reserved
 * name, with white space already collapsed.
 */
#include "pictavia/src/animation/mk_svg_parser.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_xml.h"
#include "pictavia/src/animation/smil/mk_smil_parser.h"

namespace {

// The reserved attribute name under which a node carries its own text. Writers and readers have to
// agree on it, and the string is built once because it is used for every piece of text.
const QString &textAttributeName()
{
    static const QString name = QStringLiteral("__text");
    return name;
}

// A bdo holds its text as a tspan does: the text painter draws it with the bdo's direction.
bool isTextContainer(const QString &tag)
{
    return tag == QLatin1String("text") || tag == QLatin1String("tspan") || tag == QLatin1String("textPath")
           || tag == QLatin1String("bdo");
}

// White space as a pattern's "\s" matches it (U+0085 is not among it).
bool isPatternWhiteSpace(char16_t unit)
{
    return unit != 0x85 && mkIsWhiteSpace(unit);
}

// Every run of white space becomes one space.
QString collapseWhiteSpace(QStringView text)
{
    QString collapsed;
    collapsed.reserve(text.size());
    // True while inside a run of white space, so that only its first character writes a space.
    // Tabs and line breaks come out as plain spaces too.
    bool inRun = false;
    for (QChar character : text) {
        if (isPatternWhiteSpace(character.unicode())) {
            if (!inRun) {
                collapsed += u' ';
            }
            inRun = true;
        } else {
            collapsed += character;
            inRun = false;
        }
    }
    return collapsed;
}

// Cleans one piece of text standing among elements. After collapsing there is at most one space at
// either end, so removing one character is a full trim. A piece of white space alone yields
// nothing if either end is trimmed, but stays a single space between two elements, where it
// separates words.
std::optional<QString> normalizeMixedTextSegment(QStringView text, bool trimLeading, bool trimTrailing)
{
    QString segment = collapseWhiteSpace(text);
    if (trimLeading && segment.startsWith(u' ')) {
        segment.remove(0, 1);
    }
    if (trimTrailing && segment.endsWith(u' ')) {
        segment.chop(1);
    }
    return segment.isEmpty() ? std::nullopt : std::optional<QString>(segment);
}

// The text of a title or desc element: its descendants' text, trimmed, runs of white space as
// one space.
std::optional<QString> extractElementText(const SvgXmlDocument &xml, qint32 element)
{
    const QString text = mkTrim(xml.descendantText(element));
    return text.isEmpty() ? std::nullopt : std::optional<QString>(collapseWhiteSpace(text));
}

// The text of a container without element children: its text and CDATA children joined. A
// tspan keeps one leading space, as a run between two elements does: it parts its words from
// the text before it.
std::optional<QString> extractDirectText(const SvgXmlDocument &xml, qint32 element,
                                         bool keepLeadingSpace)
{
    // Joined before collapsing, so a run of white space that crosses from a text child into a
    // CDATA child still becomes one space.
    QString joined;
    for (qint32 child = xml.node(element).firstChild; child >= 0; child = xml.node(child).nextSibling) {
        if (xml.node(child).kind != SvgXmlDocument::Kind::element) {
            joined += xml.node(child).text;
        }
    }
    if (mkIsBlank(joined)) {
        return std::nullopt;
    }
    const QString collapsed = collapseWhiteSpace(joined);
    const QString text = mkTrim(collapsed);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // The trailing space is dropped in either case: " a  b " gives " a b" for a tspan and "a b"
    // for the other containers.
    return keepLeadingSpace && collapsed.startsWith(u' ') ? u' ' + text : text;
}

// Copies the value and separates a missing attribute, which gives nothing, from an empty one,
// which gives an empty string.
std::optional<QString> attributeText(const SvgXmlDocument &xml, qint32 element, QStringView name)
{
    const QString *value = xml.attribute(element, name);
    return value ? std::optional<QString>(*value) : std::nullopt;
}

} // namespace

// Chooses the type from the name alone, never from the value. Names are compared with their case,
// and a name that is not listed is kept as a string.
SvgAttributeType SvgParser::inferAttributeType(const QString &name, bool isAnimationElement)
{
    static const QSet<QString> numberNames = {
        QStringLiteral("x"),  QStringLiteral("y"),  QStringLiteral("cx"), QStringLiteral("cy"),
        QStringLiteral("r"),  QStringLiteral("rx"), QStringLiteral("ry"), QStringLiteral("width"),
        QStringLiteral("height"), QStringLiteral("x1"), QStringLiteral("y1"), QStringLiteral("x2"),
        QStringLiteral("y2"), QStringLiteral("opacity"), QStringLiteral("fill-opacity"),
        QStringLiteral("stroke-opacity"), QStringLiteral("stroke-width"),
        QStringLiteral("stroke-miterlimit"), QStringLiteral("stroke-dashoffset"),
        QStringLiteral("font-size"), QStringLiteral("letter-spacing"),
        QStringLiteral("word-spacing"), QStringLiteral("textLength"), QStringLiteral("offset")};
    // Has to come before the colour test: on an animation element "fill" says what happens after
    // the animation ends, with values such as "freeze", and must not be parsed as a colour.
    if (isAnimationElement
        && (name == QLatin1String("fill") || name == QLatin1String("calcMode") || name == QLatin1String("additive") || name == QLatin1String("accumulate"))) {
        return SvgAttributeType::string;
    }
    if (numberNames.contains(name)) {
        return SvgAttributeType::number;
    }
    if (name == QLatin1String("fill") || name == QLatin1String("stroke") || name == QLatin1String("stop-color") || name == QLatin1String("flood-color")
        || name == QLatin1String("lighting-color")) {
        return SvgAttributeType::color;
    }
    if (name == QLatin1String("transform")) {
        return SvgAttributeType::transform;
    }
    if (name == QLatin1String("d")) {
        return SvgAttributeType::path;
    }
    if (name == QLatin1String("points")) {
        return SvgAttributeType::points;
    }
    if (name == QLatin1String("href") || name == QLatin1String("xlink:href") || name == QLatin1String("clip-path") || name == QLatin1String("mask")
        || name == QLatin1String("filter")) {
        return SvgAttributeType::url;
    }
    return SvgAttributeType::string;
}

// Only numbers and colours are converted here. The other types, paths and transforms among them,
// keep their text in the variant.
QVariant SvgParser::parseAttributeValue(const QString &text, SvgAttributeType type)
{
    switch (type) {
    case SvgAttributeType::number:
        return parseNumber(text);
    case SvgAttributeType::color: {
        const SvgColorValue color = parseColor(text);
        // parseColor gives text back for values such as "currentColor" or a url reference, so a
        // colour attribute may hold either an SvgColor or a string.
        if (const SvgColor *value = std::get_if<SvgColor>(&color)) {
            return QVariant::fromValue(*value);
        }
        return std::get<QString>(color);
    }
    default:
        return text;
    }
}

// Makes the node for one element and everything below it. The tag and the attribute names lose
// their namespace prefix.
std::shared_ptr<SvgNode> SvgParser::parseElement(const SvgXmlDocument &xml, qint32 element)
{
    const QString tag = SvgXmlDocument::localName(xml.node(element).text);
    auto node = std::make_shared<SvgNode>(tag, attributeText(xml, element, u"id"),
                                          attributeText(xml, element, u"class"));
    node->setAriaLabel(attributeText(xml, element, u"aria-label"));
    node->setAriaDescribedBy(attributeText(xml, element, u"aria-describedby"));
    node->setRole(attributeText(xml, element, u"role"));
    const bool animationElement = SmilParser::isAnimationElement(tag);
    const SvgXmlDocument::Attribute *attributes = xml.attributesOf(element);
    node->reserveAttributes(xml.node(element).attributeCount);
    for (qint32 at = 0; at < xml.node(element).attributeCount; ++at) {
        const SvgXmlDocument::Attribute &attribute = attributes[at];
        const QString name = SvgXmlDocument::localName(attribute.qualifiedName);
        // These five were set on the node above and are not repeated in its attribute list.
        if (name == QLatin1String("id") || name == QLatin1String("class") || name == QLatin1String("aria-label") || name == QLatin1String("aria-describedby")
            || name == QLatin1String("role")) {
            continue;
        }
        const SvgAttributeType type = inferAttributeType(name, animationElement);
        // The raw text is stored beside the parsed value because parsing loses detail: "50%" as a
        // number is just 50.
        node->setAttribute(name, parseAttributeValue(attribute.value, type), attribute.value, type);
    }
    if (isTextContainer(tag)) {
        // Mixed content is handled completely by this call; without the return the loop at the end
        // would add every child element a second time.
        if (xml.hasElementChild(element)) {
            parseTextContainerChildren(xml, element, *node);
            return node;
        }
        if (const std::optional<QString> text =
                extractDirectText(xml, element, tag == QLatin1String("tspan"))) {
            node->setAttribute(textAttributeName(), *text, *text, SvgAttributeType::string);
        }
    }
    // Only elements are followed here. Character data directly inside an element that is not a
    // text container is left out of that element's node.
    for (qint32 child = xml.node(element).firstChild; child >= 0; child = xml.node(child).nextSibling) {
        if (xml.node(child).kind == SvgXmlDocument::Kind::element) {
            parseChildElement(xml, *node, child);
        }
    }
    return node;
}

// Adds one child element to the node and tells whether it did: style and script are skipped and
// give false, which parseTextContainerChildren uses to know if something has been placed.
bool SvgParser::parseChildElement(const SvgXmlDocument &xml, SvgNode &node, qint32 element)
{
    const QString name = SvgXmlDocument::localName(xml.node(element).text);
    if (name == QLatin1String("style") || name == QLatin1String("script")) {
        return false;
    }
    // The first title and the first desc also supply the parent's own title and description. They
    // are still added as child nodes, as are any later ones.
    if (name == QLatin1String("title") && !node.title()) {
        node.setTitle(extractElementText(xml, element));
    } else if (name == QLatin1String("desc") && !node.desc()) {
        node.setDesc(extractElementText(xml, element));
    }
    node.addChild(parseElement(xml, element));
    return true;
}

// Text before the first child becomes the node's own text; later pieces become unnamed tspan
// children in their place among the elements. For " Hi ", a tspan, then " world ", the node's text
// is "Hi " and the last child holds " world".
void SvgParser::parseTextContainerChildren(const SvgXmlDocument &xml, qint32 element, SvgNode &node)
{
    // A text segment is followed when an element other than style comes after it; finding the
    // last such element once keeps a container of many segments linear.
    qint32 lastFollowingElement = -1;
    for (qint32 child = xml.node(element).firstChild; child >= 0; child = xml.node(child).nextSibling) {
        if (xml.node(child).kind == SvgXmlDocument::Kind::element
            && SvgXmlDocument::localName(xml.node(child).text) != QLatin1String("style")) {
            lastFollowingElement = child;
        }
    }
    // emitted turns true once the node has received a child here; ownTextSet once its own text is
    // stored. Until emitted is true a segment counts as the start of the text and loses its
    // leading space.
    bool emitted = false;
    bool ownTextSet = false;
    for (qint32 child = xml.node(element).firstChild; child >= 0; child = xml.node(child).nextSibling) {
        const SvgXmlDocument::Node &childNode = xml.node(child);
        if (childNode.kind == SvgXmlDocument::Kind::element) {
            if (parseChildElement(xml, node, child)) {
                emitted = true;
            }
            continue;
        }
        if (childNode.text.isEmpty()) {
            continue;
        }
        // Compares node indices, which works because they rise in document order, so a later
        // sibling has the higher index.
        const bool followed = lastFollowingElement > child;
        const std::optional<QString> segment =
            normalizeMixedTextSegment(childNode.text, !emitted, !followed);
        if (!segment) {
            continue;
        }
        // The own text has no position among the children, so it can only take a segment that
        // comes before all of them, and only one, since a second would overwrite it.
        if (!emitted && !ownTextSet) {
            node.setAttribute(textAttributeName(), *segment, *segment, SvgAttributeType::string);
            ownTextSet = true;
            continue;
        }
        auto anonymous = std::make_shared<SvgNode>(QStringLiteral("tspan"));
        anonymous->setAttribute(textAttributeName(), *segment, *segment, SvgAttributeType::string);
        node.addChild(std::move(anonymous));
        emitted = true;
    }
}
