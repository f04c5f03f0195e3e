/*
 * Finds the elements whose filters need a computed raster, makes those rasters and keeps them in
 * maps by key. The collect methods walk the document and turn each suitable filter reference into
 * a request without duplicates; the precompute coroutines then work through the requests one at a
 * time. Pixels travel from QImage to packed RGBA bytes through readPixels, through a processor,
 * and back through decodeRgbaImage. Lighting runs for one image that has just loaded, while
 * displacement looks up both its images in m_resolvedImages, so it depends on what has been
 * resolved by then.
 */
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

// Visits a node before its children, so requests come out in document order. A null root is simply
// no work.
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

// Part of the keys in both raster maps, as in "64x48", so a change of format changes those keys.
QString filterRasterSizeKey(int width, int height)
{
    return QString::number(width) + u'x' + QString::number(height);
}

bool filterRasterTooLarge(int width, int height)
{
    // Each side is tested by itself, and a side equal to the limit is still accepted.
    return width > AnimatedSvgPictureState::kMaxRasterSide || height > AnimatedSvgPictureState::kMaxRasterSide;
}

// Fills the request's kind and pass when `pass` is a lighting pass; false for any other pass.
bool filterRasterTakeLightingPass(LightingImageRequest &request,
                                  const std::shared_ptr<const SvgFilterPaintPass> &pass)
{
    // The cast shares ownership, so the request keeps the pass alive after the list it came from
    // is gone, across the waits of a run.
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

// Height comes before width here and in the pass's own createProcessor; both are doubles, so a
// swap would compile unnoticed. Null when the pass for the request's kind is not set.
std::shared_ptr<LightingProcessor> LightingImageRequest::createProcessor(double height, double width,
                                                                         const SvgLightingPlacement &placement) const
{
    if (kind == LightingVariantKind::diffuse) {
        return diffusePass ? diffusePass->createProcessor(height, width, placement) : nullptr;
    }
    return specularPass ? specularPass->createProcessor(height, width, placement) : nullptr;
}

// --- Requests ---

std::optional<QString> AnimatedSvgPictureState::extractFilterIdFromNode(const SvgNode &node)
{
    static const QRegularExpression reference(QStringLiteral("url\\(([^)]+)\\)"));
    const QString text = filterRasterText(node, QStringLiteral("filter"));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // The first reference in the text is taken, even when other text stands around it.
    const QRegularExpressionMatch match = reference.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    // For url( "#glow" ) the capture is trimmed to "#glow" with its quotes, then loses the quotes
    // and the hash to give glow. Quotes go only when the same one stands at both ends.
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

// Gives whole pixels or nothing: "12.6px" gives 13, while "50%", an empty text and "0.4", which
// rounds to 0, give nothing. The letters of a unit are dropped, not converted.
std::optional<int> AnimatedSvgPictureState::parsePositivePixelLength(const QString &text)
{
    static const QRegularExpression units(QStringLiteral("[a-zA-Z]+$"));
    QString number = mkTrim(text);
    if (number.isEmpty() || number.endsWith(u'%')) {
        return std::nullopt;
    }
    number.remove(units);
    const std::optional<double> value = svgReadDecimal(mkTrim(number));
    // Written as a negated comparison so that NaN is refused as well. The upper bound must be
    // tested before the cast, since converting an out-of-range double to int is undefined.
    if (!value || !(*value > 0) || !std::isfinite(*value) || *value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    const int pixels = int(std::round(*value));
    if (pixels <= 0) {
        return std::nullopt;
    }
    return pixels;
}

// Covers image elements that name this href and whose filter resolves to exactly one pass, a
// lighting one. Everything else yields no request, and so no raster computed ahead.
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
        // A missing or relative size stays empty here; precomputeLightingVariantsForHref then uses
        // the image's own size.
        request.width = parsePositivePixelLength(filterRasterLengthText(*node, QStringLiteral("width")));
        request.height = parsePositivePixelLength(filterRasterLengthText(*node, QStringLiteral("height")));
        // Reads like "glow|64xauto|diffuse". Images that share filter, size and kind share one
        // raster, so only the first of them adds a request.
        const QString key =
            *filterId + u'|' + filterRasterSizeText(request.width, request.height) + u'|' + request.kindName();
        if (!seen.contains(key)) {
            seen.insert(key);
            requests.append(std::move(request));
        }
    });
    return requests;
}

