#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_css_variables_calc.h"
#include "pictavia/src/animation/mk_svg_color.h"
#include "pictavia/src/animation/mk_svg_dom.h"

#include <QRegularExpression>

#include <algorithm>

std::optional<QString> AnimatedSvgPainter::extractPaintServerId(const QVariant &value)
{
    const QString text = mkTrim(valueText(value));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    static const QRegularExpression reference(
        QStringLiteral("url\\(\\s*['\"]?#([^'\"\\)\\s]+)['\"]?\\s*\\)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = reference.match(text);
    return match.hasMatch() ? std::optional<QString>(match.captured(1)) : std::nullopt;
}

std::optional<QString> AnimatedSvgPainter::extractHrefId(const SvgNode &node)
{
    QVariant href = node.getAttributeValue(QStringLiteral("href"));
    if (!href.isValid()) {
        href = node.getAttributeValue(QStringLiteral("xlink:href"));
    }
    const QString text = mkTrim(valueText(href));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    if (text.startsWith(u'#')) {
        return text.mid(1);
    }
    return extractPaintServerId(text);
}

std::optional<QColor> AnimatedSvgPainter::resolveColorForNode(const QVariant &value, SvgNode &node)
{
    if (!value.isValid()) {
        return std::nullopt;
    }
    if (value.metaType() == QMetaType::fromType<SvgColor>()) {
        return QColor::fromRgba(value.value<SvgColor>().argb());
    }
    if (value.metaType() == QMetaType::fromType<QColor>()) {
        return value.value<QColor>();
    }
    QString text = mkTrim(valueText(value));
    if (text.contains(QLatin1String("var("))) {
        text = CssVariableResolver::resolveValue(text, node);
    }
    if (text.toLower() != QLatin1String("currentcolor")) {
        return parseColor(text);
    }
    std::optional<QString> color = getInheritedString(node, QStringLiteral("color"));
    if (color && isInheritKeyword(*color)) {
        color.reset();
    }
    if (!color || color->isEmpty()) {
        for (SvgNode *ancestor = node.parent(); ancestor; ancestor = ancestor->parent()) {
            const QString candidate =
                mkTrim(valueText(getInheritedAttributeValue(*ancestor, QStringLiteral("color"))));
            if (!candidate.isEmpty() && !isInheritKeyword(candidate)) {
                color = candidate;
                break;
            }
        }
    }
    if (color && !color->isEmpty()) {
        if (std::optional<QColor> parsed = parseColor(*color)) {
            return parsed;
        }
    }
    return QColor(Qt::black);
}

QColor AnimatedSvgPainter::applyOpacity(const QColor &color, double opacity)
{
    QColor result = color;
    result.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return result;
}
