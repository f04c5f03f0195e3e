#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_css_variables_calc.h"
#include "pictavia/src/animation/mk_svg_color.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"

#include <QColor>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

const QRegularExpression &trailingImportant()
{
    static const QRegularExpression pattern(QStringLiteral("\\s*!important\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

QString variantText(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<SvgColor>()) {
        return value.value<SvgColor>().toString();
    }
    return value.toString();
}

std::optional<double> readPlainNumber(const QString &text)
{
    return svgReadDecimal(mkTrim(text));
}

} // namespace

std::optional<QString> AnimatedSvgPictureState::extractStyleValue(SvgNode &node,
                                                                   const QString &property)
{
    // Most elements have no style attribute; they are answered without copying a value.
    const AnimatableSvgAttribute *holder = node.attribute(QStringLiteral("style"));
    if (!holder) {
        return std::nullopt;
    }
    const QString text = variantText(holder->currentValue());
    if (mkTrim(text).isEmpty()) {
        return std::nullopt;
    }
    if (text.contains(QLatin1String("--"))) {
        SvgNodeCssVariablesExtension::parseAndSetCustomProperties(node, text);
    }
    for (QStringView declaration : QStringView(text).tokenize(u';')) {
        const qsizetype colon = declaration.indexOf(u':');
        if (colon < 0) {
            continue;
        }
        if (mkTrim(declaration.first(colon).toString()).toLower() != property) {
            continue;
        }
        QString value = mkTrim(declaration.sliced(colon + 1).toString());
        value = mkTrim(value.remove(trailingImportant()));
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

std::optional<QString> AnimatedSvgPictureState::extractImageHref(const SvgNode &node)
{
    QVariant href = node.getAttributeValue(QStringLiteral("href"));
    if (!href.isValid()) {
        href = node.getAttributeValue(QStringLiteral("xlink:href"));
    }
    const QString text = href.isValid() ? mkTrim(variantText(href)) : QString();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

bool AnimatedSvgPictureState::isPaintNone(const QVariant &value)
{
    if (!value.isValid()) {
        return false;
    }
    if (value.metaType() == QMetaType::fromType<SvgColor>()) {
        return value.value<SvgColor>().alpha() <= 0;
    }
    if (value.metaType() == QMetaType::fromType<QColor>()) {
        return value.value<QColor>().alphaF() <= 0;
    }
    return mkTrim(value.toString()).toLower() == QLatin1String("none");
}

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

bool AnimatedSvgPictureState::isUseViewportReferenceTag(const QString &tag)
{
    return tag == u"symbol" || tag == u"svg";
}

std::optional<double>
AnimatedSvgPictureState::parseMaskRegionBoundingBoxValueForHitTest(const SvgNode &node,
                                                                   const QString &name)
{
    if (const std::optional<QString> raw = node.getRawAttributeValue(name)) {
        const QString text = mkTrim(*raw);
        if (text.endsWith(u'%')) {
            const std::optional<double> percent = readPlainNumber(text.chopped(1));
            return percent ? std::optional<double>(*percent / 100.0) : std::nullopt;
        }
        return readPlainNumber(text);
    }
    const QVariant value = node.getAttributeValue(name);
    if (svgIsNumberValue(value)) {
        return value.toDouble();
    }
    return value.isValid() ? readPlainNumber(variantText(value)) : std::nullopt;
}

double AnimatedSvgPictureState::parseTextPathStartOffset(const SvgNode &node, double length)
{
    const QVariant value = node.getAttributeValue(QStringLiteral("startOffset"));
    const double upper = std::max(0.0, length);
    if (!value.isValid()) {
        return 0;
    }
    if (svgIsNumberValue(value)) {
        return std::clamp(value.toDouble(), 0.0, upper);
    }
    const QString text = mkTrim(variantText(value));
    if (text.isEmpty()) {
        return 0;
    }
    if (text.endsWith(u'%')) {
        const std::optional<double> percent = readPlainNumber(text.chopped(1));
        return percent ? std::clamp(*percent * length / 100.0, 0.0, upper) : 0.0;
    }
    const std::optional<double> number = readPlainNumber(text);
    return number ? std::clamp(*number, 0.0, upper) : 0.0;
}

std::optional<double> AnimatedSvgPictureState::resolveTextLength(const SvgNode &node)
{
    const QVariant value = node.getAttributeValue(QStringLiteral("textLength"));
    std::optional<double> length;
    if (svgIsNumberValue(value)) {
        length = value.toDouble();
    } else if (value.isValid()) {
        static const QRegularExpression unit(QStringLiteral("[a-zA-Z%]+$"));
        length = readPlainNumber(mkTrim(variantText(value)).remove(unit));
    }
    return length && *length > 0 ? length : std::nullopt;
}

std::optional<QRectF> AnimatedSvgPictureState::parseViewBoxRect(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    const QStringList items = mkTrim(text).split(separators, Qt::SkipEmptyParts);
    if (items.size() < 4) {
        return std::nullopt;
    }
    double numbers[4];
    for (int index = 0; index < 4; ++index) {
        const std::optional<double> number = svgReadDecimal(items.at(index));
        if (!number) {
            return std::nullopt;
        }
        numbers[index] = *number;
    }
    return QRectF(QPointF(numbers[0], numbers[1]),
                  QPointF(numbers[0] + numbers[2], numbers[1] + numbers[3]));
}

AnimatedSvgPictureState::FontStyle
AnimatedSvgPictureState::resolveFontStyle(const std::optional<QString> &text)
{
    return text && text->toLower() == QLatin1String("italic") ? FontStyle::italic
                                                              : FontStyle::normal;
}

int AnimatedSvgPictureState::resolveFontWeight(const std::optional<QString> &text)
{
    static const QHash<QString, int> weights = {
        {QStringLiteral("100"), 100},        {QStringLiteral("thin"), 100},
        {QStringLiteral("200"), 200},        {QStringLiteral("extralight"), 200},
        {QStringLiteral("extra-light"), 200}, {QStringLiteral("300"), 300},
        {QStringLiteral("light"), 300},      {QStringLiteral("500"), 500},
        {QStringLiteral("medium"), 500},     {QStringLiteral("600"), 600},
        {QStringLiteral("semibold"), 600},   {QStringLiteral("semi-bold"), 600},
        {QStringLiteral("700"), 700},        {QStringLiteral("bold"), 700},
        {QStringLiteral("800"), 800},        {QStringLiteral("extrabold"), 800},
        {QStringLiteral("extra-bold"), 800}, {QStringLiteral("900"), 900},
        {QStringLiteral("black"), 900},
    };
    return text ? weights.value(text->toLower(), 400) : 400;
}
