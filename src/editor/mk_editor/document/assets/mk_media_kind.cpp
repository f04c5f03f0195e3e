/*
 * Tells audio and video sources from all others and maps file extensions to MIME types.
 * mediaKindForSource judges by the text of the source and an optional MIME type, whereas
 * embeddedMediaKindForSource goes by the MIME type of the stored asset alone. No kind means "not
 * audio or video", which covers images as well as unknown sources.
 */
#include "editor/mk_editor/document/assets/mk_media_kind.h"

#include "editor/mk_editor/document/assets/mk_asset_store.h"

#include <QHash>

namespace {

// The lower-case extension without its dot. "a/clip.MP4?x=1.2#t=3" is cut at "#" and then at "?",
// which leaves "a/clip.MP4" and gives "mp4"; without the cuts, the dot in the query would be taken
// for the last one.
std::optional<QString> extensionForSource(const QString &source)
{
    QString path = source;
    if (const qsizetype hash = path.indexOf(QLatin1Char('#')); hash >= 0) {
        path.truncate(hash);
    }
    if (const qsizetype query = path.indexOf(QLatin1Char('?')); query >= 0) {
        path.truncate(query);
    }
    // Only the last path segment counts, so the dot in "v1.2/clip" gives no extension. With no
    // separator both searches give -1, and the name starts at 0.
    const qsizetype separator =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString name = path.mid(separator + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "clip." has no extension, but ".mp3" gives "mp3".
    if (dot < 0 || dot == name.size() - 1) {
        return std::nullopt;
    }
    return name.mid(dot + 1).toLower();
}

} // namespace

std::optional<MkMediaKind> mediaKindForMimeType(const QString &mimeType)
{
    const QString type = mimeType.toLower();
    if (type.startsWith(QLatin1String("audio/"))) {
        return MkMediaKind::audio;
    }
    if (type.startsWith(QLatin1String("video/"))) {
        return MkMediaKind::video;
    }
    return std::nullopt;
}

std::optional<MkMediaKind> mediaKindForSource(const QString &source,
                                              const std::optional<QString> &mimeType)
{
    // The kind written into the id, as MkAssetStore::assetIdFor does it, goes before the MIME type
    // and the extension.
    if (source.startsWith(QLatin1String("mk:audio:"))) {
        return MkMediaKind::audio;
    }
    if (source.startsWith(QLatin1String("mk:video:"))) {
        return MkMediaKind::video;
    }
    // Returning here keeps a MIME type or an extension from turning an image id into media.
    if (source.startsWith(QLatin1String("mk:image:"))) {
        return std::nullopt;
    }
    if (mimeType) {
        // A type that is neither audio nor video does not settle the matter: "a.mp3" with
        // "application/octet-stream" goes on to the extension and is audio.
        if (const auto kind = mediaKindForMimeType(*mimeType)) {
            return kind;
        }
    }
    static const QStringList audio{"mp3", "m4a", "aac", "wav", "ogg", "oga", "opus", "flac", "wma"};
    // mimeTypeForFileExtension has an entry for each extension in these two lists; a new one
    // belongs in both places.
    static const QStringList video{"mp4", "m4v", "mov", "webm", "mkv", "avi"};
    const auto extension = extensionForSource(source);
    if (!extension) {
        return std::nullopt;
    }
    if (audio.contains(*extension)) {
        return MkMediaKind::audio;
    }
    if (video.contains(*extension)) {
        return MkMediaKind::video;
    }
    return std::nullopt;
}

std::optional<MkMediaKind> embeddedMediaKindForSource(const QString &source,
                                                      const MkAssetStore &assetStore)
{
    const auto asset = assetStore.resolveSource(source);
    if (!asset) {
        return std::nullopt;
    }
    try {
        // Reading the MIME type parses the URI's header but does not decode the payload, so an
        // audio asset with invalid Base64 still counts as audio here.
        return mediaKindForMimeType(asset->mimeType());
    } catch (const std::exception &) {
        // A broken data URI is shown as a broken image, not as media.
        return std::nullopt;
    }
}

QString mimeTypeForFileExtension(const QString &extension)
{
    // The keys are in lower case and have no dot, and the lookup is exact: "PNG" and ".png" both
    // get the fall-back type.
    static const QHash<QString, QString> types = {
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("bmp"), QStringLiteral("image/bmp")},
        {QStringLiteral("svg"), QStringLiteral("image/svg+xml")},
        {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("m4a"), QStringLiteral("audio/mp4")},
        {QStringLiteral("aac"), QStringLiteral("audio/aac")},
        {QStringLiteral("wav"), QStringLiteral("audio/wav")},
        {QStringLiteral("ogg"), QStringLiteral("audio/ogg")},
        {QStringLiteral("oga"), QStringLiteral("audio/ogg")},
        {QStringLiteral("opus"), QStringLiteral("audio/opus")},
        {QStringLiteral("flac"), QStringLiteral("audio/flac")},
        {QStringLiteral("wma"), QStringLiteral("audio/x-ms-wma")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("m4v"), QStringLiteral("video/mp4")},
        {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral("webm"), QStringLiteral("video/webm")},
        {QStringLiteral("mkv"), QStringLiteral("video/x-matroska")},
        {QStringLiteral("avi"), QStringLiteral("video/x-msvideo")},
    };
    return types.value(extension, QStringLiteral("application/octet-stream"));
}
