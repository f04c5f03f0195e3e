/*
 * Implements the pixel work behind filter passes, the pass objects themselves and the step that
 * turns an element's filter attribute into a list of passes. Image filters change a layer in place
 * and scale their user-space lengths by the transform they are handed, while colour filters need
 * only a matrix. Passes are shared as const objects, so changing one means copying it, and adding
 * a colour filter to a filtered pass folds the filters into one chain. Resolving first brings the
 * animated values up to date and then asks the document's filters for the passes. An empty list
 * and a list with one plain pass mean different things: the first draws nothing, the second draws
 * the element unfiltered.
 */
#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"
#include "pictavia/src/animation/filters/mk_displacement_map_processor.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include <algorithm>
#include <cmath>
#include <vector>

void SvgColorFilter::apply(QImage &image) const
{
    // Four rows of five values, one row for each of red, green, blue and alpha. The fifth value of
    // a row is its offset, which is why indices 4, 9, 14 and 19 are treated apart below.
    std::array<float, 20> m{};
    for (size_t index = 0; index < m.size(); ++index) {
        // A non-finite factor would turn every pixel into NaN; it counts as 0.
        m[index] = std::isfinite(m_matrix[index]) ? float(m_matrix[index]) : 0.0f;
    }
    // The offsets are in 0..255 units.
    for (const size_t index : {size_t(4), size_t(9), size_t(14), size_t(19)}) {
        // An offset of 127.5 becomes 0.5, while the factors stay as they are because they have no
        // unit.
        m[index] /= 255.0f;
    }
    SvgRasterEffects::colorMatrix(image, m);
}

namespace {

SvgColorFilter::Matrix svgBlendColorMatrix(const QColor &color, SvgBlendColorFilter::Mode mode)
{
    // Every channel becomes the colour's; alpha is the colour's alpha, times the source's for
    // source-in.
    const double red = 255 * color.redF();
    const double green = 255 * color.greenF();
    const double blue = 255 * color.blueF();
    if (mode == SvgBlendColorFilter::Mode::source) {
        // All factors are 0, so the source pixel has no influence and even transparent pixels take
        // the colour.
        return {0, 0, 0, 0, red, 0, 0, 0, 0, green, 0, 0, 0, 0, blue, 0, 0, 0, 0, 255 * color.alphaF()};
    }
    // The colour's alpha stands in the alpha column instead of the offset: with a colour alpha of
    // 0.5, a source alpha of 0.8 becomes 0.4 and a transparent pixel stays transparent.
    return {0, 0, 0, 0, red, 0, 0, 0, 0, green, 0, 0, 0, 0, blue, 0, 0, 0, color.alphaF(), 0};
}

// A device length for a user length along the transform's x or y axis, in whole pixels.
int svgFilterDeviceRadius(double radius, double scale)
{
    // A radius of 2.5 at scale 1.5 is 3.75 pixels and gives 4, while 0.4 pixels give 0. The
    // negated test below also sends NaN and negative lengths to 0.
    const double pixels = radius * scale;
    if (!(pixels > 0)) {
        return 0;
    }
    // Beyond a layer's side the result no longer changes; the cap keeps the int in range.
    return int(std::floor(std::min(pixels, 1e6) + 0.5));
}

} // namespace

SvgBlendColorFilter::SvgBlendColorFilter(const QColor &color, Mode mode)
    : SvgColorFilter(svgBlendColorMatrix(color, mode)), m_color(color), m_mode(mode)
{
}

void SvgBlurImageFilter::apply(QImage &layer, const QTransform &userToLayer) const
{
    // The length of the transformed x unit vector, which a rotation leaves alone: a quarter turn
    // at scale 2 has m11 = 0 and m12 = 2 (or -2), and a sigma of 3 still becomes 6 pixels. The
    // second row does the same for y.
    const double scaleX = std::hypot(userToLayer.m11(), userToLayer.m12());
    const double scaleY = std::hypot(userToLayer.m21(), userToLayer.m22());
    SvgRasterEffects::gaussianBlur(layer, m_sigmaX * scaleX, m_sigmaY * scaleY, m_tileMode);
}

