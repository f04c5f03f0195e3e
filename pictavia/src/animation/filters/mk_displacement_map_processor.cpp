#include "pictavia/src/animation/filters/mk_displacement_map_processor.h"

#include "pictavia/src/animation/painter/mk_svg_raster_effects.h"

#include <algorithm>
#include <cmath>

QByteArray DisplacementMapProcessor::applyDisplacement(int height, const QByteArray &texture, const QByteArray &map,
                                                       int width, SvgChannelSelector xChannelSelector,
                                                       SvgChannelSelector yChannelSelector, double scale)
{
    return applyDisplacement(height, texture, map, width, xChannelSelector, yChannelSelector, scale, scale);
}

QByteArray DisplacementMapProcessor::applyDisplacement(int height, const QByteArray &texture, const QByteArray &map,
                                                       int width, SvgChannelSelector xChannelSelector,
                                                       SvgChannelSelector yChannelSelector, double scaleX,
                                                       double scaleY)
{
    if (width <= 0 || height <= 0 || texture.size() != map.size() || texture.size() != qint64(width) * height * 4) {
        return texture;
    }
    // NaN would make every sample position NaN; it displaces nothing instead.
    const auto clamped = [](double scale) { return std::isfinite(scale) ? std::clamp(scale, -kMaxScale, kMaxScale) : 0; };
    const double clampedX = clamped(scaleX);
    const double clampedY = clamped(scaleY);
    const auto *textureBytes = reinterpret_cast<const uchar *>(texture.constData());
    const auto *mapBytes = reinterpret_cast<const uchar *>(map.constData());
    QByteArray output(texture.size(), Qt::Uninitialized);
    auto *target = reinterpret_cast<uchar *>(output.data());
    const auto displaceRows = [&](int firstRow, int endRow) {
        for (int i = firstRow; i < endRow; ++i) {
            for (int j = 0; j < width; ++j) {
                const qsizetype start = (qsizetype(width) * i + j) * 4;
                const double dx = (getChannelValueNormalized(mapBytes, start, xChannelSelector) - 0.5) * clampedX;
                const double dy = (getChannelValueNormalized(mapBytes, start, yChannelSelector) - 0.5) * clampedY;
                const std::array<uchar, 4> sample =
                    getPixelBilinearPrecise(textureBytes, width, height, j + dx, i + dy);
                std::copy(sample.cbegin(), sample.cend(), target + start);
            }
        }
    };
    SvgRasterEffects::forBands(height, qint64(width) * height, displaceRows);
    return output;
}

double DisplacementMapProcessor::getChannelValueNormalized(const uchar *map, qsizetype pixelStart,
                                                           SvgChannelSelector selector)
{
    return map[pixelStart + int(selector)] / 255.0;
}

std::array<uchar, 4> DisplacementMapProcessor::getPixelBilinearPrecise(const uchar *texture, int width, int height,
                                                                       double x, double y)
{
    if (x < -1 || x >= width || y < -1 || y >= height) {
        return {0, 0, 0, 0};
    }
    const double x0 = std::floor(x);
    const double y0 = std::floor(y);
    const double fx = x - x0;
    const double fy = y - y0;
    const int left = int(x0);
    const int top = int(y0);
    const std::array<double, 4> topLeft = getPixelWithEdgeModeDouble(texture, width, height, left, top);
    const std::array<double, 4> topRight = getPixelWithEdgeModeDouble(texture, width, height, left + 1, top);
    const std::array<double, 4> bottomLeft = getPixelWithEdgeModeDouble(texture, width, height, left, top + 1);
    const std::array<double, 4> bottomRight = getPixelWithEdgeModeDouble(texture, width, height, left + 1, top + 1);
    std::array<uchar, 4> result {};
    for (int channel = 0; channel < 4; ++channel) {
        const double value = topLeft[channel] * (1 - fx) * (1 - fy) + topRight[channel] * fx * (1 - fy)
                             + bottomLeft[channel] * (1 - fx) * fy + bottomRight[channel] * fx * fy;
        result[channel] = uchar(std::clamp(std::round(value), 0.0, 255.0));
    }
    return result;
}

std::array<double, 4> DisplacementMapProcessor::getPixelWithEdgeModeDouble(const uchar *texture, int width,
                                                                           int height, int x, int y)
{
    if (x < 0 || x >= width || y < 0 || y >= height) {
        return {0, 0, 0, 0};
    }
    const uchar *pixel = texture + (qsizetype(width) * y + x) * 4;
    return {double(pixel[0]), double(pixel[1]), double(pixel[2]), double(pixel[3])};
}
