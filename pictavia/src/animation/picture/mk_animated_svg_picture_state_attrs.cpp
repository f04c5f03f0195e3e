/*
 * Reads an element's attributes as numbers, text, lists and reference ids. A value arrives as a
 * QVariant holding a number, a colour or text: numeric readers take numbers as they are and parse
 * the rest, and the others go through valueText. Inherited lookups climb from the element to the
 * root and prefer the style declaration to the attribute at each level. What is missing or
 * unreadable comes back as an empty optional or list, leaving the default to the caller, except
 * for the text path offset, which falls back to 0.
 */
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/css/mk_css_variables_calc.h"
#include "pictavia/src/animation/mk_svg_color.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"

#include <QColor>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>

// These readers see the node's current attribute values and its own style attribute, and the
// same on its ancestors; unlike the painter's they never consult style sheets.

QString AnimatedSvgPictureState::valueText(const QVariant &value)
{
    // QVariant::toString gives an empty string for a custom type that has no registered converter,
    // so colours are written out by their own method.
    if (value.metaType() == QMetaType::fromType<SvgColor>()) {
        return value.value<SvgColor>().toString();
    }
    return value.toString();
}

// Removes a trailing unit without converting it, so "12px" reads as 12. The second trim is for "12
// px", which leaves "12 " behind. The pattern is anchored at the end, so the exponent in "1e3"
// survives.
std::optional<double> AnimatedSvgPictureState::readUnitNumber(const QString &text)
{
    static const QRegularExpression unit(QStringLiteral("[a-zA-Z%]+$"));
    QString number = mkTrim(text);
    number.remove(unit);
    return svgReadDecimal(mkTrim(number));
}

std::optional<double> AnimatedSvgPictureState::getNumber(const SvgNode &node, const QString &name)
{
    const QVariant value = node.getAttributeValue(name);
    if (svgIsNumberValue(value)) {
        return value.toDouble();
    }
    // Only text is parsed; an absent attribute or a colour has no numeric reading.
    if (value.metaType() != QMetaType::fromType<QString>()) {
        return std::nullopt;
    }
    return readUnitNumber(value.toString());
}

// Items may be parted by spaces, commas or both: "10, 20 30" gives three numbers. An item that
// does not read as a number is left out, so the list can be shorter than what was written. A value
// stored as a number passes through its text and gives a list of one.
QList<double> AnimatedSvgPictureState::getNumberList(const SvgNode &node, const QString &name)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    const QVariant value = node.getAttributeValue(name);
    QList<double> numbers;
    const QString text = value.isValid() ? mkTrim(valueText(value)) : QString();
    if (text.isEmpty()) {
        return numbers;
    }
    for (const QString &item : text.split(separators, Qt::SkipEmptyParts)) {
        if (const std::optional<double> number = svgReadDecimal(item)) {
            numbers.append(*number);
        }
    }
    return numbers;
}

// The property must be passed in lower case, because only the declared name is lowered before the
// two are compared. An empty value counts as not declared, which lets the caller go on to the
// attribute.
std::optional<QString> AnimatedSvgPictureState::extractStyleValue(SvgNode &node,
                                                                   const QString &property)
{
    static const QRegularExpression trailingImportant(QStringLiteral("\\s*!important\\s*$"),
                                                      QRegularExpression::CaseInsensitiveOption);
    // Most elements have no style attribute; they are answered without copying a value.
    const AnimatableSvgAttribute *holder = node.attribute(QStringLiteral("style"));
    if (!holder) {
        return std::nullopt;
    }
    const QString text = valueText(holder->currentValue());
    if (mkTrim(text).isEmpty()) {
        return std::nullopt;
    }
    // Custom properties are stored on the node before any var() is resolved, so a value can refer
    // to one declared later in the same style attribute. This is why the node cannot be const.
    if (text.contains(QLatin1String("--"))) {
        SvgNodeCssVariablesExtension::parseAndSetCustomProperties(node, text);
    }
    for (QStringView declaration : QStringView(text).tokenize(u';')) {
        const qsizetype colon = declaration.indexOf(u':');
        if (colon < 0) {
            continue;
        }
        // Only a name as long as the property can lower to it: the others are not copied.
        const QStringView name = mkTrimView(declaration.first(colon));
        if (name.size() != property.size() || name.toString().toLower() != property) {
            continue;
        }
        QString value = mkTrim(declaration.sliced(colon + 1).toString());
        // The priority mark is cut off because it would otherwise become part of the value: "red
        // !important" gives "red".
        value = mkTrim(value.remove(trailingImportant));
        if (containsVarReference(value)) {
            value = CssVariableResolver::resolveValue(value, node);
        }
        if (value.isEmpty()) {
            return std::nullopt;
        }
        return value;
    }
    return std::nullopt;
}

