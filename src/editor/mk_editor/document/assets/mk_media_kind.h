#pragma once

#include <QString>

#include <optional>

class MkAssetStore;

enum class MkMediaKind
{
    audio,
    video,
};

// The kind of medium a source names: "mk:audio:" and "mk:video:" asset ids, else a MIME type
// when one is given, else the file extension. "mk:image:" ids are never media.
std::optional<MkMediaKind> mediaKindForSource(const QString &source,
                                              const std::optional<QString> &mimeType = {});
std::optional<MkMediaKind> mediaKindForMimeType(const QString &mimeType);
// The MIME type of a lower-case file extension (without its dot) of the images and media that
// notes embed; "application/octet-stream" for any other.
QString mimeTypeForFileExtension(const QString &extension);
// The kind of the embedded asset a source names, from the asset's MIME type; none for sources
// that are not embedded assets and for assets whose data URI cannot be read.
std::optional<MkMediaKind> embeddedMediaKindForSource(const QString &source,
                                                      const MkAssetStore &assetStore);