void SvgMorphologyImageFilter::apply(QImage &layer, const QTransform &userToLayer) const
{
    const double scaleX = std::hypot(userToLayer.m11(), userToLayer.m12());
    const double scaleY = std::hypot(userToLayer.m21(), userToLayer.m22());
    // Unlike the blur's sigma, the radii are rounded to whole pixels, each axis by its own scale.
    SvgRasterEffects::morphology(layer, svgFilterDeviceRadius(m_radiusX, scaleX),
                                 svgFilterDeviceRadius(m_radiusY, scaleY),
                                 m_operator == SvgMorphologyOperator::dilate);
}

void SvgDisplacementImageFilter::apply(QImage &layer, const QTransform &userToLayer) const
{
    // The bytes are read and written as QRgb rows below, so a layer in another format is left
    // unchanged.
    if (layer.isNull() || layer.format() != QImage::Format_ARGB32_Premultiplied) {
        return;
    }
    const int width = layer.width();
    const int height = layer.height();
    const QByteArray pixels = svgLayerRgbaBytes(layer);
    // A copy of the layer with its colours set to 0 and only each fourth byte, the alpha, kept.
    const auto alphaAlone = [&pixels] {
        QByteArray alpha(pixels.size(), '\0');
        for (qsizetype index = 3; index < pixels.size(); index += 4) {
            alpha[index] = pixels[index];
        }
        return alpha;
    };
    const QByteArray texture = m_textureIsAlpha ? alphaAlone() : pixels;
    // When both inputs are the alpha picture, the texture's bytes are reused rather than built a
    // second time.
    const QByteArray map = m_mapIsAlpha ? (m_textureIsAlpha ? texture : alphaAlone()) : pixels;
    // The scale may be negative, which reverses the shift; the hypot factor is never negative and
    // so keeps the sign.
    const double scaleX = m_scale * std::hypot(userToLayer.m11(), userToLayer.m12());
    const double scaleY = m_scale * std::hypot(userToLayer.m21(), userToLayer.m22());
    const QByteArray displaced = DisplacementMapProcessor::applyDisplacement(
        height, texture, map, width, m_xChannel, m_yChannel, scaleX, scaleY);
    // Replaces the layer only after both inputs were copied from it, and leaves it alone if the
    // result has an unexpected size.
    svgWriteLayerRgbaBytes(layer, displaced);
}

// Reads rows through constScanLine, so the image is not detached, and takes them as QRgb, which
// needs a format of 32 bits a pixel. The values are copied as stored: a premultiplied layer gives
// premultiplied bytes.
QByteArray svgLayerRgbaBytes(const QImage &layer)
{
    const int width = layer.width();
    const int height = layer.height();
    // The widening comes first so that the product is not computed in int: 30000 by 20000 pixels
    // need 2.4 billion bytes, more than an int holds.
    QByteArray bytes(qsizetype(width) * height * 4, Qt::Uninitialized);
    auto *out = reinterpret_cast<uchar *>(bytes.data());
    for (int row = 0; row < height; ++row) {
        const auto *line = reinterpret_cast<const QRgb *>(layer.constScanLine(row));
        for (int column = 0; column < width; ++column, out += 4) {
            const QRgb pixel = line[column];
            out[0] = uchar(qRed(pixel));
            out[1] = uchar(qGreen(pixel));
            out[2] = uchar(qBlue(pixel));
            out[3] = uchar(qAlpha(pixel));
        }
    }
    return bytes;
}

// The counterpart of svgLayerRgbaBytes, in the same byte order and without any premultiplying. The
// size test keeps the loop from reading past the end of a shorter array.
void svgWriteLayerRgbaBytes(QImage &layer, const QByteArray &bytes)
{
    if (bytes.size() != qsizetype(layer.width()) * layer.height() * 4) {
        return;
    }
    const auto *in = reinterpret_cast<const uchar *>(bytes.constData());
    for (int row = 0; row < layer.height(); ++row) {
        auto *line = reinterpret_cast<QRgb *>(layer.scanLine(row));
        for (int column = 0; column < layer.width(); ++column, in += 4) {
            line[column] = qRgba(in[0], in[1], in[2], in[3]);
        }
    }
}

