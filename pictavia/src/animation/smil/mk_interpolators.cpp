#include "pictavia/src/animation/smil/mk_interpolators.h"

#include "pictavia/src/animation/mk_svg_number.h"
#include "foundation/mk_text.h"

#include <QRegularExpression>
#include <QStringList>
#include <QVariantList>

#include <cmath>

QVariant Interpolators::interpolate(const QVariant &a, const QVariant &b, SvgAttributeType type,
                                    double t)
{
    switch (type) {
    case SvgAttributeType::number:
    case SvgAttributeType::length:
        return interpolateNumber(a, b, t);
    case SvgAttributeType::color:
        return QVariant::fromValue(interpolateColor(a, b, t));
    case SvgAttributeType::transform:
        return interpolateTransformValue(a, b, t);
    case SvgAttributeType::path:
        return interpolatePathValue(a, b, t);
    case SvgAttributeType::list:
    case SvgAttributeType::points:
        return QVariant::fromValue(interpolateList(a, b, t));
    case SvgAttributeType::string:
    case SvgAttributeType::url:
        break;
    }
    // Discrete; a progress that is not a number gives the second value.
    return t < 0.5 ? a : b;
}

std::optional<double> Interpolators::toNumber(const QVariant &value)
{
    if (svgIsNumberValue(value)) {
        return value.toDouble();
    }
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    static const QRegularExpression unit(QStringLiteral("[a-zA-Z%]+\\z"));
    QString text = mkTrim(value.toString());
    text.remove(unit);
    return svgReadDouble(text);
}

double Interpolators::interpolateNumber(const QVariant &a, const QVariant &b, double t)
{
    const std::optional<double> from = toNumber(a);
    const std::optional<double> to = toNumber(b);
    if (from && to) {
        return *from + (*to - *from) * t;
    }
    return from ? *from : to.value_or(0.0);
}

std::optional<QList<double>> Interpolators::toNumberList(const QVariant &value)
{
    QList<double> numbers;
    if (value.metaType() == QMetaType::fromType<QList<double>>()) {
        numbers = value.value<QList<double>>();
    } else if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant &entry : value.toList()) {
            numbers.append(toNumber(entry).value_or(0.0));
        }
    } else if (value.typeId() == QMetaType::QString) {
        static const QRegularExpression separators(QStringLiteral("(?:") + QString::fromUtf16(kMkEcmaWhiteSpaceClass)
                                                   + QStringLiteral("|,)+"));
        for (const QString &piece : mkTrim(value.toString()).split(separators)) {
            if (const std::optional<double> number = svgReadDouble(piece)) {
                numbers.append(*number);
            }
        }
    } else {
        return std::nullopt;
    }
    if (numbers.isEmpty()) {
        return std::nullopt;
    }
    return numbers;
}

QList<double> Interpolators::interpolateList(const QVariant &a, const QVariant &b, double t)
{
    const std::optional<QList<double>> from = toNumberList(a);
    const std::optional<QList<double>> to = toNumberList(b);
    if (from && to) {
        if (from->size() != to->size()) {
            return t < 0.5 ? *from : *to;
        }
        QList<double> result;
        result.reserve(from->size());
        for (qsizetype index = 0; index < from->size(); ++index) {
            result.append(from->at(index) + (to->at(index) - from->at(index)) * t);
        }
        return result;
    }
    return from ? *from : to.value_or(QList<double>());
}

QVariant Interpolators::add(const QVariant &a, const QVariant &b, SvgAttributeType type)
{
    switch (type) {
    case SvgAttributeType::number:
    case SvgAttributeType::length: {
        const std::optional<double> first = toNumber(a);
        const std::optional<double> second = toNumber(b);
        return first && second ? QVariant(*first + *second) : a;
    }
    case SvgAttributeType::transform: {
        const QString first = mkTrim(svgValueText(a));
        const QString second = mkTrim(svgValueText(b));
        if (isNoneTransform(first)) {
            return b;
        }
        if (isNoneTransform(second)) {
            return a;
        }
        return first + QLatin1Char(' ') + second;
    }
    case SvgAttributeType::list:
    case SvgAttributeType::points: {
        const std::optional<QList<double>> first = toNumberList(a);
        const std::optional<QList<double>> second = toNumberList(b);
        if (!first || !second || first->size() != second->size()) {
            return a;
        }
        QList<double> sum = *first;
        for (qsizetype index = 0; index < sum.size(); ++index) {
            sum[index] += second->at(index);
        }
        return QVariant::fromValue(sum);
    }
    case SvgAttributeType::color:
    case SvgAttributeType::path:
    case SvgAttributeType::string:
    case SvgAttributeType::url:
        break;
    }
    return a;
}

QString interpolatorFixedText(double value)
{
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    return QString::number(value, 'f', 4);
}
