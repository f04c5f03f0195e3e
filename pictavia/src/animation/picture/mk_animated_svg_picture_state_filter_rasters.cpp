#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/filters/mk_displacement_map_processor.h"
#include "pictavia/src/animation/filters/mk_lighting_processor.h"
#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"
#include "pictavia/src/animation/filters/mk_svg_filters.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "pictavia/src/animation/picture/mk_filter_raster_requests.h"
#include "pictavia/src/animation/transform/mk_svg_transform.h"

#include <QFuture>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>
#include <functional>

// Convolution, lighting and displacement rasters computed once per load, ahead of painting. The
// rasters are drawn, resampled and read on the interface thread; the processors run on the
// thread pool over copies; every result is checked against the load generation when it comes
// back and only then stored.

namespace {

using FilterRasterVisit = std::function<void(const std::shared_ptr<SvgNode> &)>;

void filterRasterWalk(const std::shared_ptr<SvgNode> &node, const FilterRasterVisit &visit)
{
    if (!node) {
        return;
    }
    visit(node);
    for (const std::shared_ptr<SvgNode> &child : node->children()) {
        filterRasterWalk(child, visit);
    }
}

QString filterRasterText(const SvgNode &node, const QString &name)
{
    return mkTrim(AnimatedSvgPainter::getString(node, name).value_or(QString()));
}

// A size as written: the parsed value has lost a percent sign.
QString filterRasterLengthText(const SvgNode &node, const QString &name)
{
    if (const std::optional<QString> raw = node.getRawAttributeValue(name)) {
        return mkTrim(*raw);
    }
    return filterRasterText(node, name);
}

QString filterRasterSizeText(std::optional<int> width, std::optional<int> height)
{
    const auto text = [](std::optional<int> value) {
        return value ? QString::number(*value) : QStringLiteral("auto");
    };
    return text(width) + u'x' + text(height);
}

QString filterRasterSizeKey(int width, int height)
{
    return QString::number(width) + u'x' + QString::number(height);
}

bool filterRasterTooLarge(int width, int height)
{
    return width > AnimatedSvgPictureState::kMaxRasterSide || height > AnimatedSvgPictureState::kMaxRasterSide;
}

QString filterRasterNodeName(const SvgNode &node)
{
    return node.id().value_or(node.tag());
}

using FilterRasterAffine = AnimatedSvgPictureState::AffineMatrix;

// M × T for matrices of the form [a, b, c, d, e, f].
FilterRasterAffine filterRasterMultiply(const FilterRasterAffine &m, const FilterRasterAffine &t)
{
    return {m[0] * t[0] + m[2] * t[1],        m[1] * t[0] + m[3] * t[1],
            m[0] * t[2] + m[2] * t[3],        m[1] * t[2] + m[3] * t[3],
            m[0] * t[4] + m[2] * t[5] + m[4], m[1] * t[4] + m[3] * t[5] + m[5]};
}

double filterRasterRadians(double degrees)
{
    return degrees * kSvgPi / 180;
}

// Fills the request's kind and pass when `pass` is a lighting pass; false for any other pass.
bool filterRasterTakeLightingPass(LightingImageRequest &request,
                                  const std::shared_ptr<const SvgFilterPaintPass> &pass)
{
    if (auto diffuse = std::dynamic_pointer_cast<const SvgDiffuseLightingPaintPass>(pass)) {
        request.kind = LightingVariantKind::diffuse;
        request.diffusePass = std::move(diffuse);
        return true;
    }
    if (auto specular = std::dynamic_pointer_cast<const SvgSpecularLightingPaintPass>(pass)) {
        request.kind = LightingVariantKind::specular;
        request.specularPass = std::move(specular);
        return true;
    }
    return false;
}

} // namespace

QString LightingImageRequest::kindName() const
{
    return kind == LightingVariantKind::diffuse ? QStringLiteral("diffuse") : QStringLiteral("specular");
}

std::shared_ptr<LightingProcessor> LightingImageRequest::createProcessor(double height, double width,
                                                                         const SvgLightingPlacement &placement) const
{
    if (kind == LightingVariantKind::diffuse) {
        return diffusePass ? diffusePass->createProcessor(height, width, placement) : nullptr;
    }
    return specularPass ? specularPass->createProcessor(height, width, placement) : nullptr;
}

