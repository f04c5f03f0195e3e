/*
 * Blends two transform texts into a new transform text. Lists with the same functions in the same
 * order are blended number by number, which keeps their form; other pairs are decomposed, blended
 * as parts and written out again. Parsed lists are remembered per thread, so repeated calls with
 * the same texts go straight to the blending.
 */
#include "pictavia/src/animation/smil/mk_interpolators.h"

#include "pictavia/src/animation/transform/mk_svg_transform.h"
#include "pictavia/src/animation/transform/mk_transform_3d.h"
#include "foundation/mk_text.h"

#include <QCache>

#include <algorithm>

namespace {

QString transformFunctionName(SvgTransformType type)
{
    // The text form is "SvgTransformType.<name>".
    return toString(type).section(QLatin1Char('.'), 1);
}

// Order and count both matter, since the blending pairs functions by position. The functions may
// still differ in how many numbers they hold.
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
void appendSingleTransformValue(QString &text, const SvgTransform &from, const SvgTransform &to, double t)
{
    // With these defaults scale(2) to scale(4 6) at 0.5 gives 3 and 4, and translate(10) to
    // translate(20 8) gives 15 and 4.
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
    // The longer side sets the count, so a number given on one side only is still blended.
    const qsizetype count = std::max(from.values().size(), to.values().size());
    text += transformFunctionName(from.type());
    text += QLatin1Char('(');
    for (qsizetype index = 0; index < count; ++index) {
        if (index > 0) {
            text += QLatin1Char(' ');
        }
        const double a = numberAt(from, index);
        const double b = numberAt(to, index);
        appendInterpolatorFixedText(text, a + (b - a) * t);
    }
    text += QLatin1Char(')');
}

// Both lists must have passed hasMatchingTransformFunctions: the second is indexed by the length
// of the first without a check.
QString interpolateMatchingTransformLists(const QList<SvgTransform> &from,
                                          const QList<SvgTransform> &to, double t)
{
    QString text;
    text.reserve(from.size() * 48);
    for (qsizetype index = 0; index < from.size(); ++index) {
        if (index > 0) {
            text += QLatin1Char(' ');
        }
        appendSingleTransformValue(text, from[index], to[index], t);
    }
    return text;
}

// The result can be an empty text when the blended decomposition yields no functions. Its numbers
// are already blended, so they are only formatted here.
QString decomposedTransformText(const QList<SvgTransform> &from, const QList<SvgTransform> &to,
                                double t)
{
    const TransformDecomposition blended = TransformDecomposition::fromTransforms(from).lerp(
        TransformDecomposition::fromTransforms(to), t);
    QString text;
    for (const SvgTransform &transform : blended.toTransforms()) {
        if (!text.isEmpty()) {
            text += QLatin1Char(' ');
        }
        text += transformFunctionName(transform.type());
        text += QLatin1Char('(');
        for (qsizetype index = 0; index < transform.values().size(); ++index) {
            if (index > 0) {
                text += QLatin1StringView(", ");
            }
            appendInterpolatorFixedText(text, transform.values().at(index));
        }
        text += QLatin1Char(')');
    }
    return text;
}

// Characters of transform text whose parsed lists are kept, per thread.
constexpr qsizetype kTransformListMemoCharacters = 256 * 1024;

// The parsed list of a transform text. An animation asks for the same two texts on every frame,
// and parsing them was most of its cost, so the lists are kept, the least recently used dropped
// first.
QList<SvgTransform> parsedTransformList(const QString &text)
{
    // Being per thread, the memo needs no lock.
    thread_local QCache<QString, QList<SvgTransform>> memo(kTransformListMemoCharacters);
    if (const QList<SvgTransform> *known = memo.object(text)) {
        // Returned as a copy, because the cache owns the object and may delete it on a later
        // insert.
        return *known;
    }
    QList<SvgTransform> parsed = SvgTransform::parse(text);
    // The cache takes ownership and deletes at once an entry that costs more than its whole
    // budget, so the local list is returned and not the cached one. The added 1 gives an empty
    // text a cost too.
    memo.insert(text, new QList<SvgTransform>(parsed), text.size() + 1);
    return parsed;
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
    // A none on one side becomes a zero translation, so none to translate(40, 20) at 0.25 matches
    // by function and gives 10 and 5.
    if (fromNone) {
        from = identity;
    }
    if (toNone) {
        to = identity;
    }
    const QList<SvgTransform> fromList = parsedTransformList(from);
    const QList<SvgTransform> toList = parsedTransformList(to);
    // This must come before the matching test: two empty lists would count as matching and give an
    // empty text instead of the identity.
    if (fromList.isEmpty() || toList.isEmpty()) {
        const QString blended = decomposedTransformText(fromList, toList, t);
        return blended.isEmpty() ? identity : blended;
    }
    if (hasMatchingTransformFunctions(fromList, toList)) {
        return interpolateMatchingTransformLists(fromList, toList, t);
    }
    return decomposedTransformText(fromList, toList, t);
}
