#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"
#include "pictavia/src/animation/filters/mk_displacement_map_processor.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include <algorithm>
#include <cmath>

void SvgColorFilter::apply(QImage &image) const
{
    std::array<float, 20> m{};
    for (size_t index = 0; index < m.size(); ++index) {
        // A non-finite factor would turn every pixel into NaN; it counts as 0.
        m[index] = std::isfinite(m_matrix[index]) ? float(m_matrix[index]) : 0.0f;
    }
    // The offsets are in 0..255 units.
    for (const size_t index : {size_t(4), size_t(9), size_t(14), size_t(19)}) {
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
        return {0, 0, 0, 0, red, 0, 0, 0, 0, green, 0, 0, 0, 0, blue, 0, 0, 0, 0, 255 * color.alphaF()};
    }
    return {0, 0, 0, 0, red, 0, 0, 0, 0, green, 0, 0, 0, 0, blue, 0, 0, 0, color.alphaF(), 0};
}

// A device length for a user length along the transform's x or y axis, in whole pixels.
int svgFilterDeviceRadius(double radius, double scale)
{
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
    const double scaleX = std::hypot(userToLayer.m11(), userToLayer.m12());
    const double scaleY = std::hypot(userToLayer.m21(), userToLayer.m22());
    SvgRasterEffects::gaussianBlur(layer, m_sigmaX * scaleX, m_sigmaY * scaleY, m_tileMode);
}

void SvgMorphologyImageFilter::apply(QImage &layer, const QTransform &userToLayer) const
{
    const double scaleX = std::hypot(userToLayer.m11(), userToLayer.m12());
    const double scaleY = std::hypot(userToLayer.m21(), userToLayer.m22());
    SvgRasterEffects::morphology(layer, svgFilterDeviceRadius(m_radiusX, scaleX),
                                 svgFilterDeviceRadius(m_radiusY, scaleY),
                                 m_operator == SvgMorphologyOperator::dilate);
}

void SvgDisplacementImageFilter::apply(QImage &layer, const QTransform &userToLayer) const
{
    if (layer.isNull() || layer.format() != QImage::Format_ARGB32_Premultiplied) {
        return;
    }
    const int width = layer.width();
    const int height = layer.height();
    const QByteArray texture = svgLayerRgbaBytes(layer);
    QByteArray map = m_mapIsAlpha ? QByteArray(texture.size(), '\0') : QByteArray();
    if (m_mapIsAlpha) {
        for (qsizetype index = 3; index < texture.size(); index += 4) {
            map[index] = texture[index];
        }
    } else {
        map = texture;
    }
    const double scaleX = m_scale * std::hypot(userToLayer.m11(), userToLayer.m12());
    const double scaleY = m_scale * std::hypot(userToLayer.m21(), userToLayer.m22());
    const QByteArray displaced = DisplacementMapProcessor::applyDisplacement(
        height, texture, map, width, m_xChannel, m_yChannel, scaleX, scaleY);
    svgWriteLayerRgbaBytes(layer, displaced);
}

QByteArray svgLayerRgbaBytes(const QImage &layer)
{
    const int width = layer.width();
    const int height = layer.height();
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

void SvgColorFilterImageFilter::apply(QImage &layer, const QTransform & /*userToLayer*/) const
{
    if (m_colorFilter) {
        m_colorFilter->apply(layer);
    }
}

std::shared_ptr<const SvgFilterPaintPass> svgAppendColorFilterPass(const std::shared_ptr<const SvgFilterPaintPass> &pass,
                                                                   const std::shared_ptr<const SvgColorFilter> &colorFilter)
{
    if (!pass->imageFilter && !pass->colorFilter) {
        return pass->copyWith({.colorFilter = colorFilter});
    }
    std::shared_ptr<const SvgImageFilter> composed = pass->imageFilter;
    if (pass->colorFilter) {
        composed = SvgFilters::composeImageFilter(std::make_shared<const SvgColorFilterImageFilter>(pass->colorFilter),
                                                  composed);
    }
    composed = SvgFilters::composeImageFilter(std::make_shared<const SvgColorFilterImageFilter>(colorFilter), composed);
    return pass->copyWith({.imageFilter = composed, .clearColorFilter = true});
}

void SvgComposedImageFilter::apply(QImage &layer, const QTransform &userToLayer) const
{
    m_inner->apply(layer, userToLayer);
    m_outer->apply(layer, userToLayer);
}

bool SvgFilterPaintPass::isPlain() const
{
    return !imageFilter && !colorFilter && !blendMode && offset.isNull();
}

std::shared_ptr<const SvgFilterPaintPass> SvgFilterPaintPass::copyWith(const Changes &changes) const
{
    auto copy = std::make_shared<SvgFilterPaintPass>(*this);
    copy->applyChanges(changes);
    return copy;
}

void SvgFilterPaintPass::applyChanges(const Changes &changes)
{
    if (changes.imageFilter) {
        imageFilter = changes.imageFilter;
    }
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
    return QRectF(QPointF(filter->x, filter->y), QPointF(filter->x + filter->width, filter->y + filter->height));
}

namespace SvgFilterPassRunner {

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
    if (!filters.hasFilter(*filterId)) {
        return {};
    }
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
            if (!map.isEmpty() && map.toLower() != QLatin1String("none") && std::abs(displacement->scale) > 1e-6) {
                auto pass = std::make_shared<SvgDisplacementMapPaintPass>();
                pass->filter = displacement;
                return {pass};
            }
        }
    }
    return passes.isEmpty() ? SvgFilterPaintPass::plainList() : passes;
}

bool isIdentityOnlyFilterPasses(const SvgFilterPasses &passes)
{
    return passes.size() == 1 && passes.constFirst()->kind() == SvgFilterPaintPass::Kind::base
           && passes.constFirst()->isPlain();
}

} // namespace SvgFilterPassRunner
