#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "foundation/mk_text.h"
#include "logging/mk_detached_task.h"
#include "pictavia/src/animation/filters/mk_svg_filters.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "pictavia/src/animation/picture/mk_filter_raster_requests.h"
#include "platform/app/mk_app_assets.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>

// Image references of a picture: hrefs collected once per load, their bytes read from data URIs,
// files of the one allowed folder or the application's assets, decoded (SVG documents rasterised) and
// kept by href for the painter and the filter rasters.

namespace {

const QStringList &imageRefAcceptedMediaTypes()
{
    static const QStringList types = {
        QStringLiteral("image/png"),     QStringLiteral("image/jpeg"),    QStringLiteral("image/jpg"),
        QStringLiteral("image/gif"),     QStringLiteral("image/webp"),    QStringLiteral("image/svg+xml"),
        QStringLiteral("image/bmp"),     QStringLiteral("image/x-icon"),
    };
    return types;
}

struct ImageRefRaster
{
    QImage image;
    // The header named more pixels than a picture may decode.
    bool tooLarge = false;
};

// The first frame, or a null image; runs off the interface thread. Premultiplied, the form the
// painter draws and the filter rasters read back fastest. The size is read from the header
// first: a few bytes of PNG can ask for gigabytes.
ImageRefRaster imageRefDecodeRaster(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > AnimatedSvgPictureState::kMaxImagePixels) {
        return {QImage(), true};
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    if (qint64(image.width()) * image.height() > AnimatedSvgPictureState::kMaxImagePixels) {
        return {QImage(), true};
    }
    return {image.convertToFormat(QImage::Format_ARGB32_Premultiplied), false};
}

void imageRefAddOnce(QStringList &hrefs, QSet<QString> &seen, const QString &href)
{
    if (!seen.contains(href)) {
        seen.insert(href);
        hrefs.append(href);
    }
}

void imageRefCollect(const SvgNode &node, QStringList &hrefs, QSet<QString> &seen)
{
    if (node.tag() == u"image") {
        if (const std::optional<QString> href = AnimatedSvgPictureState::extractImageHref(node)) {
            imageRefAddOnce(hrefs, seen, *href);
        }
    }
    for (const std::shared_ptr<SvgNode> &child : node.children()) {
        imageRefCollect(*child, hrefs, seen);
    }
}

} // namespace

void AnimatedSvgPictureState::setAppAssets(std::shared_ptr<const MkAppAssets> assets)
{
    m_appAssets = std::move(assets);
}

void AnimatedSvgPictureState::scheduleImagePreload()
{
    if (!m_document || !m_document->root()) {
        return;
    }
    QStringList hrefs;
    collectImageHrefs(*m_document->root(), hrefs);
    collectFeImageHrefs(hrefs);
    const int generation = m_loadGeneration;
    if (hrefs.isEmpty()) {
        // Without anything to compute there is nothing new to paint either.
        if (!collectDisplacementRequests().isEmpty()) {
            runImageWork(precomputeDisplacementWithoutImages(generation),
                         QStringLiteral("A picture's filter rasters were not computed"));
        }
        return;
    }
    m_pendingImageHrefs = QSet<QString>(hrefs.cbegin(), hrefs.cend());
    for (const QString &href : std::as_const(hrefs)) {
        runImageWork(resolveImageByHref(href, generation), QStringLiteral("A picture's image did not load"));
    }
}

void AnimatedSvgPictureState::runImageWork(QCoro::Task<void> work, const QString &failureMessage)
{
    ++m_imageWorkRunning;
    mkRunDetached(trackImageWork(std::move(work)), failureMessage, QStringLiteral("SVG"));
}

QCoro::Task<void> AnimatedSvgPictureState::trackImageWork(QCoro::Task<void> work)
{
    const QPointer<AnimatedSvgPictureState> self(this);
    try {
        co_await std::move(work);
    } catch (...) {
        // Failures stay quiet: the picture is drawn without what did not load.
    }
    if (self) {
        --self->m_imageWorkRunning;
    }
}

void AnimatedSvgPictureState::collectImageHrefs(const SvgNode &node, QStringList &hrefs)
{
    QSet<QString> seen(hrefs.cbegin(), hrefs.cend());
    imageRefCollect(node, hrefs, seen);
}