// Unlike lighting, this takes elements of any tag, but both sizes must be given in absolute form:
// there is no single image whose size could fill in for a missing one.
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
        const SvgFilterPasses passes = filters.resolvePaintPasses(*filterId);
        // Points into the pass list, so passes must outlive every use of it in this visit.
        const auto *pass =
            passes.size() == 1 ? svgPassAs<SvgDisplacementMapPaintPass>(*passes.constFirst()) : nullptr;
        if (!pass || !pass->filter || !pass->textureHref || !pass->mapHref) {
            return;
        }
        // Trimmed the same way as the hrefs that collectFeImageHrefs gathers, because these texts
        // are later looked up as keys in m_resolvedImages.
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

QImage AnimatedSvgPictureState::resampleImage(const QImage &image, int width, int height)
{
    // The aspect ratio is given up so that the result has exactly the size passed to the
    // processors. The fast mode picks existing pixels and does not blend them, which keeps the
    // channel values of a displacement map as they were.
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// The result is premultiplied R, G, B, A bytes, top row first, with no padding between rows: the
// layout decodeRgbaImage takes back.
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
    // Widened before the multiplication so that large images do not overflow int. A 10 by 2 image
    // gives 40 bytes a row and 80 in all.
    const qsizetype rowBytes = qsizetype(argb.width()) * 4;
    // Left uninitialized because the loop below writes each byte.
    QByteArray pixels(rowBytes * argb.height(), Qt::Uninitialized);
    auto *target = reinterpret_cast<uchar *>(pixels.data());
    for (int row = 0; row < argb.height(); ++row) {
        // The const accessor matters: scanLine would detach and copy the pixels shared with the
        // caller's image.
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
    // The byte count must match exactly, 12288 for 64 by 48, since QImage reads the buffer without
    // knowing its length. An empty or short processor result ends here as no image.
    if (width <= 0 || height <= 0 || pixels.size() != qint64(width) * height * 4) {
        return std::nullopt;
    }
    // This QImage constructor only borrows the bytes. The copy gives the image its own pixels, so
    // it stays valid once the array is gone.
    QImage image = QImage(reinterpret_cast<const uchar *>(pixels.constData()), width, height, width * 4,
                          QImage::Format_RGBA8888_Premultiplied)
                       .copy();
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

void AnimatedSvgPictureState::storeResult(ImageMap &map, const QString &key, const QImage &image)
{
    // The replaced image is released with its last reference.
    map.insert(key, image);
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
    // Reached after a failure too, so rasters stored before it are still painted.
    if (self && self->isCurrent(generation)) {
        self->markNeedsRepaint();
    }
}

// The href and the image are taken by value: the coroutine outlives the call, and references could
// dangle after the first wait.
QCoro::Task<void> AnimatedSvgPictureState::precomputeLightingVariantsForHref(QString href, QImage image,
                                                                           int generation)
{
    const QPointer<AnimatedSvgPictureState> self(this);
    const QList<LightingImageRequest> requests = collectLightingRequestsForHref(href);
    if (requests.isEmpty()) {
        co_return;
    }
    for (const LightingImageRequest &request : requests) {
        // Resampling needs both sizes. With a 200 by 100 image, a request of 64 by 48 is worked at
        // 64 by 48, and one of 64 by auto at 200 by 100.
        const bool resample = request.width && request.height && *request.width >= 1 && *request.height >= 1
                              && QSize(*request.width, *request.height) != image.size();
        const int width = resample ? *request.width : image.width();
        const int height = resample ? *request.height : image.height();
        // One oversized request is passed over and the others still run.
        if (filterRasterTooLarge(width, height)) {
            continue;
        }
        const std::shared_ptr<const LightingProcessor> processor = request.createProcessor(height, width);
        if (!processor) {
            continue;
        }
        const QImage target = resample ? resampleImage(image, width, height) : image;
        const bool specular = request.kind == LightingVariantKind::specular;
        // The pass can be dereferenced because createProcessor has returned a processor, which it
        // does only when the pass of this kind is set.
        const double constant =
            specular ? request.specularPass->filter->specularConstant : request.diffusePass->filter->diffuseConstant;
        // Diffuse lighting takes no exponent; the 1 only fills the variable and is never passed
        // on.
        const double exponent = specular ? request.specularPass->filter->specularExponent : 1;
        // Everything is captured by value, so the worker does not depend on the coroutine or on
        // the picture state, either of which may be gone before it ends. Copying the QImage shares
        // its pixels and costs little.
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
        // A newer load makes the remaining requests stale as well, so the whole run ends, not just
        // this request.
        if (!self || !self->isCurrent(generation)) {
            co_return;
        }
        if (!made) {
            continue;
        }
        // Holds the size actually used and never "auto", as in "a.png|glow|64x48|diffuse".
        storeResult(self->m_lightingImages,
                    href + u'|' + request.filterId + u'|' + filterRasterSizeKey(width, height) + u'|'
                        + request.kindName(),
                    *made);
    }
}

// Called again after each image that resolves, since a request needs two and they may arrive in
// either order.
QCoro::Task<void> AnimatedSvgPictureState::precomputeDisplacementVariants(int generation)
{
    const QPointer<AnimatedSvgPictureState> self(this);
    const QList<DisplacementImageRequest> requests = collectDisplacementRequests();
    for (const DisplacementImageRequest &request : requests) {
        // Tested before the first request as well as after each wait, because the members are read
        // through self right below.
        if (!self || !self->isCurrent(generation)) {
            co_return;
        }
        if (!request.filter) {
            continue;
        }
        QImage texture;
        QImage map;
        const int width = request.width;
        const int height = request.height;
        if (!request.textureHref || !request.mapHref) {
            continue;
        }
        texture = self->m_resolvedImages.value(*request.textureHref);
        map = self->m_resolvedImages.value(*request.mapHref);
        // One of the two has not been resolved. The request is skipped, and a later run finds it
        // once the other image is there.
        if (texture.isNull() || map.isNull()) {
            continue;
        }
        if (width <= 0 || height <= 0 || filterRasterTooLarge(width, height)) {
            continue;
        }
        // Both images are brought to the request's size because the processor reads them with one
        // common width and height.
        if (texture.size() != QSize(width, height)) {
            texture = resampleImage(texture, width, height);
        }
        if (map.size() != QSize(width, height)) {
            map = resampleImage(map, width, height);
        }
        const std::optional<QByteArray> texturePixels = readPixels(texture);
        const std::optional<QByteArray> mapPixels = readPixels(map);
        if (!self->isCurrent(generation) || !texturePixels || !mapPixels) {
            co_return;
        }
        const SvgDisplacementMapFilter &primitive = *request.filter;
        // The primitive is a reference into this coroutine's requests, so its values are copied
        // into the task along with the pixels.
        QFuture<QByteArray> displacing =
            QtConcurrent::run([texturePixels = *texturePixels, mapPixels = *mapPixels, width, height,
                               xChannel = primitive.xChannelSelector, yChannel = primitive.yChannelSelector,
                               scale = primitive.scale] {
                // Height is the first argument here, while the width follows the two pixel arrays.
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
        // Reads like "warp|64x48". A run started by a later image computes the raster again and
        // replaces the one under the same key.
        storeResult(self->m_displacementImages, request.filterId + u'|' + filterRasterSizeKey(width, height), *made);
    }
}