QString displacementInputSourceName(DisplacementInputSource source)
{
    switch (source) {
    case DisplacementInputSource::sourceGraphic:
        return QStringLiteral("sourceGraphic");
    case DisplacementInputSource::sourceAlpha:
        return QStringLiteral("sourceAlpha");
    case DisplacementInputSource::href:
        break;
    }
    return QStringLiteral("href");
}

// --- Requests ---

std::optional<QString> AnimatedSvgPictureState::extractFilterIdFromNode(const SvgNode &node)
{
    static const QRegularExpression reference(QStringLiteral("url\\(([^)]+)\\)"));
    const QString text = filterRasterText(node, QStringLiteral("filter"));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QRegularExpressionMatch match = reference.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    QString id = mkTrim(match.captured(1));
    if (id.size() >= 2 && (id.front() == u'"' || id.front() == u'\'') && id.back() == id.front()) {
        id = mkTrim(id.mid(1, id.size() - 2));
    }
    if (id.startsWith(u'#')) {
        id.remove(0, 1);
    }
    if (id.isEmpty()) {
        return std::nullopt;
    }
    return id;
}

std::optional<int> AnimatedSvgPictureState::parsePositivePixelLength(const QString &text)
{
    static const QRegularExpression units(QStringLiteral("[a-zA-Z]+$"));
    QString number = mkTrim(text);
    if (number.isEmpty() || number.endsWith(u'%')) {
        return std::nullopt;
    }
    number.remove(units);
    const std::optional<double> value = svgReadDecimal(mkTrim(number));
    if (!value || !(*value > 0) || !std::isfinite(*value) || *value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    const int pixels = int(std::round(*value));
    if (pixels <= 0) {
        return std::nullopt;
    }
    return pixels;
}

std::optional<DisplacementInputSource> AnimatedSvgPictureState::resolveDisplacementBuiltInInput(
    const std::optional<QString> &text, bool isPrimaryInput)
{
    const QString name = text ? mkTrim(*text).toLower() : QString();
    if (name.isEmpty()) {
        return isPrimaryInput ? std::optional(DisplacementInputSource::sourceGraphic) : std::nullopt;
    }
    if (name == u"sourcegraphic") {
        return DisplacementInputSource::sourceGraphic;
    }
    if (name == u"sourcealpha") {
        return DisplacementInputSource::sourceAlpha;
    }
    return DisplacementInputSource::href;
}

QList<LightingImageRequest> AnimatedSvgPictureState::collectLightingRequestsForHref(const QString &href) const
{
    QList<LightingImageRequest> requests;
    if (!m_document) {
        return requests;
    }
    QSet<QString> seen;
    SvgFilters &filters = m_document->filters();
    filterRasterWalk(m_document->root(), [&](const std::shared_ptr<SvgNode> &node) {
        if (node->tag() != u"image" || extractImageHref(*node) != href) {
            return;
        }
        const std::optional<QString> filterId = extractFilterIdFromNode(*node);
        if (!filterId) {
            return;
        }
        const SvgFilterPasses passes = filters.resolvePaintPasses(*filterId);
        if (passes.size() != 1) {
            return;
        }
        LightingImageRequest request;
        request.filterId = *filterId;
        if (!filterRasterTakeLightingPass(request, passes.constFirst())) {
            return;
        }
        request.width = parsePositivePixelLength(filterRasterLengthText(*node, QStringLiteral("width")));
        request.height = parsePositivePixelLength(filterRasterLengthText(*node, QStringLiteral("height")));
        const QString key =
            *filterId + u'|' + filterRasterSizeText(request.width, request.height) + u'|' + request.kindName();
        if (!seen.contains(key)) {
            seen.insert(key);
            requests.append(std::move(request));
        }
    });
    return requests;
}

QList<DisplacementImageRequest> AnimatedSvgPictureState::collectDisplacementRequests() const
{
    QList<DisplacementImageRequest> requests;
    if (!m_document) {
        return requests;
    }
    QSet<QString> seen;
    SvgFilters &filters = m_document->filters();
    filterRasterWalk(m_document->root(), [&](const std::shared_ptr<SvgNode> &node) {
        const std::optional<QString> filterId = extractFilterIdFromNode(*node);
        if (!filterId) {
            return;
        }
        const std::optional<int> width = parsePositivePixelLength(filterRasterLengthText(*node, QStringLiteral("width")));
        const std::optional<int> height = parsePositivePixelLength(filterRasterLengthText(*node, QStringLiteral("height")));
        if (!width || !height) {
            return;
        }
        const QString sizeKey = *filterId + u'|' + filterRasterSizeKey(*width, *height);
        const SvgFilters::Primitives primitives = filters.getAllById(*filterId);
        if (const auto displacement = primitives.size() == 1
                                          ? svgFilterAs<SvgDisplacementMapFilter>(primitives.constFirst())
                                          : nullptr) {
            const std::optional<DisplacementInputSource> texture =
                resolveDisplacementBuiltInInput(displacement->input, true);
            const std::optional<DisplacementInputSource> map =
                resolveDisplacementBuiltInInput(displacement->input2, false);
            // The painter displaces most built-in inputs itself, at the resolution it draws at.
            if (texture && map && *texture != DisplacementInputSource::href
                && *map != DisplacementInputSource::href && !svgDisplacementLayerMap(filters, *displacement)) {
                const QString key = sizeKey + u'|' + displacementInputSourceName(*texture) + u'|'
                                    + displacementInputSourceName(*map) + u'|' + filterRasterNodeName(*node);
                if (!seen.contains(key)) {
                    seen.insert(key);
                    DisplacementImageRequest request;
                    request.filterId = *filterId;
                    request.width = *width;
                    request.height = *height;
                    request.node = node;
                    request.textureSource = *texture;
                    request.mapSource = *map;
                    request.filter = displacement;
                    requests.append(std::move(request));
                }
            }
        }
        const SvgFilterPasses passes = filters.resolvePaintPasses(*filterId);
        const auto *pass =
            passes.size() == 1 ? svgPassAs<SvgDisplacementMapPaintPass>(*passes.constFirst()) : nullptr;
        if (!pass || !pass->filter || !pass->textureHref || !pass->mapHref) {
            return;
        }
        const QString textureHref = mkTrim(*pass->textureHref);
        const QString mapHref = mkTrim(*pass->mapHref);
        if (textureHref.isEmpty() || mapHref.isEmpty()) {
            return;
        }
        const QString key = sizeKey + u'|' + textureHref + u'|' + mapHref;
        if (!seen.contains(key)) {
            seen.insert(key);
            DisplacementImageRequest request;
            request.filterId = *filterId;
            request.width = *width;
            request.height = *height;
            request.textureHref = textureHref;
            request.mapHref = mapHref;
            request.filter = pass->filter;
            requests.append(std::move(request));
        }
    });
    return requests;
}

// --- Rasters ---

std::optional<AnimatedSvgPictureState::NodeRasterArea>
AnimatedSvgPictureState::resolveNodeRasterArea(const SvgNode &node, const QString &filterId) const
{
    NodeRasterArea area;
    area.hasTransform = !filterRasterText(node, QStringLiteral("transform")).isEmpty();
    const QRectF bounds = AnimatedSvgPainter::getNodeBounds(node);
    area.mappedBounds = bounds;
    if (bounds.width() > 0 && bounds.height() > 0) {
        area.mappedBounds = transformRectWithAffine(bounds, appendNodeTransformToAffine(identityAffineMatrix(), node));
    }
    if (!(area.mappedBounds.width() > 0) || !(area.mappedBounds.height() > 0)) {
        return std::nullopt;
    }
    area.region = m_document->filters().getFilterRegion(filterId).computeRect(area.mappedBounds);
    const double width = std::round(area.region.width());
    const double height = std::round(area.region.height());
    // A hostile size would exhaust memory before anything is drawn.
    if (!(width > 0) || !(height > 0) || width > kMaxRasterSide || height > kMaxRasterSide) {
        return std::nullopt;
    }
    area.width = int(width);
    area.height = int(height);
    return area;
}

std::optional<QImage> AnimatedSvgPictureState::rasterizeNodeSourceGraphic(const std::shared_ptr<SvgNode> &node,
                                                                          int width, int height,
                                                                          const QRectF &region) const
{
    if (!node || width <= 0 || height <= 0 || filterRasterTooLarge(width, height)) {
        return std::nullopt;
    }
    const QRectF bounds = AnimatedSvgPainter::getNodeBounds(*node);
    if (!(bounds.width() > 0) || !(bounds.height() > 0)) {
        return std::nullopt;
    }
    QImage raster(width, height, QImage::Format_ARGB32_Premultiplied);
    if (raster.isNull()) {
        return std::nullopt;
    }
    raster.fill(Qt::transparent);
    try {
        AnimatedSvgPainter painter(m_document, m_resolvedImages, m_lightingImages, {},
                                   std::nullopt, m_hasAnimations);
        QPainter target(&raster);
        MkQPainterSvgCanvas canvas(target);
        canvas.translate(-region.left(), -region.top());
        painter.paintNodeForRaster(canvas, node);
    } catch (...) {
        return std::nullopt;
    }
    return raster;
}

QImage AnimatedSvgPictureState::resampleImage(const QImage &image, int width, int height)
{
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

std::optional<QByteArray> AnimatedSvgPictureState::readPixels(const QImage &image)
{
    if (image.isNull()) {
        return std::nullopt;
    }
    // Qt's conversions into premultiplied RGBA take a slow path (hundreds of milliseconds on a
    // large picture), so the bytes are reordered here from premultiplied ARGB32.
    const QImage argb = image.format() == QImage::Format_ARGB32_Premultiplied
                            ? image
                            : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (argb.isNull()) {
        return std::nullopt;
    }
    const qsizetype rowBytes = qsizetype(argb.width()) * 4;
    QByteArray pixels(rowBytes * argb.height(), Qt::Uninitialized);
    auto *target = reinterpret_cast<uchar *>(pixels.data());
    for (int row = 0; row < argb.height(); ++row) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(row));
        uchar *out = target + row * rowBytes;
        for (int column = 0; column < argb.width(); ++column) {
            const QRgb pixel = line[column];
            out[0] = uchar(qRed(pixel));
            out[1] = uchar(qGreen(pixel));
            out[2] = uchar(qBlue(pixel));
            out[3] = uchar(qAlpha(pixel));
            out += 4;
        }
    }
    return pixels;
}