// Filled once, on the first call, so that converting a pixel costs a lookup instead of a power
// function.
const std::array<double, 256> &svgLinearOfSrgbBytes()
{
    static const std::array<double, 256> table = [] {
        std::array<double, 256> values {};
        for (int byte = 0; byte < 256; ++byte) {
            values[size_t(byte)] = AnimatedSvgPainter::srgbToLinear(byte / 255.0);
        }
        return values;
    }();
    return table;
}

int svgSrgbByteOfLinear(double linear)
{
    // The linear value from which each byte above 0 is the rounded encoding.
    static const std::array<double, 255> thresholds = [] {
        std::array<double, 255> values {};
        for (int byte = 0; byte < 255; ++byte) {
            // The point halfway between two bytes in the encoded scale, converted to linear light.
            // Entry 0 is the linear value of 0.5 / 255, from which on the result is 1 instead of
            // 0.
            values[size_t(byte)] = AnimatedSvgPainter::srgbToLinear((byte + 0.5) / 255.0);
        }
        return values;
    }();
    // The number of thresholds at or below the value is the byte itself: 0 lies under all of them
    // and gives 0, 1 lies above all 255 and gives 255. Negative values and values above 1 end at
    // the same limits.
    return int(std::upper_bound(thresholds.cbegin(), thresholds.cend(), linear) - thresholds.cbegin());
}

namespace {

// How many units of the grid cover a layer side, a unit in user units spanning that many units'
// pixels.
int svgKernelUnitGridLength(int length, std::optional<double> unit, double pixelsPerUnit)
{
    // A side of 100 pixels with units of 3 pixels gives 34 grid cells, 33.3 rounded up. A missing,
    // non-finite or at most one pixel large unit returns the length itself, which the caller takes
    // as no reduction.
    const double pixels = unit ? *unit * pixelsPerUnit : 0;
    if (!std::isfinite(pixels) || !(pixels > 1)) {
        return length;
    }
    return std::clamp(int(std::ceil(length / pixels)), 1, length);
}

// A layer pixel's share of a grid unit, the pixels of a side split evenly among the units.
struct SvgKernelUnitShare
{
    int pixel = 0;
    int unit = 0;
    double weight = 0;
};

// The weights of each unit add up to 1, so summing them gives an average. For 5 pixels on 2 units
// the span is 2.5: unit 0 takes pixels 0 and 1 with 0.4 each and half of pixel 2 with 0.2, and
// unit 1 takes the other half with 0.2 and pixels 3 and 4 with 0.4 each.
std::vector<SvgKernelUnitShare> svgKernelUnitShares(int length, int gridLength)
{
    std::vector<SvgKernelUnitShare> shares;
    const double span = double(length) / gridLength;
    for (int unit = 0; unit < gridLength; ++unit) {
        const double start = unit * span;
        // Capped at the side, as rounding in start + span could otherwise reach past the last
        // pixel.
        const double end = std::min(double(length), start + span);
        for (int pixel = int(start); pixel < length && pixel < end; ++pixel) {
            const double covered = std::min(end, pixel + 1.0) - std::max(start, double(pixel));
            if (covered > 0) {
                shares.push_back({pixel, unit, covered / span});
            }
        }
    }
    return shares;
}

// The two grid units a layer pixel lies between, and the weight of the second. Beyond the outer
// units' centres one of them lies outside the grid (-1 or the grid's length), where it is clear.
struct SvgKernelUnitTap
{
    int first = 0;
    int second = 0;
    double weight = 0;
};

// Pixel centres are mapped onto unit centres, hence the two halves. For 4 pixels on 2 units, pixel
// 0 lies at -0.25 and gets units -1 and 0 with weight 0.75, and pixel 1 lies at 0.25 between units
// 0 and 1 with weight 0.25.
std::vector<SvgKernelUnitTap> svgKernelUnitTaps(int length, int gridLength)
{
    std::vector<SvgKernelUnitTap> taps(size_t(std::max(0, length)));
    const double scale = double(gridLength) / length;
    for (int index = 0; index < length; ++index) {
        const double at = std::clamp((index + 0.5) * scale - 0.5, -1.0, double(gridLength));
        // Keeps second at no more than gridLength, the one position past the end that the reader
        // treats as clear.
        const int first = std::min(int(std::floor(at)), gridLength - 1);
        taps[size_t(index)] = {first, first + 1, at - first};
    }
    return taps;
}

// Premultiplied ARGB32 pixels as premultiplied R, G, B and A in 0..1, four values a pixel; in
// linear light each colour is turned into it apart from its alpha.
std::vector<float> svgKernelUnitPixelValues(const QImage &image, bool inLinearLight)
{
    const std::array<double, 256> &linear = svgLinearOfSrgbBytes();
    std::vector<float> values(size_t(image.width()) * size_t(image.height()) * 4);
    float *out = values.data();
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x, out += 4) {
            const double alpha = qAlpha(line[x]) / 255.0;
            out[3] = float(alpha);
            if (!inLinearLight) {
                out[0] = float(qRed(line[x]) / 255.0);
                out[1] = float(qGreen(line[x]) / 255.0);
                out[2] = float(qBlue(line[x]) / 255.0);
                continue;
            }
            // The table holds the curve for straight colours. As the curve is not linear, the
            // alpha has to be taken out before the lookup and multiplied in again after it.
            const QRgb straight = qUnpremultiply(line[x]);
            out[0] = float(linear[size_t(qRed(straight))] * alpha);
            out[1] = float(linear[size_t(qGreen(straight))] * alpha);
            out[2] = float(linear[size_t(qBlue(straight))] * alpha);
        }
    }
    return values;
}