void AnimatedSvgPictureState::collectFeImageHrefs(QStringList &hrefs) const
{
    if (!m_document) {
        return;
    }
    QSet<QString> seen(hrefs.cbegin(), hrefs.cend());
    for (const std::shared_ptr<SvgFilter> &primitive : m_document->filters().all()) {
        const auto image = svgFilterAs<SvgFeImageFilter>(primitive);
        if (!image || !image->href) {
            continue;
        }
        const QString href = mkTrim(*image->href);
        if (!href.isEmpty() && !href.startsWith(u'#')) {
            imageRefAddOnce(hrefs, seen, href);
        }
    }
}

QCoro::Task<void> AnimatedSvgPictureState::resolveImageByHref(QString href, int generation)
{
    // Only the guard and the coroutine's own copies are touched after a wait.
    const QPointer<AnimatedSvgPictureState> self(this);
    try {
        const std::optional<QByteArray> bytes = co_await loadImageBytes(href);
        std::optional<QImage> image;
        if (self && bytes && !bytes->isEmpty()) {
            if (isSvgImageHref(href)) {
                image = self->decodeSvgImageAsRaster(*bytes);
            } else {
                const QByteArray encoded = *bytes;
                QFuture<ImageRefRaster> decoding = QtConcurrent::run(imageRefDecodeRaster, encoded);
                ImageRefRaster decoded = co_await decoding;
                if (!decoded.image.isNull()) {
                    image = std::move(decoded.image);
                } else if (decoded.tooLarge && self && self->isCurrent(generation)) {
                    self->m_imageTooLarge = true;
                    self->markNeedsRepaint();
                }
            }
        }
        if (self && image && self->isCurrent(generation) && image->width() >= 1 && image->height() >= 1) {
            self->m_resolvedImages.insert(href, *image);
            co_await self->precomputeLightingVariantsForHref(href, *image, generation);
            if (self) {
                co_await self->precomputeDisplacementVariants(generation);
            }
            if (self) {
                self->markNeedsRepaint();
            }
        }
    } catch (...) {
        // A failed image leaves the picture without it.
    }
    if (self && self->m_loadGeneration == generation) {
        self->m_pendingImageHrefs.remove(href);
    }
}

QCoro::Task<std::optional<QByteArray>> AnimatedSvgPictureState::loadImageBytes(QString href)
{
    if (href.startsWith(QLatin1String("data:"))) {
        co_return decodeDataUriBytes(href);
    }
    const QUrl url(href);
    const QString scheme = url.isValid() ? url.scheme().toLower() : QString();
    if (scheme == u"file") {
        co_return readFileBytes(url.toLocalFile());
    }
    if (!scheme.isEmpty()) {
        // http(s) and every other scheme: nothing leaves the machine.
        co_return std::nullopt;
    }
    // A picture in a note names the note's own files by relative paths.
    if (url.isValid() && !m_localImageFolder.isEmpty()) {
        if (std::optional<QByteArray> bytes = readFileBytes(url.path())) {
            co_return bytes;
        }
    }
    // The asset store refuses keys that reach outside the bundle.
    const std::shared_ptr<const MkAppAssets> assets = m_appAssets ? m_appAssets : MkAppAssets::bundle();
    try {
        QByteArray bytes = co_await assets->loadBytes(href);
        if (bytes.isEmpty()) {
            co_return std::nullopt;
        }
        co_return bytes;
    } catch (...) {
        co_return std::nullopt;
    }
}

