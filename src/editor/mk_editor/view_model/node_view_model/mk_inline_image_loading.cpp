/*
 * Turns an image provider into either its pixel size or its decoded picture. Both public
 * coroutines run one template, which picks the byte source from the provider's type and hands the
 * opened device to the reader function passed in. The asset bundle and the network limits come
 * from one process-wide settings object, read when a load needs them. Failures and exceptions
 * inside the template end as an empty optional.
 */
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
    // Built on first use and handed out by reference, so an assignment through it changes what
    // later loads read.
    static MkInlineImageLoadSettings settings{MkAppAssets::bundle(), {}};
    return settings;
}

std::optional<QSizeF> mkFirstImageSize(QIODevice &device)
{
    QImageReader reader(&device);
    QSize size = reader.size();
    // A header size with a zero side counts as unknown too: 0x40 leads to a full decode.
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

// Reads the provider's data with `read`: straight from a file, from memory otherwise. Never
// throws: a missing file, a failed download or an asset outside the bundle answer none.
template <typename T>
QCoro::Task<std::optional<T>> mkReadInlineImageWith(MkInlineImageProvider provider,
                                                    std::optional<T> (*read)(QIODevice &))
{
    // The bytes come by value because QBuffer works on the array it is given, which must outlive
    // the reader.
    const auto fromBytes = [read](QByteArray bytes) -> std::optional<T> {
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::ReadOnly))
            return std::nullopt;
        return read(buffer);
    };
    try {
        switch (provider.type) {
        case MkInlineImageSourceType::network: {
            // Copied before the suspension, so settings replaced during the download do not affect
            // this request.
            const MkHttpGetLimits limits = MkInlineImageLoadSettings::current().httpLimits;
            const std::optional<QByteArray> body =
                co_await mkBoundedHttpGet(QUrl(provider.location), limits);
            co_return body ? fromBytes(*body) : std::nullopt;
        }
        case MkInlineImageSourceType::fileUri:
        case MkInlineImageSourceType::filePath: {
            // Nothing suspends on this path, so with QCoro's eager tasks the file has been read
            // when the call returns.
            QFile file(provider.location);
            if (!file.open(QIODevice::ReadOnly))
                co_return std::nullopt;
            co_return read(file);
        }
        case MkInlineImageSourceType::asset: {
            // The local shared pointer keeps the bundle alive across the await, even if the
            // settings are given another one meanwhile.
            const auto assets = MkInlineImageLoadSettings::current().assets;
            if (!assets)
                co_return std::nullopt;
            // The bundle refuses names that leave its folder.
            const QByteArray bytes = co_await assets->loadBytes(provider.location);
            co_return fromBytes(bytes);
        }
        case MkInlineImageSourceType::embedded:
            co_return fromBytes(provider.bytes);
        }
    } catch (...) {
        // Unreadable: the image is broken.
    }
    co_return std::nullopt;
}

} // namespace

QCoro::Task<std::optional<QSizeF>> mkReadInlineImageSize(MkInlineImageProvider provider)
{
    return mkReadInlineImageWith<QSizeF>(std::move(provider), &mkFirstImageSize);
}

QCoro::Task<std::optional<QImage>> mkReadInlineImage(MkInlineImageProvider provider)
{
    return mkReadInlineImageWith<QImage>(std::move(provider), &mkDecodeInlineImage);
}
