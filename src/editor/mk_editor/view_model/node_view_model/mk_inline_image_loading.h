#pragma once

#include "editor/mk_editor/view_model/node_view_model/mk_bounded_http_get.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_image_frame.h"

#include <QIODevice>
#include <QImage>
#include <QSizeF>

#include <memory>

class MkAppAssets;

// An image source for the decoder: a URL, a file, an application asset or bytes in memory.
struct MkInlineImageProvider
{
    MkInlineImageSourceType type = MkInlineImageSourceType::filePath;
    // The URL, the file path or the asset name; empty for embedded bytes.
    QString location;
    QByteArray bytes;

    bool operator==(const MkInlineImageProvider &other) const = default;
};

// Where images are read from in this process: the application's assets and the limits of a
// network read. Tests replace them and put them back.
struct MkInlineImageLoadSettings
{
    std::shared_ptr<const MkAppAssets> assets;
    MkHttpGetLimits httpLimits;

    static MkInlineImageLoadSettings &current();
};

// The pixel size of the first image: from the header when the format tells it, else by decoding
// the image. None when the data is no image.
std::optional<QSizeF> mkFirstImageSize(QIODevice &device);
// The same for a provider; never throws.
QCoro::Task<std::optional<QSizeF>> mkReadInlineImageSize(MkInlineImageProvider provider);
// The provider's first image decoded; none when it cannot be read or is no image. Never throws.
QCoro::Task<std::optional<QImage>> mkReadInlineImage(MkInlineImageProvider provider);
