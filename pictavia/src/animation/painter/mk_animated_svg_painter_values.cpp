/*
 * Turns attribute and style text into the numbers, colours and enum choices the painter draws
 * with, and finds out which element supplies a property. The central lookup reads an element's
 * inline style, then its style sheet rules, then its attribute, goes up the parents in the same
 * order and ends at the active use context. The inherited number, string, line style and rendering
 * readers are built on it. The current paint state supplies the rules and the use context. A
 * static memo keeps what ancestors handed down, but only while a memo scope is open.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter_values.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/animation/css/mk_css_cascade.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include <QHash>
#include <QRegularExpression>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

namespace {

// A percentage is clamped to 0 to 100 and divided by 100, a plain number is clamped to 0 to 1:
// "50%" gives 0.5 and "2" gives 1. The fallback serves unreadable plain text only; an unreadable
// percentage counts as 0.
double parsePercentOrPlain(QStringView text, double plainFallback)
{
    const QStringView trimmed = svgTrimmed(text);
    if (trimmed.endsWith(u'%')) {
        const double value = svgReadDouble(trimmed.chopped(1)).value_or(0.0);
        return std::clamp(value, 0.0, 100.0) / 100.0;
    }
    return std::clamp(svgReadDouble(trimmed).value_or(plainFallback), 0.0, 1.0);
}

const QRegularExpression &trailingImportantPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\s*!important\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The name trimmed and lower-cased; most callers pass it so already and are spared a copy.
QString propertyKey(const QString &name)
{
    // The empty name is sorted out first because front() and back() need at least one character.
    const bool plain = !name.isEmpty() && !name.front().isSpace() && !name.back().isSpace()
                       && std::none_of(name.cbegin(), name.cend(),
                                       [](QChar character) { return character.isUpper(); });
    return plain ? name : mkTrim(name).toLower();
}

// A run of spaces and commas counts as one separator, so "10, 20  30" splits into three items.
const QRegularExpression &listSeparatorPattern()
{
    static const QRegularExpression pattern(QStringLiteral("[\\s,]+"));
    return pattern;
}

// What the ancestors of the paint in progress hand down, by the ancestor asked first and the
// property's name; a none found is remembered too.
struct InheritedValueMemo
{
    // A count and not a flag, so that the end of an inner scope does not switch the memo off for
    // the outer one.
    int openScopes = 0;
    // The keys hold bare node pointers that keep nothing alive, so entries must be gone before the
    // nodes are. The name is stored as the caller spelled it.
    QHash<std::pair<const SvgNode *, QString>, QVariant> values;
};

InheritedValueMemo &inheritedValueMemo()
{
    static InheritedValueMemo memo;
    return memo;
}

// The properties that take no value from ancestors unless an element says inherit.
bool isNonInheritedProperty(const QString &property)
{
    // Latin-1 literals: a char16_t literal is measured with a string-length call at every compare.
    return property == QLatin1String("opacity") || property == QLatin1String("filter")
           || property == QLatin1String("mask") || property == QLatin1String("clip-path")
           || property == QLatin1String("overflow");
}

// The element's inline declaration of the property, "!important" removed once more.
std::optional<QString> inlineStyleValue(SvgNode &node, const QString &property)
{
    std::optional<QString> value = AnimatedSvgPictureState::extractStyleValue(node, property);
    // The plain text search spares the regular expression for values without the mark.
    if (value && value->contains(QLatin1String("!important"), Qt::CaseInsensitive)) {
        value = mkTrim(value->remove(trailingImportantPattern()));
    }
    return value;
}

// The style sheet's value of the property for an ancestor: the use context's rules while one is
// painted, else the paint's resolver.
std::optional<QString> ancestorRuleValue(const AnimatedSvgPaintState &state, const SvgNode &ancestor,
                                         const QString &property)
{
    // While a use is painted its context has the last word: if its rules say nothing, the paint's
    // resolver is not asked.
    if (state.activeUseContext) {
        return state.activeUseContext->resolveCssRuleValue(ancestor, property);
    }
    if (state.activeCascadeResolver) {
        return state.activeCascadeResolver->resolveFromStyleRulesOnly(ancestor, property);
    }
    return std::nullopt;
}

// The element's attribute for a property. The document reads number attributes such as opacity
// as numbers, which turns "inherit" and other words into 0; the text as written still says them.
QVariant propertyAttributeValue(const SvgNode &node, const QString &name)
{
    const AnimatableSvgAttribute *holder = node.attribute(name);
    if (!holder) {
        // The names the node keeps as fields are not in its attribute table.
        const bool isField = name == QLatin1String("id") || name == QLatin1String("class")
                             || name == QLatin1String("className");
        return isField ? node.getAttributeValue(name) : QVariant();
    }
    const QVariant &value = holder->currentValue();
    // An empty presentation attribute (font-weight="") is as good as none: it must not stop
    // the value coming down from the parent.
    if (value.metaType().id() == QMetaType::QString && svgTrimmed(*static_cast<const QString *>(value.constData())).isEmpty()) {
        return {};
    }
    // Once animated, the current value no longer matches the source text, so the text may correct
    // only a value that is not animated.
    if (svgIsNumberValue(value) && !holder->isAnimated()) {
        const QString *raw = node.rawAttributes().find(name);
        if (raw && svgTrimmed(*raw).compare(QLatin1String("inherit"), Qt::CaseInsensitive) == 0) {
            return QStringLiteral("inherit");
        }
        // A keyword such as font-size's x-large is read as 0 too; the text as written reads as
        // no number, so the property takes its default.
        if (raw && !AnimatedSvgPainter::readNumberText(*raw)) {
            // For "x-large" readNumberText strips the trailing letters "large" and is left with
            // "x-", which is no number, so the keyword itself is returned in place of the 0. Blank
            // text counts as not set.
            return svgTrimmed(*raw).isEmpty() ? QVariant() : QVariant(*raw);
        }
    }
    return value;
}

} // namespace

namespace AnimatedSvgPainterValues {

// Only alpha is clamped and scaled, so 0.2 becomes 51; red, green and blue are passed on as bytes
// and must already lie in 0 to 255.
SvgColor colorFromRgba(int red, int green, int blue, double alpha)
{
    const int alphaByte = svgRoundToInt(std::clamp(alpha, 0.0, 1.0) * 255.0);
    return SvgColor::fromArgb(alphaByte, red, green, blue);
}

// Text that is neither a number nor a percentage leaves the colour opaque.
double parseAlpha(QStringView text)
{
    return parsePercentOrPlain(text, 1.0);
}

// Unlike parseAlpha, unreadable text gives 0 here.
double parseFraction(QStringView text)
{
    return parsePercentOrPlain(text, 0.0);
}

// The angle is not wrapped into one circle: "1.5turn" gives 540, and a negative angle stays
// negative. Text without a number or with an unknown unit gives 0.
double parseHueDegrees(QStringView text)
{
    // A number (digits with an optional fraction, or a fraction alone, and an optional exponent),
    // optional white space and an optional unit in any case; read by hand, as every hsl() colour
    // comes through here.
    const QStringView trimmed = svgTrimmed(text);
    // The bounds test is part of the check, so the scanning loops can run up to the end of the
    // text without a test of their own.
    const auto isDigit = [&trimmed](qsizetype at) {
        return at < trimmed.size() && trimmed.at(at) >= u'0' && trimmed.at(at) <= u'9';
    };
    qsizetype at = 0;
    if (at < trimmed.size() && (trimmed.at(at) == u'+' || trimmed.at(at) == u'-')) {
        ++at;
    }
    const qsizetype integerStart = at;
    while (isDigit(at)) {
        ++at;
    }
    const bool hasInteger = at > integerStart;
    if (at < trimmed.size() && trimmed.at(at) == u'.') {
        const qsizetype fractionStart = ++at;
        while (isDigit(at)) {
            ++at;
        }
        // A dot needs a digit on at least one side; "." or "-." is no number.
        if (!hasInteger && at == fractionStart) {
            return 0;
        }
    } else if (!hasInteger) {
        return 0;
    }
    // The letter e is taken as an exponent only if a digit follows, with or without a sign. "2e3"
    // is read as 2000, while in "2em" the scan stays before the e, "em" becomes the unit and the
    // result is 0.
    if (at < trimmed.size() && (trimmed.at(at) == u'e' || trimmed.at(at) == u'E')) {
        qsizetype exponent = at + 1;
        if (exponent < trimmed.size() && (trimmed.at(exponent) == u'+' || trimmed.at(exponent) == u'-')) {
            ++exponent;
        }
        if (isDigit(exponent)) {
            at = exponent;
            while (isDigit(at)) {
                ++at;
            }
        }
    }
    const double number = svgReadDouble(trimmed.first(at)).value_or(0.0);
    // U+0085 ends the gap and so becomes part of the unit, which then matches none of the known
    // ones.
    qsizetype unitStart = at;
    while (unitStart < trimmed.size() && trimmed.at(unitStart) != QChar(0x85)
           && mkIsWhiteSpace(trimmed.at(unitStart).unicode())) {
        ++unitStart;
    }
    const QStringView unit = trimmed.sliced(unitStart);
    if (unit.isEmpty() || unit.compare(u"deg", Qt::CaseInsensitive) == 0) {
        return number;
    }
    if (unit.compare(u"rad", Qt::CaseInsensitive) == 0) {
        return number * 180.0 / 3.141592653589793;
    }
    if (unit.compare(u"turn", Qt::CaseInsensitive) == 0) {
        return number * 360.0;
    }
    // A full circle has 400 grad, so 100grad gives 90 degrees.
    if (unit.compare(u"grad", Qt::CaseInsensitive) == 0) {
        return number * 0.9;
    }
    return 0;
}

} // namespace AnimatedSvgPainterValues

QString AnimatedSvgPainter::valueText(const QVariant &value)
{
    if (!value.isValid()) {
        return {};
    }
    // QVariant cannot turn a custom type into text unless a converter is registered for it, so a
    // colour writes itself.
    if (value.metaType() == QMetaType::fromType<SvgColor>()) {
        return value.value<SvgColor>().toString();
    }
    return value.toString();
}

// Trailing ASCII letters and percent signs are dropped, not converted: "12px" gives 12 and "50%"
// gives 50. A caller to whom a percentage matters has to look at the raw text, as
// getLengthWithViewportSupport does.
std::optional<double> AnimatedSvgPainter::readNumberText(const QString &text)
{
    QString trimmed = mkTrim(text);
    qsizetype end = trimmed.size();
    while (end > 0) {
        const QChar character = trimmed.at(end - 1);
        if (!(character == u'%' || (character.unicode() < 128 && character.isLetter()))) {
            break;
        }
        --end;
    }
    return svgReadDecimal(QStringView(trimmed).first(end));
}

// Reads the node alone, with no style, rules or inheritance. An attribute that is present but
// empty gives an empty string, not nullopt.
std::optional<QString> AnimatedSvgPainter::getString(const SvgNode &node, const QString &name)
{
    const QVariant value = node.getAttributeValue(name);
    return value.isValid() ? std::optional<QString>(valueText(value)) : std::nullopt;
}

std::optional<double> AnimatedSvgPainter::getNumber(const SvgNode &node, const QString &name)
{
    const QVariant value = node.getAttributeValue(name);
    // Values already held as numbers skip the text route; a value that is neither a number nor a
    // string, such as a colour, gives nullopt.
    if (svgIsNumberValue(value)) {
        return value.toDouble();
    }
    if (value.metaType().id() == QMetaType::QString) {
        return readNumberText(value.toString());
    }
    return std::nullopt;
}

QList<double> AnimatedSvgPainter::getNumberList(const SvgNode &node, const QString &name)
{
    QList<double> numbers;
    QString text = mkTrim(getString(node, name).value_or(QString()));
    // The parser keeps only the first number of x="10 20 30": the list is in the source text,
    // unless animation has replaced the value since.
    if (const AnimatableSvgAttribute *holder = node.attribute(name);
        holder && !holder->isAnimated() && svgIsNumberValue(holder->currentValue())) {
        const QString *raw = node.rawAttributes().find(name);
        // The source text takes over only if it really holds several items; a single number stays
        // as the parser read it.
        if (raw && mkTrim(*raw).split(listSeparatorPattern(), Qt::SkipEmptyParts).size() > 1) {
            text = mkTrim(*raw);
        }
    }
    if (text.isEmpty()) {
        return numbers;
    }
    for (const QString &item : text.split(listSeparatorPattern(), Qt::SkipEmptyParts)) {
        // An unreadable item is left out, so the result can be shorter than the list in the text.
        if (const std::optional<double> number = svgReadDecimal(item)) {
            numbers.append(*number);
        }
    }
    return numbers;
}

// Insists on exactly four parts and a positive size, so callers can divide by the width and height
// without further checks. Three numbers or a zero width count as no viewBox.
std::optional<QRectF> AnimatedSvgPainter::parseViewBox(const QString &text)
{
    const QString trimmed = mkTrim(text);
    if (trimmed.split(listSeparatorPattern(), Qt::SkipEmptyParts).size() != 4) {
        return std::nullopt;
    }
    const std::optional<QRectF> rect = AnimatedSvgPictureState::parseViewBoxRect(trimmed);
    if (!rect || !(rect->width() > 0) || !(rect->height() > 0)) {
        return std::nullopt;
    }
    return rect;
}

std::optional<double> AnimatedSvgPainter::getLengthWithViewportSupport(const SvgNode &node,
                                                                       const QString &name,
                                                                       bool horizontal) const
{
    // The parsed number is the answer for an animated or blank attribute, and the fallback when
    // the raw text below cannot be read.
    const std::optional<double> number = getNumber(node, name);
    const AnimatableSvgAttribute *holder = node.attribute(name);
    const QString raw = mkTrim(node.getRawAttributeValue(name).value_or(QString()));
    // An animated attribute has moved away from its source text, so reading the raw text would
    // undo the animation.
    if ((holder && holder->isAnimated()) || raw.isEmpty()) {
        return number;
    }
    if (raw.endsWith(u'%')) {
        const std::optional<double> percent = svgReadDecimal(mkTrim(raw.chopped(1)));
        if (!percent) {
            return number;
        }
        // A percentage is taken of the nearest viewport along the axis asked for: with a viewport
        // of 400x200, "25%" gives 100 horizontally and 50 vertically.
        const QSizeF viewport = resolveNearestViewportSize(node);
        return *percent / 100.0 * (horizontal ? viewport.width() : viewport.height());
    }
    // Unit letters are cut off without scaling, so "12px" and "12" are the same length here.
    qsizetype end = raw.size();
    while (end > 0 && raw.at(end - 1).unicode() < 128 && raw.at(end - 1).isLetter()) {
        --end;
    }
    const std::optional<double> length = svgReadDecimal(QStringView(raw).first(end));
    return length ? length : number;
}

std::optional<QSizeF> AnimatedSvgPainter::findAncestorViewportSize(const SvgNode &node)
{
    // The search begins at the parent, because a percentage on an element refers to the viewport
    // around it and not to one it opens itself.
    for (const SvgNode *ancestor = node.parent(); ancestor; ancestor = ancestor->parent()) {
        const QString &tag = ancestor->tag();
        if (tag == u"svg" || tag == u"symbol") {
            // The viewBox comes before width and height because the content is measured in viewBox
            // units. An ancestor with no usable size is passed over and the walk goes on upward.
            if (const std::optional<QRectF> viewBox =
                    parseViewBox(getString(*ancestor, QStringLiteral("viewBox")).value_or(QString()))) {
                return viewBox->size();
            }
            const std::optional<double> width = nestedSvgViewportLength(*ancestor, QStringLiteral("width"));
            const std::optional<double> height = nestedSvgViewportLength(*ancestor, QStringLiteral("height"));
            if (width && height && *width > 0 && *height > 0) {
                return QSizeF(*width, *height);
            }
        } else if (tag == u"foreignObject") {
            const double width = getNumber(*ancestor, QStringLiteral("width")).value_or(0);
            const double height = getNumber(*ancestor, QStringLiteral("height")).value_or(0);
            if (width > 0 && height > 0) {
                return QSizeF(width, height);
            }
        }
    }
    return std::nullopt;
}

// Falls back step by step from the ancestors to the document's viewBox and then to its width and
// height. The last resort of 100x100 makes "50%" read as 50, so the caller gets a usable size in
// every case.
QSizeF AnimatedSvgPainter::resolveNearestViewportSize(const SvgNode &node) const
{
    if (const std::optional<QSizeF> size = findAncestorViewportSize(node)) {
        return *size;
    }
    if (const std::optional<QRectF> &viewBox = m_document->viewBox();
        viewBox && viewBox->width() > 0 && viewBox->height() > 0) {
        return viewBox->size();
    }
    const std::optional<double> width = m_document->width();
    const std::optional<double> height = m_document->height();
    if (width && height && *width > 0 && *height > 0) {
        return QSizeF(*width, *height);
    }
    return QSizeF(100, 100);
}

std::pair<double, double> AnimatedSvgPainter::computeAccumulatedScaleXY(const SvgNode &node)
{
    Matrix4x4 product = Matrix4x4::identity();
    for (const SvgNode *element = &node; element; element = element->parent()) {
        const QString text = mkTrim(getString(*element, QStringLiteral("transform")).value_or(QString()));
        if (text.isEmpty()) {
            continue;
        }
        if (const std::optional<Matrix4x4> matrix = buildTransformMatrixFromValue(text)) {
            // The walk goes from the element outward, so each ancestor's matrix is multiplied on
            // the left: the element's own transform applies first, the outermost last. Text that
            // gives no matrix is skipped as if it were the identity.
            product = *matrix * product;
        }
    }
    // Measures how long a unit step along x and along y becomes, which leaves rotation out: scale
    // 2 combined with a quarter turn still gives 2 and 2.
    double sx = std::hypot(product.at(0, 0), product.at(1, 0));
    double sy = std::hypot(product.at(0, 1), product.at(1, 1));
    // A collapsed axis, or a NaN, counts as scale 1, so neither result is zero or negative.
    if (!(sx > 0)) {
        sx = 1;
    }
    if (!(sy > 0)) {
        sy = 1;
    }
    return {sx, sy};
}

double AnimatedSvgPainter::computeAccumulatedScale(const SvgNode &node)
{
    const auto [sx, sy] = computeAccumulatedScaleXY(node);
    // The geometric mean keeps the area factor: scales of 2 and 8 give 4.
    const double scale = std::sqrt(sx * sy);
    return scale > 0 ? scale : 1;
}

bool AnimatedSvgPainter::isInheritKeyword(const QVariant &value)
{
    // Only text can say inherit; numbers and colours are read without making their text.
    if (value.metaType().id() != QMetaType::QString) {
        return false;
    }
    // The metatype test above is what makes this cast valid; it reads the string in place without
    // a copy.
    const QString *text = static_cast<const QString *>(value.constData());
    return svgTrimmed(*text).compare(QLatin1String("inherit"), Qt::CaseInsensitive) == 0;
}

// Asks about this one element only; its inline style, its attribute and its ancestors are left to
// the caller.
std::optional<QString> AnimatedSvgPainter::resolveCssRuleValue(const SvgNode &node,
                                                              const QString &name)
{
    return ancestorRuleValue(AnimatedSvgPaintState::current(), node, propertyKey(name));
}

// The result is the declared value, still as text, number or colour, or an invalid variant if
// nobody declares one. The typed readers below turn it into what they need, and their callers
// supply the defaults.
QVariant AnimatedSvgPainter::getInheritedAttributeValue(SvgNode &node, const QString &name)
{
    const QString property = propertyKey(name);
    // Read once: the walk up the ancestors asks for every level.
    const AnimatedSvgPaintState &state = AnimatedSvgPaintState::current();
    // Computed once so that a document without rules skips the matching at every level. With a use
    // context the rules are asked for each time, as the context decides for itself whether it has
    // some.
    const bool noRules = !state.activeUseContext
                         && (!state.activeCascadeResolver || state.activeCascadeResolver->hasNoRules());
    // Remembers that the element asked for inheritance. For opacity, overflow and the others that
    // do not inherit, this alone opens the way to the ancestors.
    bool explicitInherit = false;
    if (const std::optional<QString> style = inlineStyleValue(node, property)) {
        if (!isInheritKeyword(*style)) {
            return *style;
        }
        explicitInherit = true;
    }
    if (const std::optional<QString> rule =
            noRules ? std::nullopt : ancestorRuleValue(state, node, property)) {
        if (!isInheritKeyword(*rule)) {
            return *rule;
        }
        explicitInherit = true;
    }
    if (const QVariant attribute = propertyAttributeValue(node, name); attribute.isValid()) {
        if (!isInheritKeyword(attribute)) {
            return attribute;
        }
        explicitInherit = true;
    }
    // Without this stop a group's opacity would be picked up again by each of its children.
    if (isNonInheritedProperty(property) && !explicitInherit) {
        return {};
    }
    // Inside a use instance the walk ends in the instance's own context: nothing is remembered.
    InheritedValueMemo &memo = inheritedValueMemo();
    const bool remember = memo.openScopes > 0 && !state.activeUseContext;
    QVarLengthArray<const SvgNode *, 16> asked;
    QVariant handedDown;
    for (SvgNode *ancestor = node.parent(); ancestor; ancestor = ancestor->parent()) {
        if (remember) {
            // An earlier walk that passed this ancestor has already found what comes from here
            // upward, so the rest of the chain need not be read again.
            if (const auto known = memo.values.constFind({ancestor, name}); known != memo.values.cend()) {
                handedDown = *known;
                break;
            }
            asked.append(ancestor);
        }
        if (const std::optional<QString> style =
                AnimatedSvgPictureState::extractStyleValue(*ancestor, property)) {
            if (!isInheritKeyword(*style)) {
                handedDown = *style;
                break;
            }
            // An ancestor that says inherit has settled its own level; the search goes straight to
            // the next one without reading its rules or attribute.
            continue;
        }
        if (const std::optional<QString> rule =
                noRules ? std::nullopt : ancestorRuleValue(state, *ancestor, property)) {
            if (!isInheritKeyword(*rule)) {
                handedDown = *rule;
                break;
            }
            continue;
        }
        if (const QVariant attribute = propertyAttributeValue(*ancestor, name);
            attribute.isValid() && !isInheritKeyword(attribute)) {
            handedDown = attribute;
            break;
        }
    }
    // None of the ancestors passed on the way held a value, so the same answer holds for each of
    // them. If a shape in group b inside group a finds its fill on a, it is stored for both, and a
    // sibling of the shape finishes at b. An invalid result is stored as well.
    for (const SvgNode *ancestor : asked) {
        memo.values.insert({ancestor, name}, handedDown);
    }
    if (handedDown.isValid()) {
        return handedDown;
    }
    // Comes last, as values on the parent chain are nearer than those the use hands in. An
    // "inherit" from the context has nothing left to refer to and counts as not set.
    if (const std::shared_ptr<UseInheritanceContext> &context = state.activeUseContext) {
        if (const QVariant handed = context->getInheritedValue(name);
            handed.isValid() && !isInheritKeyword(handed)) {
            return handed;
        }
    }
    return {};
}

// Needs a walk of its own: the general lookup stops at the first value, but "bolder" and "lighter"
// mean something only in relation to the weight further up.
int AnimatedSvgPainter::resolveComputedFontWeight(SvgNode &node)
{
    static const QString name = QStringLiteral("font-weight");
    const QString property = propertyKey(name);
    const AnimatedSvgPaintState &state = AnimatedSvgPaintState::current();
    const bool noRules = !state.activeUseContext
                         && (!state.activeCascadeResolver || state.activeCascadeResolver->hasNoRules());
    const auto isRelative = [](const QString &value) {
        return value.compare(QLatin1String("bolder"), Qt::CaseInsensitive) == 0
               || value.compare(QLatin1String("lighter"), Qt::CaseInsensitive) == 0;
    };
    // The values declared from the node up to the first absolute one; the relative ones then
    // step from it down again.
    QStringList relatives;
    std::optional<QString> absolute;
    // Ends at the first absolute weight, since nothing above it can matter. The relative ones met
    // on the way are collected with the nearest first.
    for (SvgNode *level = &node; level && !absolute; level = level->parent()) {
        std::optional<QString> declared = level == &node ? inlineStyleValue(node, property)
                                                         : AnimatedSvgPictureState::extractStyleValue(*level, property);
        if (!declared && !noRules) {
            declared = ancestorRuleValue(state, *level, property);
        }
        if (!declared) {
            if (const QVariant attribute = propertyAttributeValue(*level, name); attribute.isValid()) {
                declared = mkTrim(valueText(attribute));
            }
        }
        // A level that declares nothing, or says inherit, adds no step and passes its parent's
        // weight through.
        if (!declared || isInheritKeyword(*declared)) {
            continue;
        }
        if (isRelative(*declared)) {
            relatives.append(mkTrim(*declared));
        } else {
            absolute = mkTrim(*declared);
        }
    }
    // What the use hands down serves as the starting weight, and only if the parent chain gave
    // none.
    if (!absolute && state.activeUseContext) {
        if (const QVariant handed = state.activeUseContext->getInheritedValue(name);
            handed.isValid() && !isInheritKeyword(handed)) {
            absolute = mkTrim(valueText(handed));
        }
    }
    int weight = AnimatedSvgPictureState::resolveFontWeight(absolute);
    // Runs backwards because the list starts at the element. With bold on the root, "lighter" on a
    // group and "bolder" on the text, "lighter" is applied to bold first and "bolder" to its
    // result.
    for (auto relative = relatives.crbegin(); relative != relatives.crend(); ++relative) {
        weight = AnimatedSvgPictureState::resolveFontWeight(*relative, weight);
    }
    return weight;
}

// Text goes through readNumberText, so an inherited "12px" gives 12 with the unit dropped.
std::optional<double> AnimatedSvgPainter::getInheritedNumber(SvgNode &node, const QString &name)
{
    const QVariant value = getInheritedAttributeValue(node, name);
    if (svgIsNumberValue(value)) {
        return value.toDouble();
    }
    const QString text = mkTrim(valueText(value));
    return text.isEmpty() ? std::nullopt : readNumberText(text);
}

std::optional<QString> AnimatedSvgPainter::getInheritedString(SvgNode &node, const QString &name)
{
    const QString text = mkTrim(valueText(getInheritedAttributeValue(node, name)));
    // Blank text turns into nullopt, so a caller's value_or default also covers an empty
    // declaration.
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Finds the element a value comes from where getInheritedAttributeValue finds the value. The
// pointer is not owned. Null means that no element on the parent chain supplies it; the use
// context's own inherited values are not consulted.
SvgNode *AnimatedSvgPainter::findInheritedAttributeSourceNode(SvgNode &node, const QString &name)
{
    const QString property = propertyKey(name);
    const std::shared_ptr<UseInheritanceContext> &context =
        AnimatedSvgPaintState::current().activeUseContext;
    bool explicitInherit = false;
    if (const std::optional<QString> style = inlineStyleValue(node, property)) {
        if (!isInheritKeyword(*style)) {
            return &node;
        }
        explicitInherit = true;
    }
    if (context) {
        if (const std::optional<QString> rule = context->resolveCssRuleValue(node, property)) {
            if (!isInheritKeyword(*rule)) {
                return &node;
            }
            explicitInherit = true;
        }
    }
    if (const QVariant attribute = propertyAttributeValue(node, name); attribute.isValid()) {
        if (!isInheritKeyword(attribute)) {
            return &node;
        }
        explicitInherit = true;
    }
    if (isNonInheritedProperty(property) && !explicitInherit) {
        return nullptr;
    }
    std::optional<CssCascadeResolver> contextResolver;
    if (context && context->styleRules() && !context->styleRules()->isEmpty()) {
        // One resolver serves the whole walk, so the rules are not prepared again for each
        // ancestor.
        contextResolver.emplace(*context->styleRules());
    }
    for (SvgNode *ancestor = node.parent(); ancestor; ancestor = ancestor->parent()) {
        if (const std::optional<QString> style =
                AnimatedSvgPictureState::extractStyleValue(*ancestor, property)) {
            if (!isInheritKeyword(*style)) {
                return ancestor;
            }
            continue;
        }
        QVariant value;
        if (contextResolver) {
            if (const std::optional<QString> rule =
                    contextResolver->resolveFromStyleRulesOnly(*ancestor, property)) {
                value = *rule;
            }
        }
        // The attribute is read only if no rule matched. A rule saying inherit is a valid value,
        // so it keeps the attribute out and sends the walk on to the next ancestor.
        if (!value.isValid()) {
            value = propertyAttributeValue(*ancestor, name);
        }
        if (value.isValid() && !isInheritKeyword(value)) {
            return ancestor;
        }
    }
    return nullptr;
}

// False only for optimizeSpeed and crispEdges, which are compared in lower case; an unset or
// unknown value gives true.
bool AnimatedSvgPainter::resolveShapeRendering(SvgNode &node)
{
    const QString value =
        getInheritedString(node, QStringLiteral("shape-rendering")).value_or(QString()).toLower();
    return value != u"optimizespeed" && value != u"crispedges";
}

Qt::PenJoinStyle AnimatedSvgPainter::resolveStrokeLinejoin(SvgNode &node)
{
    const QString value =
        getInheritedString(node, QStringLiteral("stroke-linejoin")).value_or(QString()).toLower();
    if (value == u"round") {
        return Qt::RoundJoin;
    }
    // Miter is the SVG default and also stands in for unknown names. It has to be chosen
    // explicitly, as a Qt pen starts with bevel joins.
    return value == u"bevel" ? Qt::BevelJoin : Qt::MiterJoin;
}

Qt::PenCapStyle AnimatedSvgPainter::resolveStrokeLinecap(SvgNode &node)
{
    const QString value =
        getInheritedString(node, QStringLiteral("stroke-linecap")).value_or(QString()).toLower();
    if (value == u"round") {
        return Qt::RoundCap;
    }
    // "butt", unset and unknown values all give a flat cap; a Qt pen left alone would use square
    // caps and lengthen each open line.
    return value == u"square" ? Qt::SquareCap : Qt::FlatCap;
}

std::optional<QColor> AnimatedSvgPainter::parseColor(const QString &text)
{
    // The helpers and comparisons below work on this trimmed, lower-case form, so names and
    // functions match in any case.
    const QString lower = mkTrim(text).toLower();
    // No colour at all is nullopt, while "transparent" just below is a real colour with alpha 0;
    // callers can tell the two apart.
    if (lower.isEmpty() || lower == u"none") {
        return std::nullopt;
    }
    if (lower == u"transparent") {
        return QColor::fromRgba(0);
    }
    if (lower.startsWith(u'#')) {
        // Text starting with # ends here: malformed digits give nullopt and are not tried as a
        // function or a name.
        return parseHexColor(lower);
    }
    if (std::optional<QColor> rgb = parseRgbColor(lower)) {
        return rgb;
    }
    if (std::optional<QColor> hsl = parseHslColor(lower)) {
        return hsl;
    }
    // The written form of a colour object, as SvgColor::toString gives it.
    static const QRegularExpression colorObject(QStringLiteral(
        "^color\\(\\s*alpha:\\s*([0-9]*\\.?[0-9]+)\\s*,\\s*red:\\s*([0-9]*\\.?[0-9]+)\\s*,"
        "\\s*green:\\s*([0-9]*\\.?[0-9]+)\\s*,\\s*blue:\\s*([0-9]*\\.?[0-9]+)"));
    if (const QRegularExpressionMatch match = colorObject.match(lower); match.hasMatch()) {
        // The channels are fractions from 0 to 1, not bytes. Group 1 holds alpha, which Qt takes
        // last, hence the order 2, 3, 4, 1 below.
        const auto channel = [&match](int group) {
            return std::clamp(match.captured(group).toDouble(), 0.0, 1.0);
        };
        return QColor::fromRgbF(float(channel(2)), float(channel(3)), float(channel(4)),
                                float(channel(1)));
    }
    if (const std::optional<SvgColor> named = SvgParser::colorKeyword(lower)) {
        return QColor::fromRgba(named->argb());
    }
    // The document's table is SVG 1.1's; paints take CSS Color 4's one addition too.
    if (lower == u"rebeccapurple") {
        return QColor::fromRgb(0x66, 0x33, 0x99);
    }
    return std::nullopt;
}

std::optional<QColor> AnimatedSvgPainter::parseHexColor(const QString &text)
{
    // The count leaves out the # sign, so "#fff" has 3 digits; 5 or 7 digits are refused.
    const qsizetype digits = text.size() - 1;
    if (!text.startsWith(u'#') || (digits != 3 && digits != 4 && digits != 6 && digits != 8)) {
        return std::nullopt;
    }
    for (qsizetype at = 1; at < text.size(); ++at) {
        // isxdigit is defined only for unsigned char values and EOF, so a character outside ASCII
        // is replaced by 'g', which is no hex digit and fails the test.
        if (!isxdigit(text.at(at).unicode() < 128 ? text.at(at).toLatin1() : 'g')) {
            return std::nullopt;
        }
    }
    return QColor::fromRgba(SvgParser::parseHexColor(text).argb());
}

std::optional<QColor> AnimatedSvgPainter::parseRgbColor(const QString &text)
{
    const std::optional<SvgColor> color = SvgParser::parseRgbColor(text);
    // fromRgba keeps the alpha byte; QColor::fromRgb on the same packed value would make the
    // colour opaque.
    return color ? std::optional<QColor>(QColor::fromRgba(color->argb())) : std::nullopt;
}

std::optional<QColor> AnimatedSvgPainter::parseHslColor(const QString &text)
{
    const std::optional<SvgColor> color = SvgParser::parseHslColor(text);
    return color ? std::optional<QColor>(QColor::fromRgba(color->argb())) : std::nullopt;
}

QStringList AnimatedSvgPainter::parseColorFunctionArgs(const QString &text)
{
    return SvgParser::parseColorFunctionArgs(text);
}

int AnimatedSvgPainter::parseRgbChannel(const QString &text)
{
    return SvgParser::parseRgbChannel(text);
}

QColor AnimatedSvgPainter::hslToColor(double hue, double saturation, double lightness,
                                      double alpha)
{
    return QColor::fromRgba(SvgParser::hslToColor(hue, saturation, lightness, alpha).argb());
}

// A missing or unknown anchor means start, the SVG default.
SvgTextAnchor AnimatedSvgPainter::resolveTextAnchor(const std::optional<QString> &text)
{
    const QString value = text ? mkTrim(*text).toLower() : QString();
    if (value == QLatin1String("middle")) {
        return SvgTextAnchor::middle;
    }
    return value == QLatin1String("end") ? SvgTextAnchor::end : SvgTextAnchor::start;
}

// Two keywords ask for hard pixels and three for the best quality; "auto", unset and unknown
// values take the middle level.
SvgImageSampling AnimatedSvgPainter::resolveImageRendering(SvgNode &node)
{
    const QString rendering =
        getInheritedString(node, QStringLiteral("image-rendering")).value_or(QString()).toLower();
    if (rendering == u"optimizespeed" || rendering == u"pixelated") {
        return SvgImageSampling::none;
    }
    if (rendering == u"optimizequality" || rendering == u"smooth" || rendering == u"high-quality") {
        return SvgImageSampling::high;
    }
    return SvgImageSampling::medium;
}

// Opening clears the memo as well, so nothing left from before can answer for this paint. With
// nested scopes the inner one also drops the outer one's entries, which costs only a new walk, as
// the count stays above zero.
AnimatedSvgInheritedValueMemoScope::AnimatedSvgInheritedValueMemoScope()
{
    InheritedValueMemo &memo = inheritedValueMemo();
    ++memo.openScopes;
    memo.values.clear();
}

AnimatedSvgInheritedValueMemoScope::~AnimatedSvgInheritedValueMemoScope()
{
    InheritedValueMemo &memo = inheritedValueMemo();
    // Once the count is back at zero, getInheritedAttributeValue neither reads nor fills the memo,
    // so lookups outside a paint see the nodes as they are.
    --memo.openScopes;
    // What the nodes handed down may change before the next paint, and the nodes may go.
    memo.values.clear();
}
