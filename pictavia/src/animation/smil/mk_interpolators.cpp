/*
 * Blends two animation values, adds one to another and prints numbers with four decimals.
 * interpolate and add choose the operation by attribute type, while toNumber and toNumberList
 * first bring numbers, texts and lists into a common form. Input that cannot be read does not
 * raise an error in these steps: the result falls back to the readable side, the first value or a
 * zero.
 */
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
    // The progress is passed on without clamping, so an easing that overshoots carries numbers and
    // lists beyond their end values.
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
    // Trimming comes first because the unit pattern must reach the very end of the text. "12.5px"
    // gives 12.5, and "1e5" stays whole because it ends in a digit.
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
    // With one readable side the result is that number for the whole interval; with none it is 0.
    return from ? *from : to.value_or(0.0);
}

std::optional<QList<double>> Interpolators::toNumberList(const QVariant &value)
{
    QList<double> numbers;
    if (value.metaType() == QMetaType::fromType<QList<double>>()) {
        numbers = value.value<QList<double>>();
    } else if (value.typeId() == QMetaType::QVariantList) {
        // An unreadable entry becomes 0 and keeps its place here, while an unreadable piece of a
        // text is left out below and the later numbers move up.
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
    // A list without numbers counts as unreadable, so callers that get a list can rely on at least
    // one entry.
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
        // Lists of different lengths cannot be paired entry by entry, so they switch over at the
        // halfway point.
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

// Whatever cannot be added leaves the first value unchanged, so the two arguments are not
// interchangeable.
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
        // A side that is none adds nothing, and the other comes back as the original value, not as
        // trimmed text. Otherwise the lists are joined with the first in front; the order matters
        // because transform functions do not commute.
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
        // Checked before the loop, which indexes the second list by the size of the first. (1, 2)
        // and (3, 4) give (4, 6).
        if (!first || !second || first->size() != second->size()) {
            return a;
        }
        QList<double> sum = *first;
        for (qsizetype index = 0; index < sum.size(); ++index) {
            sum[index] += second->at(index);
        }
        return QVariant::fromValue(sum);
    }
    // These types have no sum here; the first value is returned.
    case SvgAttributeType::color:
    case SvgAttributeType::path:
    case SvgAttributeType::string:
    case SvgAttributeType::url:
        break;
    }
    return a;
}

// Appends to the text without clearing it, and keeps trailing zeros: 1.5 is written as "1.5000".
void appendInterpolatorFixedText(QString &text, double value)
{
    if (std::isnan(value)) {
        text += QLatin1StringView("NaN");
        return;
    }
    if (std::isinf(value)) {
        text += value > 0 ? QLatin1StringView("Infinity") : QLatin1StringView("-Infinity");
        return;
    }
    // Morphs and transforms print every number of every frame, and the general formatter is most
    // of their cost. Below 1e5 the scaled value is within 1.2e-7 of the exact one, so it rounds as
    // the exact decimal value does unless it lies that close to a half; those go the general way.
    const double scaled = std::abs(value) * 10000.0;
    if (scaled < 1e9) {
        const double whole = std::floor(scaled);
        const double fraction = scaled - whole;
        if (std::abs(fraction - 0.5) > 1e-6) {
            // 12.34567 scales to 123456.7: the whole part 123456 is rounded up to 123457 and
            // written from the right as "7", "5", "4", "3", the point, then "2" and "1", which
            // reads "12.3457". At most ten digits, a point and a sign are needed, so the buffer is
            // large enough.
            qint64 units = qint64(whole) + (fraction > 0.5 ? 1 : 0);
            char digits[24];
            int start = int(sizeof digits);
            for (int place = 0; place < 4; ++place) {
                digits[--start] = char('0' + units % 10);
                units /= 10;
            }
            digits[--start] = '.';
            // The loop runs at least once, so that 0.5 gets its zero before the point.
            do {
                digits[--start] = char('0' + units % 10);
                units /= 10;
            } while (units > 0);
            // As the general formatter: a negative number that rounds to zero keeps its sign,
            // negative zero does not.
            if (value < 0) {
                digits[--start] = '-';
            }
            text += QLatin1StringView(digits + start, qsizetype(sizeof digits) - start);
            return;
        }
    }
    // Reached by large values and by those next to a rounding half, such as 0.00005, which scales
    // to about 0.5.
    text += QString::number(value, 'f', 4);
}

QString interpolatorFixedText(double value)
{
    QString text;
    appendInterpolatorFixedText(text, value);
    return text;
}
