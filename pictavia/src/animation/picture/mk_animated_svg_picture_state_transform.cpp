/*
 * Reads a view box's x, y, width and height into a rectangle, giving nothing when there are fewer
 * than four items or one of the first four is not a number.
 */
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_number.h"

#include <QRegularExpression>
#include <QStringList>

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
    // The second point is the opposite corner, not the size: "10 20 100 50" spans (10,20) to
    // (110,70).
    return QRectF(QPointF(numbers[0], numbers[1]),
                  QPointF(numbers[0] + numbers[2], numbers[1] + numbers[3]));
}
