#include "pictavia/src/animation/filters/mk_convolve_matrix_processor.h"

#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"
#include "pictavia/src/animation/painter/mk_svg_raster_effects.h"

#include <algorithm>
#include <cmath>

namespace {

int convolveWrap(int value, int size)
{
    const int rest = value % size;
    return rest < 0 ? rest + size : rest;
}

} // namespace

bool ConvolveMatrixProcessor::isIdentityKernel(const QList<double> &kernelMatrix, int orderX, int orderY,
                                               int targetX, int targetY, double bias, double divisor)
{
    constexpr double tolerance = 1e-6;
    if (!(std::abs(bias) <= tolerance) || !(std::abs(divisor - 1) <= tolerance)) {
        return false;
    }
    if (orderX <= 0 || orderY <= 0 || qint64(orderX) * orderY != kernelMatrix.size()) {
        return false;
    }
    const qint64 target = targetX + qint64(orderX) * targetY;
    if (targetX < 0 || targetY < 0 || target >= kernelMatrix.size()) {
        return false;
    }
    for (qsizetype index = 0; index < kernelMatrix.size(); ++index) {
        const double expected = index == target ? 1 : 0;
        if (!(std::abs(kernelMatrix[index] - expected) <= tolerance)) {
            return false;
        }
    }
    return true;
}

QByteArray ConvolveMatrixProcessor::applyConvolution(const QByteArray &pixels, int width, int height, int orderX,
                                                     int orderY, const QList<double> &kernelMatrix, double divisor,
                                                     double bias, int targetX, int targetY,
                                                     SvgConvolveEdgeMode edgeMode, bool preserveAlpha)
{
    if (width <= 0 || height <= 0 || kernelMatrix.isEmpty() || orderX <= 0 || orderY <= 0
        || qint64(orderX) * orderY != kernelMatrix.size() || pixels.size() != qint64(width) * height * 4) {
        return pixels;
    }
    // A value that is not finite would spread NaN through every sum it reaches.
    const bool finite = std::isfinite(divisor) && std::isfinite(bias)
                        && std::all_of(kernelMatrix.cbegin(), kernelMatrix.cend(),
                                       [](double value) { return std::isfinite(value); });
    if (!finite) {
        return pixels;
    }
    const double invDivisor = divisor == 0 ? 1 : 1 / divisor;
    const double alphaBias = std::round(bias * 255);
    const std::array<double, 256> &linear = svgLinearOfSrgbBytes();
    const auto *source = reinterpret_cast<const uchar *>(pixels.constData());

    // The tap offsets do not depend on the pixel.
    QList<int> offsetX(orderX);
    QList<int> offsetY(orderY);
    for (int l = 0; l < orderX; ++l) {
        offsetX[l] = l - targetX;
    }
    for (int k = 0; k < orderY; ++k) {
        offsetY[k] = k - targetY;
    }

    QByteArray output(pixels.size(), Qt::Uninitialized);
    auto *target = reinterpret_cast<uchar *>(output.data());
    // A layer of the drawn pixels can hold millions: its rows are convolved on the thread pool.
    const auto convolveRows = [&](int firstRow, int endRow) {
        for (int i = firstRow; i < endRow; ++i) {
            for (int j = 0; j < width; ++j) {
                double sums[4] = {0, 0, 0, 0};
                for (int k = 0; k < orderY; ++k) {
                    for (int l = 0; l < orderX; ++l) {
                        const double weight = kernelMatrix[qsizetype(orderX) * k + l];
                        const int sx = j + offsetX[l];
                        const int sy = i + offsetY[k];
                        if (sx >= 0 && sx < width && sy >= 0 && sy < height) {
                            const uchar *sample = source + (qsizetype(width) * sy + sx) * 4;
                            sums[0] += weight * linear[sample[0]];
                            sums[1] += weight * linear[sample[1]];
                            sums[2] += weight * linear[sample[2]];
                            sums[3] += weight * sample[3];
                            continue;
                        }
                        const Pixel sample = getPixelWithEdgeMode(pixels, width, height, sx, sy, edgeMode);
                        for (int channel = 0; channel < 3; ++channel) {
                            sums[channel] += weight * linear[int(sample[channel])];
                        }
                        sums[3] += weight * sample[3];
                    }
                }
                const qsizetype index = (qsizetype(width) * i + j) * 4;
                const double alpha =
                    preserveAlpha ? source[index + 3]
                                  : std::round(std::clamp(sums[3] * invDivisor + alphaBias, 0.0, 255.0));
                for (int channel = 0; channel < 3; ++channel) {
                    const double value = std::clamp(sums[channel] * invDivisor + bias, 0.0, 1.0);
                    target[index + channel] = uchar(std::min(double(svgSrgbByteOfLinear(value)), alpha));
                }
                target[index + 3] = uchar(alpha);
            }
        }
    };
    SvgRasterEffects::forBands(height, qint64(width) * height * orderX * orderY, convolveRows);
    return output;
}

ConvolveMatrixProcessor::Pixel ConvolveMatrixProcessor::getPixelWithEdgeMode(const QByteArray &pixels, int width,
                                                                             int height, int x, int y,
                                                                             SvgConvolveEdgeMode edgeMode)
{
    switch (edgeMode) {
    case SvgConvolveEdgeMode::duplicate:
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        break;
    case SvgConvolveEdgeMode::wrap:
        x = convolveWrap(x, width);
        y = convolveWrap(y, height);
        break;
    case SvgConvolveEdgeMode::none:
        if (x < 0 || x >= width || y < 0 || y >= height) {
            return {0, 0, 0, 0};
        }
        break;
    }
    const auto *pixel = reinterpret_cast<const uchar *>(pixels.constData()) + (qsizetype(width) * y + x) * 4;
    return {double(pixel[0]), double(pixel[1]), double(pixel[2]), double(pixel[3])};
}

void SvgConvolveImageFilter::apply(QImage &layer, const QTransform &userToLayer) const
{
    if (layer.isNull() || layer.format() != QImage::Format_ARGB32_Premultiplied || !m_primitive) {
        return;
    }
    const SvgConvolveMatrixFilter &primitive = *m_primitive;
    // With kernelUnitLength the kernel steps one unit of a grid of units, enlarged smoothly after;
    // the kernel sums in linear light, and so are the units averaged and enlarged.
    svgApplyAtKernelUnitResolution(layer, userToLayer, primitive.kernelUnitLengthX, primitive.kernelUnitLengthY, true,
                                   [&primitive](QImage &grid) {
        const QByteArray pixels = svgLayerRgbaBytes(grid);
        svgWriteLayerRgbaBytes(grid, ConvolveMatrixProcessor::applyConvolution(
                                         pixels, grid.width(), grid.height(), primitive.orderX, primitive.orderY,
                                         primitive.kernelMatrix, primitive.divisor, primitive.bias, primitive.targetX,
                                         primitive.targetY, primitive.edgeMode,
                                         primitive.preserveAlpha));
    });
}
