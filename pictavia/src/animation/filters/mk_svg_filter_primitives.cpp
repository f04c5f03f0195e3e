/*
 * Turns the parsed values of filter primitives into what a pass draws with: image filters for
 * blur, morphology and the shadow's blur, colour filters for colour matrices and component
 * transfers, and colours for flood and shadow. Numbers are clamped or tested first, then wrapped
 * in new immutable objects behind shared pointers. A null result does not always mean "no effect":
 * it also stands for values that the filter class cannot express, such as a colour matrix with the
 * wrong number of entries or a curved transfer.
 */
#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"
#include "pictavia/src/animation/filters/mk_svg_filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// clamp that reads NaN as the low end, so a bad value cannot reach a kernel.
double svgPrimitiveClamp(double value, double low, double high)
{
    // The test has to stay in this form: a comparison with NaN is false and so falls to `low`,
    // whereas std::clamp would hand NaN through.
    return value > low ? std::min(value, high) : low;
}

// The opacity multiplies the alpha the colour already has: alpha 0.5 with opacity 0.5 gives 0.25.
QColor svgPrimitiveWithOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * svgPrimitiveClamp(opacity, 0, 1)));
    return color;
}

std::shared_ptr<const SvgColorFilter> svgPrimitiveMatrixFilter(const SvgColorFilter::Matrix &matrix)
{
    return std::make_shared<const SvgColorFilter>(matrix);
}

// Each colour row sums to 1 whatever `s` is, so greys keep their value. At 1 the matrix is the
// identity; at 0 the three rows are equal and the result is grey.
SvgColorFilter::Matrix svgSaturateMatrix(double s)
{
    return {0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s, 0, 0,
            0.213 - 0.213 * s, 0.715 + 0.285 * s, 0.072 - 0.072 * s, 0, 0,
            0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s, 0, 0,
            0,                 0,                 0,                 1, 0};
}

// The sine terms of each row sum to 0 and the rest to 1, so greys survive any angle; at 0 degrees
// the matrix is the identity.
SvgColorFilter::Matrix svgHueRotateMatrix(double degrees)
{
    const double radians = degrees * std::numbers::pi / 180;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    return {0.213 + c * 0.787 - s * 0.213, 0.715 - c * 0.715 - s * 0.715, 0.072 - c * 0.072 + s * 0.928, 0, 0,
            0.213 - c * 0.213 + s * 0.143, 0.715 + c * 0.285 + s * 0.140, 0.072 - c * 0.072 - s * 0.283, 0, 0,
            0.213 - c * 0.213 - s * 0.787, 0.715 - c * 0.715 + s * 0.715, 0.072 + c * 0.928 + s * 0.072, 0, 0,
            0,                             0,                             0,                             1, 0};
}

SvgColorFilter::Matrix svgLuminanceToAlphaMatrix()
{
    // Rec. 709 weights; the colour becomes black.
    return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.2126, 0.7152, 0.0722, 0, 0};
}

// Needs at least 20 values, as the loop reads them without a check; colorFilter() tests the count
// beforehand.
SvgColorFilter::Matrix svgConvertSvgMatrixToCanvas(const QList<double> &values)
{
    SvgColorFilter::Matrix matrix{};
    for (size_t index = 0; index < matrix.size(); ++index) {
        matrix[index] = values[qsizetype(index)];
    }
    // These are the offsets that end each row. The primitive gives them in 0..1 and the canvas
    // wants 0..255, so 0.5 becomes 127.5.
    for (const size_t offset : {size_t(4), size_t(9), size_t(14), size_t(19)}) {
        matrix[offset] *= 255;
    }
    return matrix;
}

bool svgTransferNear(double a, double b)
{
    return std::abs(a - b) < 1e-5;
}

} // namespace

std::pair<double, double> SvgGaussianBlurFilter::clampedStdDeviation() const
{
    return {svgPrimitiveClamp(stdDeviationX, 0, 50), svgPrimitiveClamp(stdDeviationY, 0, 50)};
}

std::shared_ptr<const SvgImageFilter> SvgGaussianBlurFilter::apply() const
{
    // Written as negated tests so that NaN counts as no blur. One positive axis is enough:
    // deviations 4 and -1 blur by 4 and 0.
    if (!(stdDeviationX > 0) && !(stdDeviationY > 0)) {
        return nullptr;
    }
    const auto [sigmaX, sigmaY] = clampedStdDeviation();
    // Duplicate, the default, reads transparency beyond the edge like none.
    const SvgTileMode tileMode = edgeMode == SvgConvolveEdgeMode::wrap ? SvgTileMode::repeat : SvgTileMode::decal;
    return std::make_shared<const SvgBlurImageFilter>(sigmaX, sigmaY, tileMode);
}

