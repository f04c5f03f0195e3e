/*
 * Turns style and attribute text into a font style, a font weight or a list of points, and
 * measures how far a point lies from a line segment. The functions do not call one another and
 * work from their arguments alone, without reading or changing the picture's state. Text they do
 * not recognise falls back to the normal style, the parent's weight or a shorter list.
 */
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

AnimatedSvgPictureState::FontStyle
AnimatedSvgPictureState::resolveFontStyle(const std::optional<QString> &text)
{
    // No parent style is passed in, so missing text gives normal rather than an inherited value.
    return text && text->toLower() == QLatin1String("italic") ? FontStyle::italic
                                                              : FontStyle::normal;
}

int AnimatedSvgPictureState::resolveFontWeight(const std::optional<QString> &text, int parentWeight)
{
    // The relative weights of CSS Fonts: the next of 100, 400, 700 and 900 up or down.
    if (text && text->compare(QLatin1String("bolder"), Qt::CaseInsensitive) == 0) {
        // For example, a parent of 300 gives 400, 400 gives 700 and 600 gives 900; a parent
        // already at 900 stays there.
        return parentWeight < 350 ? 400 : parentWeight < 550 ? 700 : 900;
    }
    if (text && text->compare(QLatin1String("lighter"), Qt::CaseInsensitive) == 0) {
        // Going down, 400 gives 100, 700 gives 400 and 900 gives 700.
        return parentWeight < 550 ? 100 : parentWeight < 750 ? 400 : 700;
    }
    // The text is lower-cased before the lookup, so keys added here must be lower case.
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
    // An unknown keyword (or "inherit" left over) keeps the parent's weight.
    return text ? weights.value(text->toLower(), text->compare(QLatin1String("normal"), Qt::CaseInsensitive) == 0
                                                     ? 400
                                                     : parentWeight)
                : parentWeight;
}

QList<QPointF> AnimatedSvgPictureState::parsePoints(const SvgNode &node)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    QList<QPointF> points;
    const QVariant value = node.getAttributeValue(QStringLiteral("points"));
    const QString text = value.isValid() ? mkTrim(valueText(value)) : QString();
    if (text.isEmpty()) {
        return points;
    }
    QList<double> numbers;
    for (const QString &item : text.split(separators, Qt::SkipEmptyParts)) {
        if (const std::optional<double> number = svgReadDecimal(item)) {
            numbers.append(*number);
        }
    }
    if (numbers.size() < 2) {
        return points;
    }
    // Numbers pair up in reading order and a last one without a partner is dropped: "0,0 10,5 7"
    // gives (0,0) and (10,5).
    for (qsizetype index = 0; index + 1 < numbers.size(); index += 2) {
        points.append(QPointF(numbers.at(index), numbers.at(index + 1)));
    }
    return points;
}

double AnimatedSvgPictureState::distanceToSegment(QPointF point, QPointF start, QPointF end)
{
    const QPointF direction = end - start;
    const double lengthSquared = QPointF::dotProduct(direction, direction);
    QPointF closest = start;
    // When both ends coincide the start is the closest point, and the division by a zero length is
    // avoided.
    if (lengthSquared != 0) {
        // The point's projection as a share of the way from start to end, held to 0 to 1 so the
        // closest point stays on the segment. From (0,0) to (10,0), the point (3,4) gives 0.3 and
        // a distance of 4, while (13,4) gives 1.3, held to 1, and a distance of 5.
        const double t =
            std::clamp(QPointF::dotProduct(point - start, direction) / lengthSquared, 0.0, 1.0);
        closest = start + direction * t;
    }
    const QPointF offset = point - closest;
    return std::hypot(offset.x(), offset.y());
}