std::optional<QImage> AnimatedSvgPictureState::decodeRgbaImage(const QByteArray &pixels, int width, int height)
{
    if (width <= 0 || height <= 0 || pixels.size() != qint64(width) * height * 4) {
        return std::nullopt;
    }
    QImage image = QImage(reinterpret_cast<const uchar *>(pixels.constData()), width, height, width * 4,
                          QImage::Format_RGBA8888_Premultiplied)
                       .copy();
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

QByteArray AnimatedSvgPictureState::toSourceAlphaPixels(const QByteArray &pixels)
{
    QByteArray alpha(pixels.size(), '\0');
    for (qsizetype index = 3; index < pixels.size(); index += 4) {
        alpha[index] = pixels[index];
    }
    return alpha;
}

void AnimatedSvgPictureState::storeResult(ImageMap &map, const QString &key, const QImage &image)
{
    // The replaced image is released with its last reference.
    map.insert(key, image);
}

// --- Affine routines ---

AnimatedSvgPictureState::AffineMatrix AnimatedSvgPictureState::identityAffineMatrix()
{
    return {1, 0, 0, 1, 0, 0};
}

AnimatedSvgPictureState::AffineMatrix AnimatedSvgPictureState::appendNodeTransformToAffine(const AffineMatrix &matrix,
                                                                                            const SvgNode &node)
{
    const QString text = filterRasterText(node, QStringLiteral("transform"));
    if (text.isEmpty()) {
        return matrix;
    }
    AffineMatrix result = matrix;
    for (const SvgTransform &item : SvgTransform::parse(text)) {
        const QList<double> &v = item.values();
        const auto at = [&](qsizetype index, double fallback) { return index < v.size() ? v[index] : fallback; };
        switch (item.type()) {
        case SvgTransformType::translate:
            result = filterRasterMultiply(result, {1, 0, 0, 1, at(0, 0), at(1, 0)});
            break;
        case SvgTransformType::rotate: {
            const double angle = filterRasterRadians(at(0, 0));
            const AffineMatrix rotation {std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 0, 0};
            if (v.size() >= 3) {
                result = filterRasterMultiply(result, {1, 0, 0, 1, v[1], v[2]});
                result = filterRasterMultiply(result, rotation);
                result = filterRasterMultiply(result, {1, 0, 0, 1, -v[1], -v[2]});
            } else {
                result = filterRasterMultiply(result, rotation);
            }
            break;
        }
        case SvgTransformType::scale: {
            const double sx = at(0, 1);
            result = filterRasterMultiply(result, {sx, 0, 0, at(1, sx), 0, 0});
            break;
        }
        case SvgTransformType::skewX:
            result = filterRasterMultiply(result, {1, 0, std::tan(filterRasterRadians(at(0, 0))), 1, 0, 0});
            break;
        case SvgTransformType::skewY:
            result = filterRasterMultiply(result, {1, std::tan(filterRasterRadians(at(0, 0))), 0, 1, 0, 0});
            break;
        case SvgTransformType::matrix:
            if (v.size() >= 6) {
                result = filterRasterMultiply(result, {v[0], v[1], v[2], v[3], v[4], v[5]});
            }
            break;
        default:
            // Three-dimensional functions do not move a flat raster.
            break;
        }
    }
    return result;
}

QPointF AnimatedSvgPictureState::transformPointWithAffine(const AffineMatrix &m, double x, double y)
{
    return QPointF(m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]);
}

