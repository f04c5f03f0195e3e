/*
 * Measures the distance between neighbouring animation values and spaces key times in proportion
 * to it. generatePacedKeyTimes gets one calculator for the attribute type from the factory,
 * collects the distance of each consecutive pair and divides the running sums by the total. A
 * calculator reports a pair it cannot measure as -1, which makes the whole list fail rather than
 * one step.
 */
#include "pictavia/src/animation/smil/mk_distance_calculator.h"

#include "pictavia/src/animation/mk_svg_color.h"
#include "pictavia/src/animation/smil/mk_interpolators.h"
#include "pictavia/src/animation/smil/mk_motion_path.h"
#include "pictavia/src/animation/transform/mk_svg_transform.h"
#include "pictavia/src/animation/transform/mk_transform_3d.h"
#include "foundation/mk_text.h"

#include <QLineF>

#include <cmath>
#include <exception>

namespace {

// Empty text gives a default decomposition without being parsed. An exception while parsing
// becomes none, so that a malformed list ends as the distance -1 and does not reach the caller as
// an exception.
std::optional<TransformDecomposition> distanceDecomposition(const QVariant &value)
{
    const QString text = mkTrim(svgValueText(value));
    if (text.isEmpty()) {
        return TransformDecomposition();
    }
    try {
        return TransformDecomposition::fromTransforms(SvgTransform::parse(text));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

constexpr double distanceDegrees(double radians)
{
    return radians * 180 / kSvgPi;
}

} // namespace

double NumericDistanceCalculator::distance(const QVariant &a, const QVariant &b) const
{
    // "10px" and "30px" are 20 apart; when either side has no number the pair cannot be measured.
    const std::optional<double> first = Interpolators::toNumber(a);
    const std::optional<double> second = Interpolators::toNumber(b);
    return first && second ? std::abs(*second - *first) : -1;
}

double ColorDistanceCalculator::distance(const QVariant &a, const QVariant &b) const
{
    const QMetaType colorType = QMetaType::fromType<SvgColor>();
    // The check has to come before value(), which would otherwise hand back a converted or default
    // colour for other contents.
    if (a.metaType() != colorType || b.metaType() != colorType) {
        return -1;
    }
    const SvgColor first = a.value<SvgColor>();
    const SvgColor second = b.value<SvgColor>();
    const double red = second.red() - first.red();
    const double green = second.green() - first.green();
    const double blue = second.blue() - first.blue();
    return std::sqrt(red * red + green * green + blue * blue);
}

double PathDistanceCalculator::distance(const QVariant &a, const QVariant &b) const
{
    const QString firstText = mkTrim(svgValueText(a));
    const QString secondText = mkTrim(svgValueText(b));
    if (firstText.isEmpty() || secondText.isEmpty()) {
        return -1;
    }
    const MotionPath first(firstText);
    const MotionPath second(secondText);
    constexpr int samples = 25;
    double sum = 0;
    // Dividing by samples - 1 makes the progress run from 0 to 1 with both ends included. Two
    // paths of the same shape, one shifted by 10, have equal lengths and a mean point distance of
    // 10, so the result is 10.
    for (int index = 0; index < samples; ++index) {
        const double progress = double(index) / (samples - 1);
        sum += QLineF(first.getPointAtTime(progress).position,
                      second.getPointAtTime(progress).position)
                   .length();
    }
    return std::abs(first.totalLength() - second.totalLength()) + sum / samples;
}

double TransformDistanceCalculator::distance(const QVariant &a, const QVariant &b) const
{
    const std::optional<TransformDecomposition> first = distanceDecomposition(a);
    const std::optional<TransformDecomposition> second = distanceDecomposition(b);
    if (!first || !second) {
        return -1;
    }
    const double translateX = second->translateX - first->translateX;
    const double translateY = second->translateY - first->translateY;
    // The decomposition holds angles in radians; in degrees they weigh about as much as user
    // units. In the same way a scale going from 1 to 1.5 counts as 50.
    const double rotation = distanceDegrees(std::abs(second->rotation - first->rotation));
    const double skew = distanceDegrees(std::abs(second->skewX - first->skewX));
    const double scaleX = 100 * (second->scaleX - first->scaleX);
    const double scaleY = 100 * (second->scaleY - first->scaleY);
    return std::sqrt(translateX * translateX + translateY * translateY + rotation * rotation
                     + skew * skew + scaleX * scaleX + scaleY * scaleY);
}

const DistanceCalculator &DistanceCalculatorFactory::create(SvgAttributeType type)
{
    // The calculators live until the program ends, so callers may keep the returned reference and
    // must not delete it.
    static const NumericDistanceCalculator numeric;
    static const ColorDistanceCalculator color;
    static const PathDistanceCalculator path;
    static const TransformDistanceCalculator transform;
    switch (type) {
    case SvgAttributeType::color:
        return color;
    case SvgAttributeType::transform:
        return transform;
    case SvgAttributeType::path:
        return path;
    default:
        return numeric;
    }
}

std::optional<QList<double>> generatePacedKeyTimes(const QVariantList &values, SvgAttributeType type)
{
    if (values.size() < 2) {
        return std::nullopt;
    }
    const DistanceCalculator &calculator = DistanceCalculatorFactory::create(type);
    QList<double> distances;
    double total = 0;
    for (qsizetype index = 1; index < values.size(); ++index) {
        // The negated comparison below also catches NaN, which a test for step < 0 would let
        // through.
        const double step = calculator.distance(values[index - 1], values[index]);
        // An infinite step would make every key time 0 or NaN: space the values evenly instead.
        if (!(step >= 0) || !std::isfinite(step)) {
            return std::nullopt;
        }
        distances.append(step);
        total += step;
    }
    // Finite steps can still add up to infinity, and dividing by that would turn the key times
    // into 0 or NaN.
    if (!std::isfinite(total)) {
        return std::nullopt;
    }
    QList<double> keyTimes{0.0};
    double running = 0;
    for (qsizetype index = 0; index < distances.size(); ++index) {
        running += distances[index];
        // The values 0, 10 and 40 have distances 10 and 30, so the key times are 0, 10 / 40 = 0.25
        // and 1. Three equal values have a total of 0 and get 0, 0.5 and 1.
        keyTimes.append(total != 0 ? running / total : double(index + 1) / double(distances.size()));
    }
    // Rounding in the sums or the division must not leave the last key time beside 1.
    keyTimes.last() = 1.0;
    return keyTimes;
}