// Premultiplied values of a pixel back as premultiplied sRGB ARGB32.
QRgb svgKernelUnitPixel(const double (&values)[4], bool inLinearLight)
{
    const double alpha = std::clamp(values[3], 0.0, 1.0);
    const int alphaByte = int(std::lround(alpha * 255));
    // A pixel whose alpha rounds to 0 is stored fully clear. This also keeps the division by alpha
    // below away from 0.
    if (alphaByte == 0) {
        return 0;
    }
    if (!inLinearLight) {
        // Each colour stays at or below its alpha, as a premultiplied pixel must.
        const auto colour = [&](double value) {
            return std::min(alphaByte, int(std::lround(std::clamp(value, 0.0, 1.0) * 255)));
        };
        return qRgba(colour(values[0]), colour(values[1]), colour(values[2]), alphaByte);
    }
    // Undoes the steps of svgKernelUnitPixelValues in reverse: divide by alpha, encode as sRGB,
    // premultiply. A value of 0.25 at alpha 0.5 is a straight linear colour of 0.5.
    const auto colour = [&](double value) { return svgSrgbByteOfLinear(std::clamp(value / alpha, 0.0, 1.0)); };
    return qPremultiply(qRgba(colour(values[0]), colour(values[1]), colour(values[2]), alphaByte));
}

// The layer averaged down to the grid, as premultiplied ARGB32.
QImage svgKernelUnitReduced(const QImage &layer, int gridWidth, int gridHeight, bool inLinearLight)
{
    const int width = layer.width();
    const int height = layer.height();
    const std::vector<float> pixels = svgKernelUnitPixelValues(layer, inLinearLight);
    // Across, then down.
    std::vector<double> across(size_t(gridWidth) * size_t(height) * 4, 0.0);
    const std::vector<SvgKernelUnitShare> columns = svgKernelUnitShares(width, gridWidth);
    for (int y = 0; y < height; ++y) {
        const float *in = pixels.data() + size_t(y) * size_t(width) * 4;
        double *out = across.data() + size_t(y) * size_t(gridWidth) * 4;
        for (const SvgKernelUnitShare &share : columns) {
            for (int channel = 0; channel < 4; ++channel) {
                // Adds up, since several pixels feed one unit and a pixel on a border feeds two.
                // The buffer therefore has to start at 0.
                out[size_t(share.unit) * 4 + size_t(channel)] +=
                    share.weight * in[size_t(share.pixel) * 4 + size_t(channel)];
            }
        }
    }
    std::vector<double> reduced(size_t(gridWidth) * size_t(gridHeight) * 4, 0.0);
    for (const SvgKernelUnitShare &share : svgKernelUnitShares(height, gridHeight)) {
        const double *in = across.data() + size_t(share.pixel) * size_t(gridWidth) * 4;
        double *out = reduced.data() + size_t(share.unit) * size_t(gridWidth) * 4;
        for (size_t index = 0; index < size_t(gridWidth) * 4; ++index) {
            out[index] += share.weight * in[index];
        }
    }
    QImage grid(gridWidth, gridHeight, QImage::Format_ARGB32_Premultiplied);
    // A QImage is null when its memory can't be allocated, and the caller then skips the effect.
    if (grid.isNull()) {
        return grid;
    }
    const double *in = reduced.data();
    for (int y = 0; y < gridHeight; ++y) {
        auto *line = reinterpret_cast<QRgb *>(grid.scanLine(y));
        for (int x = 0; x < gridWidth; ++x, in += 4) {
            line[x] = svgKernelUnitPixel({in[0], in[1], in[2], in[3]}, inLinearLight);
        }
    }
    return grid;
}

} // namespace