QRectF AnimatedSvgPictureState::transformRectWithAffine(const QRectF &rect, const AffineMatrix &matrix)
{
    const QPointF corners[] = {
        transformPointWithAffine(matrix, rect.left(), rect.top()),
        transformPointWithAffine(matrix, rect.right(), rect.top()),
        transformPointWithAffine(matrix, rect.left(), rect.bottom()),
        transformPointWithAffine(matrix, rect.right(), rect.bottom()),
    };
    double left = corners[0].x(), right = left, top = corners[0].y(), bottom = top;
    for (const QPointF &corner : corners) {
        left = std::min(left, corner.x());
        right = std::max(right, corner.x());
        top = std::min(top, corner.y());
        bottom = std::max(bottom, corner.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// --- Runs ---
// Each run holds the state only through its guard once it has waited, and checks the guard and
// the generation after every wait before it touches a map.

QCoro::Task<void> AnimatedSvgPictureState::precomputeDisplacementWithoutImages(int generation)
{
    const QPointer<AnimatedSvgPictureState> self(this);
    try {
        co_await precomputeDisplacementVariants(generation);
    } catch (...) {
        // A failed raster leaves the picture without that effect.
    }
    if (self && self->isCurrent(generation)) {
        self->markNeedsRepaint();
    }
}

QCoro::Task<void> AnimatedSvgPictureState::precomputeLightingVariantsForHref(QString href, QImage image,
                                                                           int generation)
{
    const QPointer<AnimatedSvgPictureState> self(this);
    const QList<LightingImageRequest> requests = collectLightingRequestsForHref(href);
    if (requests.isEmpty()) {
        co_return;
    }
    for (const LightingImageRequest &request : requests) {
        const bool resample = request.width && request.height && *request.width >= 1 && *request.height >= 1
                              && QSize(*request.width, *request.height) != image.size();
        const int width = resample ? *request.width : image.width();
        const int height = resample ? *request.height : image.height();
        if (filterRasterTooLarge(width, height)) {
            continue;
        }
        const std::shared_ptr<const LightingProcessor> processor = request.createProcessor(height, width);
        if (!processor) {
            continue;
        }
        const QImage target = resample ? resampleImage(image, width, height) : image;
        const bool specular = request.kind == LightingVariantKind::specular;
        const double constant =
            specular ? request.specularPass->filter->specularConstant : request.diffusePass->filter->diffuseConstant;
        const double exponent = specular ? request.specularPass->filter->specularExponent : 1;
        QFuture<std::optional<QImage>> lighting = QtConcurrent::run(
            [processor, target, width, height, specular, constant, exponent]() -> std::optional<QImage> {
                const std::optional<QByteArray> source = readPixels(target);
                if (!source) {
                    return std::nullopt;
                }
                return decodeRgbaImage(specular ? processor->processSpecular(*source, width, height, constant, exponent)
                                                : processor->processDiffuse(*source, width, height, constant),
                                       width, height);
            });
        const std::optional<QImage> made = co_await lighting;
        if (!self || !self->isCurrent(generation)) {
            co_return;
        }
        if (!made) {
            continue;
        }
        storeResult(self->m_lightingImages,
                    href + u'|' + request.filterId + u'|' + filterRasterSizeKey(width, height) + u'|'
                        + request.kindName(),
                    *made);
    }
}

QCoro::Task<void> AnimatedSvgPictureState::precomputeDisplacementVariants(int generation)
{
    const QPointer<AnimatedSvgPictureState> self(this);
    const QList<DisplacementImageRequest> requests = collectDisplacementRequests();
    for (const DisplacementImageRequest &request : requests) {
        if (!self || !self->isCurrent(generation)) {
            co_return;
        }
        if (!request.filter) {
            continue;
        }
        QImage texture;
        QImage map;
        int width = request.width;
        int height = request.height;
        if (request.textureHref && request.mapHref) {
            texture = self->m_resolvedImages.value(*request.textureHref);
            map = self->m_resolvedImages.value(*request.mapHref);
            if (texture.isNull() || map.isNull()) {
                continue;
            }
        } else {
            if (!request.node) {
                continue;
            }
            const std::optional<NodeRasterArea> area = self->resolveNodeRasterArea(*request.node, request.filterId);
            if (!area) {
                continue;
            }
            // One raster serves both inputs.
            const std::optional<QImage> raster =
                self->rasterizeNodeSourceGraphic(request.node, area->width, area->height, area->region);
            if (!raster) {
                continue;
            }
            texture = *raster;
            map = *raster;
            width = raster->width();
            height = raster->height();
        }
        if (width <= 0 || height <= 0 || filterRasterTooLarge(width, height)) {
            continue;
        }
        if (texture.size() != QSize(width, height)) {
            texture = resampleImage(texture, width, height);
        }
        if (map.size() != QSize(width, height)) {
            map = resampleImage(map, width, height);
        }
        std::optional<QByteArray> texturePixels = readPixels(texture);
        std::optional<QByteArray> mapPixels = readPixels(map);
        if (!self->isCurrent(generation) || !texturePixels || !mapPixels) {
            co_return;
        }
        if (request.textureSource == DisplacementInputSource::sourceAlpha) {
            texturePixels = toSourceAlphaPixels(*texturePixels);
        }
        if (request.mapSource == DisplacementInputSource::sourceAlpha) {
            mapPixels = toSourceAlphaPixels(*mapPixels);
        }
        const SvgDisplacementMapFilter &primitive = *request.filter;
        QFuture<QByteArray> displacing =
            QtConcurrent::run([texturePixels = *texturePixels, mapPixels = *mapPixels, width, height,
                               xChannel = primitive.xChannelSelector, yChannel = primitive.yChannelSelector,
                               scale = primitive.scale] {
                return DisplacementMapProcessor::applyDisplacement(height, texturePixels, mapPixels, width, xChannel,
                                                                   yChannel, scale);
            });
        const QByteArray result = co_await displacing;
        if (!self || !self->isCurrent(generation)) {
            co_return;
        }
        const std::optional<QImage> made = decodeRgbaImage(result, width, height);
        if (!made) {
            continue;
        }
        storeResult(self->m_displacementImages, request.filterId + u'|' + filterRasterSizeKey(width, height), *made);
    }
}
