#pragma once

#include "pictavia/src/animation/mk_svg_attribute_type.h"

#include <QList>
#include <QVariant>
#include <QVariantList>

#include <optional>

// How far apart two animation values are, for the paced calc mode: a non-negative distance, or
// -1 when the two cannot be measured. Calculators hold no state.
class DistanceCalculator
{
public:
    virtual ~DistanceCalculator() = default;
    virtual double distance(const QVariant &a, const QVariant &b) const = 0;
};

// |b - a| of the two read as numbers, units dropped.
class NumericDistanceCalculator : public DistanceCalculator
{
public:
    double distance(const QVariant &a, const QVariant &b) const override;
};

// The distance of the red, green and blue bytes of two colour values; alpha takes no part, and
// colour texts are not read (they cannot be measured).
class ColorDistanceCalculator : public DistanceCalculator
{
public:
    double distance(const QVariant &a, const QVariant &b) const override;
};

// The difference of two paths' lengths plus the mean distance of their points at 25 evenly
// spaced progresses.
class PathDistanceCalculator : public DistanceCalculator
{
public:
    double distance(const QVariant &a, const QVariant &b) const override;
};

// The distance of two transform lists' decompositions: translations, rotation and skewX in
// degrees, scales weighted by 100. skewY takes no part.
class TransformDistanceCalculator : public DistanceCalculator
{
public:
    double distance(const QVariant &a, const QVariant &b) const override;
};

class DistanceCalculatorFactory
{
public:
    DistanceCalculatorFactory() = delete;

    // Colour, transform and path values have calculators of their own; every other type is
    // measured as numbers.
    static const DistanceCalculator &create(SvgAttributeType type);
};

// The key times of paced values: 0, then the running sums of the distances between consecutive
// values over their total, the last exactly 1; evenly spaced when the total is 0. None for fewer
// than two values and when a distance cannot be measured or is not finite.
std::optional<QList<double>> generatePacedKeyTimes(const QVariantList &values, SvgAttributeType type);