// Runs work on a coarser copy of the layer in which one pixel stands for one kernel unit, then
// spreads the result back over the layer by bilinear interpolation. The layer has to hold
// premultiplied 32-bit pixels, as its rows are read and written as QRgb.
void svgApplyAtKernelUnitResolution(QImage &layer, const QTransform &userToLayer,
                                    std::optional<double> kernelUnitLengthX, std::optional<double> kernelUnitLengthY,
                                    bool inLinearLight, const std::function<void(QImage &grid)> &work)
{
    const int width = layer.width();
    const int height = layer.height();
    const int gridWidth =
        svgKernelUnitGridLength(width, kernelUnitLengthX, std::hypot(userToLayer.m11(), userToLayer.m12()));
    const int gridHeight =
        svgKernelUnitGridLength(height, kernelUnitLengthY, std::hypot(userToLayer.m21(), userToLayer.m22()));
    // No reduction on either axis: work gets the layer itself, which avoids the blur of scaling
    // down and up again.
    if (gridWidth == width && gridHeight == height) {
        work(layer);
        return;
    }
    QImage grid = svgKernelUnitReduced(layer, gridWidth, gridHeight, inLinearLight);
    if (grid.isNull()) {
        return;
    }
    work(grid);
    // The work may replace the grid with another image. The lookups below rely on this exact size
    // and format, so with anything else the layer keeps its old pixels.
    if (grid.size() != QSize(gridWidth, gridHeight) || grid.format() != QImage::Format_ARGB32_Premultiplied) {
        return;
    }
    const std::vector<float> units = svgKernelUnitPixelValues(grid, inLinearLight);
    const std::vector<SvgKernelUnitTap> columns = svgKernelUnitTaps(width, gridWidth);
    const std::vector<SvgKernelUnitTap> rows = svgKernelUnitTaps(height, gridHeight);
    // Taken once before the bands start, because bits() detaches a shared image and the bands must
    // all write into the same memory. Each band writes only its own rows.
    uchar *layerBits = layer.bits();
    const qsizetype layerStride = layer.bytesPerLine();
    SvgRasterEffects::forBands(height, qint64(width) * height, [&](int firstRow, int endRow) {
        for (int y = firstRow; y < endRow; ++y) {
            const SvgKernelUnitTap &row = rows[size_t(y)];
            const auto unitRow = [&](int index) {
                // A row outside the grid is passed on as null, which valueAt reads as 0 in all
                // four channels, just like a column outside the grid.
                return index >= 0 && index < gridHeight ? units.data() + size_t(index) * size_t(gridWidth) * 4
                                                        : nullptr;
            };
            const float *top = unitRow(row.first);
            const float *bottom = unitRow(row.second);
            const auto valueAt = [gridWidth](const float *line, int column, size_t channel) {
                return line && column >= 0 && column < gridWidth ? double(line[size_t(column) * 4 + channel]) : 0.0;
            };
            auto *out = reinterpret_cast<QRgb *>(layerBits + layerStride * y);
            for (int x = 0; x < width; ++x) {
                const SvgKernelUnitTap &column = columns[size_t(x)];
                double mixed[4];
                for (size_t channel = 0; channel < 4; ++channel) {
                    const double topLeft = valueAt(top, column.first, channel);
                    const double topRight = valueAt(top, column.second, channel);
                    const double bottomLeft = valueAt(bottom, column.first, channel);
                    const double bottomRight = valueAt(bottom, column.second, channel);
                    // Mixes along x in both unit rows, then between the rows. In the example of 4
                    // pixels on 2 units, pixel 0 takes 0.75 of unit 0 and 0.25 of the clear
                    // outside, so the result fades towards the layer's edge.
                    const double upper = topLeft + (topRight - topLeft) * column.weight;
                    const double lower = bottomLeft + (bottomRight - bottomLeft) * column.weight;
                    mixed[channel] = upper + (lower - upper) * row.weight;
                }
                out[x] = svgKernelUnitPixel(mixed, inLinearLight);
            }
        }
    });
}