std::shared_ptr<const SvgImageFilter> SvgMorphologyFilter::apply() const
{
    const double clampedX = svgPrimitiveClamp(radiusX, 0, kMaxRadius);
    const double clampedY = svgPrimitiveClamp(radiusY, 0, kMaxRadius);
    // A radius of 0 on a single axis still yields a filter that works along the other one.
    if ((clampedX <= 0 && clampedY <= 0) || edgeMode != SvgConvolveEdgeMode::duplicate) {
        return nullptr;
    }
    return std::make_shared<const SvgMorphologyImageFilter>(morphologyOperator, clampedX, clampedY);
}

std::shared_ptr<const SvgImageFilter> SvgDropShadowFilter::apply() const
{
    if (!(stdDeviationX > 0) && !(stdDeviationY > 0)) {
        return nullptr;
    }
    return std::make_shared<const SvgBlurImageFilter>(stdDeviationX, stdDeviationY);
}

QColor SvgDropShadowFilter::effectiveShadowColor() const
{
    return svgPrimitiveWithOpacity(floodColor.value_or(QColor(Qt::black)), floodOpacity);
}

QColor SvgFloodFilter::effectiveColor() const
{
    return svgPrimitiveWithOpacity(floodColor, floodOpacity);
}

std::shared_ptr<const SvgColorFilter> SvgColorMatrixFilter::colorFilter() const
{
    switch (matrixType) {
    case SvgColorMatrixType::matrix:
        // Exactly 20 values are required; any other count gives null, not a partly filled matrix.
        return values.size() == 20 ? svgPrimitiveMatrixFilter(svgConvertSvgMatrixToCanvas(values)) : nullptr;
    case SvgColorMatrixType::saturate:
        // Only the first value counts, and any further ones are ignored.
        return values.isEmpty() ? nullptr : svgPrimitiveMatrixFilter(svgSaturateMatrix(values.constFirst()));
    case SvgColorMatrixType::hueRotate:
        return values.isEmpty() ? nullptr : svgPrimitiveMatrixFilter(svgHueRotateMatrix(values.constFirst()));
    case SvgColorMatrixType::luminanceToAlpha:
        return svgPrimitiveMatrixFilter(svgLuminanceToAlphaMatrix());
    }
    return nullptr;
}

bool SvgComponentTransferFunction::isIdentity() const
{
    switch (type) {
    case SvgComponentTransferType::identity:
        return true;
    case SvgComponentTransferType::linear:
        return svgTransferNear(slope, 1) && svgTransferNear(intercept, 0);
    case SvgComponentTransferType::gamma:
        return svgTransferNear(amplitude, 1) && svgTransferNear(exponent, 1) && svgTransferNear(offset, 0);
    // A table or discrete function is never compared with the identity, so even one that maps each
    // value to itself reports false.
    case SvgComponentTransferType::table:
    case SvgComponentTransferType::discrete:
        return false;
    }
    return false;
}

bool SvgComponentTransferFilter::isIdentity() const
{
    const Function &fallback = SvgComponentTransferFunction::defaultFunction();
    for (const Function &function : {funcR, funcG, funcB, funcA}) {
        // A channel without a function takes the shared default, so the test never dereferences an
        // empty one.
        if (!(function ? function : fallback)->isIdentity()) {
            return false;
        }
    }
    return true;
}

// Builds a diagonal matrix with offsets, in which each channel depends on itself alone. A single
// gamma, table or discrete channel makes the whole result null, since a matrix can only scale and
// shift.
std::shared_ptr<const SvgColorFilter> SvgComponentTransferFilter::linearColorFilter() const
{
    const Function &fallback = SvgComponentTransferFunction::defaultFunction();
    const Function functions[] = {funcR ? funcR : fallback, funcG ? funcG : fallback, funcB ? funcB : fallback,
                                  funcA ? funcA : fallback};
    SvgColorFilter::Matrix matrix{};
    for (int channel = 0; channel < 4; ++channel) {
        const SvgComponentTransferFunction &function = *functions[channel];
        double slope = 1;
        double offset = 0;
        if (function.type == SvgComponentTransferType::linear) {
            slope = function.slope;
            offset = 255 * function.intercept;
        } else if (function.type != SvgComponentTransferType::identity) {
            return nullptr;
        }
        // Colour slopes above 1 are damped so that a brightening transfer does not blow out; alpha
        // is taken as it is.
        if (channel < 3 && slope > 1) {
            // Only the excess over 1 is reduced: a slope of 2 becomes 1.4. The intercept is left
            // as given.
            slope = 1 + 0.4 * (slope - 1);
        }
        // Rows are five entries long, so blue, channel 2, has its slope at index 12 and its offset
        // at 14.
        matrix[size_t(channel * 5 + channel)] = slope;
        matrix[size_t(channel * 5 + 4)] = offset;
    }
    return svgPrimitiveMatrixFilter(matrix);
}