std::optional<QByteArray> AnimatedSvgPictureState::readFileBytes(const QString &filePath) const
{
    // Only regular files inside the allowed folder once links are followed, and no larger than
    // the cap: a device or a huge file would hang or exhaust memory.
    if (m_localImageFolder.isEmpty() || filePath.isEmpty()) {
        return std::nullopt;
    }
    const QString folder = QFileInfo(m_localImageFolder).canonicalFilePath();
    // Never from the working folder: a relative path ("file:x.png" too) is the allowed folder's.
    const QFileInfo info(QDir(m_localImageFolder).filePath(filePath));
    const QString path = info.canonicalFilePath();
    if (folder.isEmpty() || path.isEmpty() || !path.startsWith(folder + u'/') || !info.isFile()
        || info.size() > kMaxImageBytes) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.read(kMaxImageBytes + 1);
    if (bytes.size() > kMaxImageBytes || file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<QByteArray> AnimatedSvgPictureState::decodeDataUriBytes(const QString &href)
{
    const qsizetype comma = href.indexOf(u',');
    if (comma <= 5) {
        return std::nullopt;
    }
    const QString meta = href.mid(5, comma - 5).toLower();
    const QString payload = href.mid(comma + 1);
    const std::optional<QString> mimeType = extractMimeType(meta);
    if (mimeType && !imageRefAcceptedMediaTypes().contains(*mimeType)) {
        return std::nullopt;
    }
    if (payload.isEmpty()) {
        return std::nullopt;
    }
    if (meta.contains(QLatin1String(";base64"))) {
        // Encoders wrap long payloads in lines and some escape them; neither is part of the data.
        QByteArray text = QByteArray::fromPercentEncoding(payload.toLatin1());
        text.removeIf([](char character) {
            return character == ' ' || character == '\t' || character == '\n' || character == '\r'
                   || character == '\f';
        });
        const QByteArray::FromBase64Result decoded =
            QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty()) {
            return std::nullopt;
        }
        return decoded.decoded;
    }
    // Escapes become the bytes they stand for, so an embedded UTF-8 document survives whole.
    QByteArray bytes = QByteArray::fromPercentEncoding(payload.toUtf8());
    if (bytes.isEmpty()) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<QString> AnimatedSvgPictureState::extractMimeType(const QString &meta)
{
    const qsizetype semicolon = meta.indexOf(u';');
    const QString type = mkTrim(semicolon > 0 ? meta.left(semicolon) : meta);
    if (type.isEmpty() || !type.contains(u'/')) {
        return std::nullopt;
    }
    return type;
}

bool AnimatedSvgPictureState::isSvgImageHref(const QString &href)
{
    const QString lower = href.toLower();
    if (lower.endsWith(QLatin1String(".svg"))) {
        return true;
    }
    if (!href.startsWith(QLatin1String("data:"))) {
        return false;
    }
    const qsizetype comma = href.indexOf(u',');
    return comma > 5 && lower.mid(5, comma - 5).startsWith(QLatin1String("image/svg+xml"));
}

std::optional<QImage> AnimatedSvgPictureState::decodeSvgImageAsRaster(const QByteArray &bytes) const
{
    std::shared_ptr<SvgDocument> document;
    try {
        document = std::make_shared<SvgDocument>(SvgParser::parse(QString::fromUtf8(bytes)));
    } catch (...) {
        return std::nullopt;
    }
    if (!document->root() || document->root()->tag() != u"svg") {
        return std::nullopt;
    }
    const QSize size = resolveNestedSvgRasterSize(*document->root());
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return std::nullopt;
    }
    image.fill(Qt::transparent);
    {
        QPainter target(&image);
        MkQPainterSvgCanvas canvas(target);
        AnimatedSvgPainter painter(document, m_resolvedImages, {}, {}, std::nullopt, false, false);
        painter.paint(canvas, QSizeF(size));
    }
    return image;
}

QSize AnimatedSvgPictureState::resolveNestedSvgRasterSize(const SvgNode &root)
{
    const std::optional<QRectF> viewBox = [&]() -> std::optional<QRectF> {
        const QVariant value = root.getAttributeValue(QStringLiteral("viewBox"));
        return value.isValid() ? parseViewBoxRect(valueText(value)) : std::nullopt;
    }();
    const auto side = [&](const QString &name, double viewBoxSide, double fallback) {
        // As written: the parsed value has lost a percent sign.
        const std::optional<QString> raw = root.getRawAttributeValue(name);
        double length = fallback;
        if (const std::optional<int> pixels = raw ? parsePositivePixelLength(*raw) : std::nullopt) {
            length = *pixels;
        } else if (viewBox && viewBoxSide > 0) {
            length = viewBoxSide;
        }
        return int(std::clamp(std::round(length), 1.0, double(kMaxRasterSide)));
    };
    return QSize(side(QStringLiteral("width"), viewBox ? viewBox->width() : 0, 300),
                 side(QStringLiteral("height"), viewBox ? viewBox->height() : 0, 150));
}