// Lets a colour filter take a place in a chain of image filters. A colour change has no lengths,
// so the transform is not needed.
void SvgColorFilterImageFilter::apply(QImage &layer, const QTransform & /*userToLayer*/) const
{
    if (m_colorFilter) {
        m_colorFilter->apply(layer);
    }
}

// Adds a colour filter that acts after everything the pass already does. A pass without filters
// just takes it in its colour slot, which spares it a filter chain.
std::shared_ptr<const SvgFilterPaintPass> svgAppendColorFilterPass(const std::shared_ptr<const SvgFilterPaintPass> &pass,
                                                                   const std::shared_ptr<const SvgColorFilter> &colorFilter)
{
    if (!pass->imageFilter && !pass->colorFilter) {
        return pass->copyWith({.colorFilter = colorFilter});
    }
    std::shared_ptr<const SvgImageFilter> composed = pass->imageFilter;
    // The pass's own colour filter acts after its image filter, so it is put outside that filter
    // first and the new one outside both.
    if (pass->colorFilter) {
        composed = SvgFilters::composeImageFilter(std::make_shared<const SvgColorFilterImageFilter>(pass->colorFilter),
                                                  composed);
    }
    composed = SvgFilters::composeImageFilter(std::make_shared<const SvgColorFilterImageFilter>(colorFilter), composed);
    // The old colour filter is now part of the chain and has to leave its slot, or it would be
    // applied twice.
    return pass->copyWith({.imageFilter = composed, .clearColorFilter = true});
}

void SvgComposedImageFilter::apply(QImage &layer, const QTransform &userToLayer) const
{
    // The inner filter runs first and the outer one works on its result. Both pointers are used
    // unchecked, so a composed filter needs both parts.
    m_inner->apply(layer, userToLayer);
    m_outer->apply(layer, userToLayer);
}

// Looks at filters, blend mode and offset only. The fill and stroke switches and the kind of the
// pass have no say, which is why isIdentityOnlyFilterPasses tests the kind itself.
bool SvgFilterPaintPass::isPlain() const
{
    return !imageFilter && !colorFilter && !blendMode && offset.isNull();
}

// The original may be in use by several lists and is left untouched. The copy shares its filter
// objects.
std::shared_ptr<const SvgFilterPaintPass> SvgFilterPaintPass::copyWith(const Changes &changes) const
{
    auto copy = std::make_shared<SvgFilterPaintPass>(*this);
    copy->applyChanges(changes);
    return copy;
}

// Fields not set in the changes keep their value. A null image filter also means keep, so an image
// filter can be replaced here but not removed.
void SvgFilterPaintPass::applyChanges(const Changes &changes)
{
    if (changes.imageFilter) {
        imageFilter = changes.imageFilter;
    }
    // Clearing comes before setting, so a change that asks for both ends with the new colour
    // filter.
    if (changes.clearColorFilter) {
        colorFilter.reset();
    }
    if (changes.colorFilter) {
        colorFilter = changes.colorFilter;
    }
    if (changes.blendMode) {
        blendMode = changes.blendMode;
    }
    offset = changes.offset.value_or(offset);
    paintFill = changes.paintFill.value_or(paintFill);
    paintStroke = changes.paintStroke.value_or(paintStroke);
}