// Climbs for whatever name is asked, without knowing which properties CSS inherits, so callers
// should ask only for those that do. The closest element with a value wins, even if an ancestor
// declares the property in its style.
QVariant AnimatedSvgPictureState::getInheritedAttributeValue(SvgNode &node, const QString &name)
{
    // Only the style lookup uses the lowered key; the attribute is looked up by the name as given,
    // since SVG attribute names are case-sensitive.
    const QString key = mkTrim(name).toLower();
    for (SvgNode *current = &node; current; current = current->parent()) {
        if (std::optional<QString> styled = extractStyleValue(*current, key)) {
            return *styled;
        }
        QVariant value = current->getAttributeValue(name);
        if (value.isValid()) {
            return value;
        }
    }
    return {};
}

// The text is trimmed, and blank text is reported as no value, so callers need not check for an
// empty string.
std::optional<QString> AnimatedSvgPictureState::getInheritedString(SvgNode &node, const QString &name)
{
    const QVariant value = getInheritedAttributeValue(node, name);
    const QString text = value.isValid() ? mkTrim(valueText(value)) : QString();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

std::optional<double> AnimatedSvgPictureState::getInheritedNumber(SvgNode &node, const QString &name)
{
    const QVariant value = getInheritedAttributeValue(node, name);
    if (!value.isValid()) {
        return std::nullopt;
    }
    // An attribute may already hold a number, whereas a value found in a style attribute arrives
    // as text and takes the parsing path below.
    if (svgIsNumberValue(value)) {
        return value.toDouble();
    }
    const QString text = mkTrim(valueText(value));
    return text.isEmpty() ? std::nullopt : readUnitNumber(text);
}

// Accepts "#a" and "url('#a')", both giving "a". A reference with a file name before the hash
// matches neither form and gives nothing, so only elements of the same document are found.
std::optional<QString> AnimatedSvgPictureState::extractHrefId(const SvgNode &node)
{
    static const QRegularExpression urlReference(
        QStringLiteral("url\\(\\s*['\"]?#([^'\")\\s]+)['\"]?\\s*\\)"),
        QRegularExpression::CaseInsensitiveOption);
    QVariant href = node.getAttributeValue(QStringLiteral("href"));
    // The xlink form is consulted only when href is absent; an href that is present but blank ends
    // the search with no result.
    if (!href.isValid()) {
        href = node.getAttributeValue(QStringLiteral("xlink:href"));
    }
    if (!href.isValid()) {
        return std::nullopt;
    }
    const QString text = mkTrim(valueText(href));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // A lone "#" names nothing; it falls through to the pattern, which does not match it either.
    if (text.startsWith(u'#') && text.size() > 1) {
        return text.mid(1);
    }
    const QRegularExpressionMatch match = urlReference.match(text);
    return match.hasMatch() ? std::optional<QString>(match.captured(1)) : std::nullopt;
}

// Unlike the id reader this keeps the whole reference, since an image may point to a file or carry
// its data inline.
std::optional<QString> AnimatedSvgPictureState::extractImageHref(const SvgNode &node)
{
    QVariant href = node.getAttributeValue(QStringLiteral("href"));
    if (!href.isValid()) {
        href = node.getAttributeValue(QStringLiteral("xlink:href"));
    }
    const QString text = href.isValid() ? mkTrim(valueText(href)) : QString();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Text made only of white space is dropped by default but kept under xml:space="preserve", where
// spaces take up room.
std::optional<QString> AnimatedSvgPictureState::extractTextContent(SvgNode &node)
{
    const QVariant content = node.getAttributeValue(QStringLiteral("__text"));
    if (!content.isValid()) {
        return std::nullopt;
    }
    QString text = valueText(content);
    const std::optional<QString> space = getInheritedString(node, QStringLiteral("xml:space"));
    if (space && space->toLower() == u"preserve") {
        // Characters are exchanged one for one, so the length stays the same and runs of spaces
        // remain.
        text.replace(u'\n', u' ').replace(u'\r', u' ');
    } else {
        static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
        // Each run shrinks to one space before the ends are trimmed: "  a \n b " becomes "a b".
        text = mkTrim(text.replace(whiteSpace, QStringLiteral(" ")));
    }
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The comparison is case-sensitive, so textPath is accepted and textpath is not.
bool AnimatedSvgPictureState::isUseReferenceAllowedTag(const QString &tag)
{
    static const QSet<QString> tags = {
        QStringLiteral("a"),        QStringLiteral("circle"),   QStringLiteral("desc"),
        QStringLiteral("ellipse"),  QStringLiteral("g"),        QStringLiteral("image"),
        QStringLiteral("line"),     QStringLiteral("metadata"), QStringLiteral("path"),
        QStringLiteral("polygon"),  QStringLiteral("polyline"), QStringLiteral("rect"),
        QStringLiteral("svg"),      QStringLiteral("switch"),   QStringLiteral("symbol"),
        QStringLiteral("text"),     QStringLiteral("textPath"), QStringLiteral("title"),
        QStringLiteral("tref"),     QStringLiteral("tspan"),    QStringLiteral("use"),
    };
    return tags.contains(tag);
}

// In SVG these two establish a viewport of their own when referenced, unlike the other tags
// accepted above.
bool AnimatedSvgPictureState::isUseViewportReferenceTag(const QString &tag)
{
    return tag == u"symbol" || tag == u"svg";
}

// Returns a fraction of the bounding box: "50%" and "0.5" both give 0.5. Units are not stripped as
// in readUnitNumber, because the percent sign changes the scale here.
std::optional<double>
AnimatedSvgPictureState::parseMaskRegionBoundingBoxValueForHitTest(const SvgNode &node,
                                                                   const QString &name)
{
    // The written text is asked first so that the percent sign can be seen. Once it exists its
    // reading is final, and text that does not parse gives no value.
    if (const std::optional<QString> raw = node.getRawAttributeValue(name)) {
        const QString text = mkTrim(*raw);
        if (text.endsWith(u'%')) {
            const std::optional<double> percent = svgReadDecimal(mkTrim(text.chopped(1)));
            return percent ? std::optional<double>(*percent / 100.0) : std::nullopt;
        }
        return svgReadDecimal(text);
    }
    const QVariant value = node.getAttributeValue(name);
    if (svgIsNumberValue(value)) {
        return value.toDouble();
    }
    return value.isValid() ? svgReadDecimal(mkTrim(valueText(value))) : std::nullopt;
}

// The result lies between 0 and the path's length. On a path of 200, "25%" gives 50 and "250" is
// cut to 200.
double AnimatedSvgPictureState::parseTextPathStartOffset(const SvgNode &node, double length)
{
    const QVariant value = node.getAttributeValue(QStringLiteral("startOffset"));
    // Keeps the upper limit from falling below 0, as std::clamp requires ordered limits.
    const double upper = std::max(0.0, length);
    if (!value.isValid()) {
        return 0;
    }
    if (svgIsNumberValue(value)) {
        return std::clamp(value.toDouble(), 0.0, upper);
    }
    const QString text = mkTrim(valueText(value));
    if (text.isEmpty()) {
        return 0;
    }
    if (text.endsWith(u'%')) {
        const std::optional<double> percent = svgReadDecimal(mkTrim(text.chopped(1)));
        return percent ? std::clamp(*percent * length / 100.0, 0.0, upper) : 0.0;
    }
    const std::optional<double> number = svgReadDecimal(text);
    return number ? std::clamp(*number, 0.0, upper) : 0.0;
}

// Zero and negative lengths are reported as not set, so a caller that gets a value can divide by
// it.
std::optional<double> AnimatedSvgPictureState::resolveTextLength(const SvgNode &node)
{
    const QVariant value = node.getAttributeValue(QStringLiteral("textLength"));
    std::optional<double> length;
    if (svgIsNumberValue(value)) {
        length = value.toDouble();
    } else if (value.isValid()) {
        // Text may carry a unit, which is dropped: "120px" gives 120.
        length = readUnitNumber(valueText(value));
    }
    return length && *length > 0 ? length : std::nullopt;
}
