#include "pictavia/src/animation/smil/mk_interpolators.h"

#include "pictavia/src/animation/transform/mk_svg_transform.h"
#include "pictavia/src/animation/transform/mk_transform_3d.h"
#include "foundation/mk_text.h"

#include <QStringList>

#include <algorithm>

namespace {

QString transformFunctionName(SvgTransformType type)
{
    // The text form is "SvgTransformType.<name>".
    return toString(type).section(QLatin1Char('.'), 1);
}

bool hasMatchingTransformFunctions(const QList<SvgTransform> &from, const QList<SvgTransform> &to)
{
    if (from.size() != to.size()) {
        return false;
    }
    for (qsizetype index = 0; index < from.size(); ++index) {
        if (from[index].type() != to[index].type()) {
            return false;
        }
    }
    return true;
}

// One function of the same kind on both sides, number by number; a missing number is 0, except
// the second of a one-number scale, which repeats the first.
QString interpolateSingleTransformValue(const SvgTransform &from, const SvgTransform &to, double t)
{
    const auto numberAt = [](const SvgTransform &transform, qsizetype index) {
        const QList<double> &values = transform.values();
        if (index < values.size()) {
            return values[index];
        }
        if (transform.type() == SvgTransformType::scale && values.size() == 1 && index == 1) {
            return values[0];
        }
        return 0.0;
    };
    const qsizetype count = std::max(from.values().size(), to.values().size());
    QStringList numbers;
    for (qsizetype index = 0; index < count; ++index) {
        const double a = numberAt(from, index);
        const double b = numberAt(to, index);
        numbers.append(interpolatorFixedText(a + (b - a) * t));
    }
    return transformFunctionName(from.type()) + QLatin1Char('(') + numbers.join(QLatin1Char(' '))
           + QLatin1Char(')');
}

QString interpolateMatchingTransformLists(const QList<SvgTransform> &from,
                                          const QList<SvgTransform> &to, double t)
{
    QStringList functions;
    for (qsizetype index = 0; index < from.size(); ++index) {
        functions.append(interpolateSingleTransformValue(from[index], to[index], t));
    }
    return functions.join(QLatin1Char(' '));
}

QString decomposedTransformText(const QList<SvgTransform> &from, const QList<SvgTransform> &to,
                                double t)
{
    const TransformDecomposition blended = TransformDecomposition::fromTransforms(from).lerp(
        TransformDecomposition::fromTransforms(to), t);
    QStringList functions;
    for (const SvgTransform &transform : blended.toTransforms()) {
        QStringList numbers;
        for (double value : transform.values()) {
            numbers.append(interpolatorFixedText(value));
        }
        functions.append(transformFunctionName(transform.type()) + QLatin1Char('(')
                         + numbers.join(QStringLiteral(", ")) + QLatin1Char(')'));
    }
    return functions.join(QLatin1Char(' '));
}

} // namespace

bool Interpolators::isNoneTransform(const QString &text)
{
    const QString trimmed = mkTrim(text);
    return trimmed.isEmpty() || trimmed.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0;
}

QString Interpolators::interpolateTransformValue(const QVariant &a, const QVariant &b, double t)
{
    const QString identity = QStringLiteral("translate(0, 0)");
    QString from = svgValueText(a);
    QString to = svgValueText(b);
    const bool fromNone = isNoneTransform(from);
    const bool toNone = isNoneTransform(to);
    if (fromNone && toNone) {
        return identity;
    }
    if (fromNone) {
        from = identity;
    }
    if (toNone) {
        to = identity;
    }
    const QList<SvgTransform> fromList = SvgTransform::parse(from);
    const QList<SvgTransform> toList = SvgTransform::parse(to);
    if (fromList.isEmpty() || toList.isEmpty()) {
        const QString blended = decomposedTransformText(fromList, toList, t);
        return blended.isEmpty() ? identity : blended;
    }
    if (hasMatchingTransformFunctions(fromList, toList)) {
        return interpolateMatchingTransformLists(fromList, toList, t);
    }
    return decomposedTransformText(fromList, toList, t);
}