const std::shared_ptr<const SvgFilterPaintPass> &SvgFilterPaintPass::plain()
{
    static const std::shared_ptr<const SvgFilterPaintPass> pass = std::make_shared<const SvgFilterPaintPass>();
    return pass;
}

// One pass that changes nothing, so the element is drawn exactly once. An empty list would not
// draw it at all.
const SvgFilterPasses &SvgFilterPaintPass::plainList()
{
    static const SvgFilterPasses passes{plain()};
    return passes;
}

bool SvgFeImagePaintPass::isElementReference() const
{
    return filter && filter->href && filter->href->startsWith(u'#');
}

QRectF SvgFeImagePaintPass::subregion() const
{
    if (!filter) {
        return {};
    }
    // Built from two corners, the second being position plus size.
    return QRectF(QPointF(filter->x, filter->y), QPointF(filter->x + filter->width, filter->y + filter->height));
}

namespace SvgFilterPassRunner {

// A reference such as url(#soft) is tried first. After that, blank text and "none" mean no filter,
// and other text without a parenthesis is taken as the id itself.
std::optional<QString> getFilterId(SvgNode &node)
{
    const QVariant value = AnimatedSvgPainter::getStyleOrAttributeValue(node, QStringLiteral("filter"));
    if (std::optional<QString> reference = AnimatedSvgPainter::extractPaintServerId(value)) {
        return reference;
    }
    const QString text = mkTrim(AnimatedSvgPainter::valueText(value));
    if (text.isEmpty() || text.toLower() == QLatin1String("none")) {
        return std::nullopt;
    }
    // CSS filter functions (drop-shadow(), blur() ...) are not drawn: the element shows
    // unfiltered rather than not at all, as a missing filter element would make it.
    if (text.contains(u'(')) {
        return std::nullopt;
    }
    return text;
}

SvgFilterPasses resolveFilterPassesImpl(AnimatedSvgPainter &painter, SvgNode &node)
{
    const std::optional<QString> filterId = getFilterId(node);
    if (!filterId) {
        return SvgFilterPaintPass::plainList();
    }
    SvgFilters &filters = painter.document().filters();
    // An id without a filter gives an empty list, and the element is not drawn.
    if (!filters.hasFilter(*filterId)) {
        return {};
    }
    // Has to happen before the passes are resolved, as they are built from the primitives' current
    // values.
    syncFilterAnimatedValues(filters, *filterId);
    const SvgFilterPasses passes =
        filters.resolvePaintPasses(*filterId, AnimatedSvgPainter::buildFilterSourceContextImpl(node));
    if (isIdentityOnlyFilterPasses(passes)) {
        // A lone displacement map whose map did not resolve still has its raster computed ahead.
        const SvgFilters::Primitives primitives = filters.getAllById(*filterId);
        const std::shared_ptr<SvgDisplacementMapFilter> displacement =
            primitives.size() == 1 ? svgFilterAs<SvgDisplacementMapFilter>(primitives.constFirst()) : nullptr;
        if (displacement && displacement->input2) {
            const QString map = mkTrim(*displacement->input2);
            // A scale this close to 0 moves nothing, so the plain pass is kept.
            if (!map.isEmpty() && map.toLower() != QLatin1String("none") && std::abs(displacement->scale) > 1e-6) {
                // Carries only the filter; paintDisplacementPassImpl uses its id to find the
                // raster.
                auto pass = std::make_shared<SvgDisplacementMapPaintPass>();
                pass->filter = displacement;
                return {pass};
            }
        }
    }
    // A filter that exists but yields no passes leaves the element drawn as it is, unlike an id
    // that was not found.
    return passes.isEmpty() ? SvgFilterPaintPass::plainList() : passes;
}

bool isIdentityOnlyFilterPasses(const SvgFilterPasses &passes)
{
    return passes.size() == 1 && passes.constFirst()->kind() == SvgFilterPaintPass::Kind::base
           && passes.constFirst()->isPlain();
}

} // namespace SvgFilterPassRunner
