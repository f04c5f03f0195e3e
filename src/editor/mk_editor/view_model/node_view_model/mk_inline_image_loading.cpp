#include "editor/mk_editor/view_model/node_view_model/mk_inline_image_loading.h"

#include "platform/app/mk_app_assets.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>

QString toCode(MkInlineImageSourceType type)
{
    switch (type) {
    case MkInlineImageSourceType::network:
        return QStringLiteral("network");
    case MkInlineImageSourceType::fileUri:
        return QStringLiteral("fileUri");
    case MkInlineImageSourceType::filePath:
        return QStringLiteral("filePath");
    case MkInlineImageSourceType::asset:
        return QStringLiteral("asset");
    case MkInlineImageSourceType::embedded:
        return QStringLiteral("embedded");
    }
    return QStringLiteral("filePath");
}

MkInlineImageLoadSettings &MkInlineImageLoadSettings::current()
{
    static MkInlineImageLoadSettings settings{MkAppAssets::bundle(), {}};
    return settings;
}

std::optional<QSizeF> mkFirstImageSize(QIODevice &device)
{
    QImageReader reader(&device);
    QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        const QImage image = reader.read();
        if (image.isNull()) {
            return std::nullopt;
        }
        size = image.size();
    }
    if (size.isEmpty()) {
        return std::nullopt;
    }
    return QSizeF(size);
}

namespace {

std::optional<QSizeF> sizeOfBytes(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return mkFirstImageSize(buffer);
}

} // namespace

QCoro::Task<std::optional<QSizeF>> mkReadInlineImageSize(MkInlineImageProvider provider)
{
    try {
        switch (provider.type) {
        case MkInlineImageSourceType::network: {
            const MkHttpGetLimits limits = MkInlineImageLoadSettings::current().httpLimits;
            const std::optional<QByteArray> body =
                co_await mkBoundedHttpGet(QUrl(provider.location), limits);
            co_return body ? sizeOfBytes(*body) : std::nullopt;
        }
        case MkInlineImageSourceType::fileUri:
        case MkInlineImageSourceType::filePath: {
            QFile file(provider.location);
            if (!file.open(QIODevice::ReadOnly)) {
                co_return std::nullopt;
            }
            co_return mkFirstImageSize(file);
        }
        case MkInlineImageSourceType::asset: {
            const auto assets = MkInlineImageLoadSettings::current().assets;
            if (!assets) {
                co_return std::nullopt;
            }
            // The bundle refuses names that leave its folder.
            const QByteArray bytes = co_await assets->loadBytes(provider.location);
            co_return sizeOfBytes(bytes);
        }
        case MkInlineImageSourceType::embedded:
            co_return sizeOfBytes(provider.bytes);
        }
    } catch (...) {
        // A missing file, an asset outside the bundle: the image is broken.
    }
    co_return std::nullopt;
}

namespace {

std::optional<QImage> mkDecodeInlineImage(QIODevice &device)
{
    QImageReader reader(&device);
    // EXIF orientation, as the size reader and the viewer see the picture.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QImage> mkDecodeInlineImageBytes(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    return mkDecodeInlineImage(buffer);
}

} // namespace

QCoro::Task<std::optional<QImage>> mkReadInlineImage(MkInlineImageProvider provider)
{
    try {
        switch (provider.type) {
        case MkInlineImageSourceType::network: {
            const MkHttpGetLimits limits = MkInlineImageLoadSettings::current().httpLimits;
            const std::optional<QByteArray> body =
                co_await mkBoundedHttpGet(QUrl(provider.location), limits);
            co_return body ? mkDecodeInlineImageBytes(*body) : std::nullopt;
        }
        case MkInlineImageSourceType::fileUri:
        case MkInlineImageSourceType::filePath: {
            QFile file(provider.location);
            if (!file.open(QIODevice::ReadOnly))
                co_return std::nullopt;
            co_return mkDecodeInlineImage(file);
        }
        case MkInlineImageSourceType::asset: {
            const auto assets = MkInlineImageLoadSettings::current().assets;
            if (!assets)
                co_return std::nullopt;
            const QByteArray bytes = co_await assets->loadBytes(provider.location);
            co_return mkDecodeInlineImageBytes(bytes);
        }
        case MkInlineImageSourceType::embedded:
            co_return mkDecodeInlineImageBytes(provider.bytes);
        }
    } catch (...) {
        // Unreadable: the view shows its error picture.
    }
    co_return std::nullopt;
}
