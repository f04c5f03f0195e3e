// Where the bytes of a medium come from: a picked image or audio file, an image downloaded from a
// URL, a photo from the camera, and a finished recording.
#include "editor/note_editor/pane/mk_document_pane_controller.h"

#include "editor/mk_editor/document/assets/mk_media_kind.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/note_editor/helpers/mk_generated_media_file_name.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"
#include "platform/file_dialogs/mk_file_dialogs.h"
#include "platform/image_picker/mk_image_picker.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {

// Doubles as the mark for "type unknown": mimeForPhoto compares against it to decide on its own
// fallback.
const QString kOctetStream = QStringLiteral("application/octet-stream");

// The extensions the pickers offer, which are also the ones with a type of their own.
const QStringList &pickableImageExtensions()
{
    static const QStringList extensions{QStringLiteral("png"),  QStringLiteral("jpg"),
                                        QStringLiteral("jpeg"), QStringLiteral("gif"),
                                        QStringLiteral("webp"), QStringLiteral("bmp")};
    return extensions;
}

const QStringList &pickableAudioExtensions()
{
    static const QStringList extensions{
        QStringLiteral("mp3"), QStringLiteral("m4a"),  QStringLiteral("aac"),
        QStringLiteral("wav"), QStringLiteral("ogg"),  QStringLiteral("oga"),
        QStringLiteral("opus"), QStringLiteral("flac"), QStringLiteral("wma")};
    return extensions;
}

// The text after the last "."; a name without one counts as its own extension.
QString pickedFileExtension(const QString &name)
{
    // Without a dot lastIndexOf gives -1, so mid(0) returns the whole name: "a.b.PNG" gives "PNG"
    // and "README" gives "README". The case is kept here, as the MIME lookups lower it themselves.
    return name.mid(name.lastIndexOf(QLatin1Char('.')) + 1);
}

// None when the file cannot be read.
std::optional<QByteArray> readMediaSourceFile(const QString &path)
{
    QFile file(path);
    // An empty file is not a failure here: it comes back as an empty array, and each caller tests
    // for that separately.
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before an error, so without this check a file cut short by
    // a failed read would be inserted as if it were complete.
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace

// Only the extensions the audio picker offers, plus "mp4", get a type of their own. Every other
// one becomes the octet-stream type, even if the general table knows it. The comparison ignores
// case, so "MP3" and "mp3" give the same result.
QString MkDocumentPaneController::audioMimeForExtension(const QString &extension)
{
    const QString lower = extension.toLower();
    // A picked ".mp4" is audio here, where the general table calls it video.
    if (lower == QLatin1String("mp4")) {
        return QStringLiteral("audio/mp4");
    }
    return pickableAudioExtensions().contains(lower) ? mimeTypeForFileExtension(lower) : kOctetStream;
}

QString MkDocumentPaneController::imageMimeForExtension(const QString &extension)
{
    const QString lower = extension.toLower();
    return pickableImageExtensions().contains(lower) ? mimeTypeForFileExtension(lower) : kOctetStream;
}

// Picks the extension for a generated file name. Whatever is not in the table ends as "jpg": that
// covers "image/jpeg" itself, but also the octet-stream type and image types the table does not
// list.
QString MkDocumentPaneController::imageExtensionForMimeType(const QString &mimeType)
{
    static const QHash<QString, QString> extensions = {
        {QStringLiteral("image/png"), QStringLiteral("png")},
        {QStringLiteral("image/gif"), QStringLiteral("gif")},
        {QStringLiteral("image/webp"), QStringLiteral("webp")},
        {QStringLiteral("image/bmp"), QStringLiteral("bmp")},
    };
    return extensions.value(mimeType.toLower(), QStringLiteral("jpg"));
}

// The server's word counts only when it names an image type. Otherwise the last part of the URL's
// path decides: a response typed "text/html" for ".../cat.PNG" is looked up as "png", while
// ".../cat" stays an octet stream.
QString MkDocumentPaneController::imageMimeForResponse(const std::optional<QString> &mimeType,
                                                       const QUrl &url)
{
    if (mimeType) {
        const QString lower = mimeType->toLower();
        if (lower.startsWith(QLatin1String("image/"))) {
            return lower;
        }
    }
    const QString name = url.fileName(QUrl::FullyDecoded);
    // The dot is tested here and pickedFileExtension is not used, because that helper takes a name
    // without a dot as its own extension: a URL ending in "/png" would then pass for a PNG.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? kOctetStream : imageMimeForExtension(name.mid(dot + 1));
}

QString MkDocumentPaneController::fileNameForUri(const QUrl &url, const QString &mimeType)
{
    const QString name = mkTrim(url.fileName(QUrl::FullyDecoded));
    if (!name.isEmpty()) {
        return name;
    }
    return generatedMediaFileName(imageExtensionForMimeType(mimeType), GeneratedMediaType::image);
}

// Three steps: the type the picker reported, then the one the path's extension stands for, then
// JPEG when the extension is unknown. The result is therefore not empty, and insertPhotoFromCamera
// can derive a file name from it.
QString MkDocumentPaneController::mimeForPhoto(const MkPickedImage &file)
{
    if (!file.mimeType.isEmpty()) {
        return file.mimeType;
    }
    const QString mimeType = imageMimeForExtension(pickedFileExtension(QFileInfo(file.path).fileName()));
    return mimeType == kOctetStream ? QStringLiteral("image/jpeg") : mimeType;
}

// The common path of the image and audio pickers: `image` selects the filter's label and the MIME
// lookup, while the caller supplies the extensions. It ends as cancelled when the user chooses
// nothing or there are no dialogs to show, and as failed when the pane cannot take media or the
// file gives no bytes.
QCoro::Task<NoteMediaInsertResult>
MkDocumentPaneController::insertPickedFile(QString title, QStringList extensions, bool image,
                                           std::optional<DocumentPosition> anchor)
{
    if (m_disposed || !m_docType || !m_docType->media()) {
        co_return NoteMediaInsertResult::failed;
    }
    MkFileDialogs *dialogs = m_editorServices.fileDialogs;
    if (!dialogs) {
        co_return NoteMediaInsertResult::cancelled;
    }
    // The pane can be destroyed while this coroutine is suspended. After each wait `self` is
    // tested first, since reading m_disposed through a dead pane would already be an invalid
    // access.
    QPointer<MkDocumentPaneController> self(this);
    co_await pluginRegistration().ensureRegistered(MkNativePlugin::fileDialogs);
    if (!self || m_disposed) {
        co_return NoteMediaInsertResult::failed;
    }
    MkOpenFileRequest request;
    request.title = title;
    request.filters = {MkFileDialogFilter{image ? QStringLiteral("Images") : QStringLiteral("Audio"),
                                          extensions}};
    const std::optional<QString> chosen = co_await dialogs->openFile(request);
    if (!self || m_disposed) {
        co_return NoteMediaInsertResult::failed;
    }
    if (!chosen || chosen->isEmpty()) {
        co_return NoteMediaInsertResult::cancelled;
    }
    const std::optional<QByteArray> bytes = readMediaSourceFile(*chosen);
    if (!bytes || bytes->isEmpty()) {
        co_return NoteMediaInsertResult::failed;
    }
    const QString name = QFileInfo(*chosen).fileName();
    // The dialog's filter is no guarantee of the extension, so the type is worked out from the
    // name actually chosen. One outside the list is still inserted, as an octet stream.
    const QString extension = pickedFileExtension(name);
    const QString mimeType =
        image ? imageMimeForExtension(extension) : audioMimeForExtension(extension);
    co_return co_await insertMediaBytes(*bytes, name, mimeType, anchor);
}

QCoro::Task<NoteImageInsertResult>
MkDocumentPaneController::insertImageFromDisk(std::optional<DocumentPosition> anchor)
{
    const QStringList extensions = pickableImageExtensions();
    const QString title = QStringLiteral("Insert Image");
    const NoteMediaInsertResult result = co_await insertPickedFile(title, extensions, true, anchor);
    co_return toImageInsertResult(result);
}

QCoro::Task<NoteMediaInsertResult>
MkDocumentPaneController::insertAudioFromDisk(std::optional<DocumentPosition> anchor)
{
    const QStringList extensions = pickableAudioExtensions();
    const QString title = QStringLiteral("Insert Audio");
    co_return co_await insertPickedFile(title, extensions, false, anchor);
}

// Downloads the image within the pane's limits and stores it as a medium. A rejected URL, a
// missing response, an empty body and a pane that closed meanwhile all come back as failed; this
// function itself never reports a cancellation.
QCoro::Task<NoteImageInsertResult>
MkDocumentPaneController::insertImageFromUrl(QString url, std::optional<DocumentPosition> anchor)
{
    if (m_disposed || !m_docType || !m_docType->media()) {
        co_return NoteImageInsertResult::failed;
    }
    // Strict parsing makes a malformed address invalid where the tolerant mode would repair it.
    // The trim comes first, so that blanks around a pasted address do not count as an error.
    const QUrl parsed(mkTrim(url), QUrl::StrictMode);
    // Only the web's schemes: a note must not read local files or other services through this.
    if (!mkIsHttpUrl(parsed) || parsed.host().isEmpty()) {
        co_return NoteImageInsertResult::failed;
    }
    QPointer<MkDocumentPaneController> self(this);
    const MkHttpGetLimits limits = m_mediaDownloadLimits;
    const std::optional<MkHttpGetResponse> response =
        co_await mkBoundedHttpGetResponse(parsed, limits);
    if (!self || m_disposed || !response || response->body.isEmpty()) {
        co_return NoteImageInsertResult::failed;
    }
    // The type has to be known before the name, because fileNameForUri falls back on it when the
    // URL has no file name.
    const QString mimeType = imageMimeForResponse(response->mimeType, parsed);
    const QString name = fileNameForUri(parsed, mimeType);
    const NoteMediaInsertResult result =
        co_await insertMediaBytes(response->body, name, mimeType, anchor);
    co_return toImageInsertResult(result);
}

QCoro::Task<NoteImageInsertResult>
MkDocumentPaneController::insertPhotoFromCamera(std::optional<DocumentPosition> anchor)
{
    if (m_disposed || !m_docType || !m_docType->media()) {
        co_return NoteImageInsertResult::failed;
    }
    QPointer<MkDocumentPaneController> self(this);
    MkImagePicker &picker =
        m_editorServices.imagePicker ? *m_editorServices.imagePicker : MkImagePicker::system();
    std::optional<MkPickedImage> picked;
    // Registration and capture share one handler, so an exception from either becomes a failed
    // result. The read of the finished picture lies outside it on purpose of its exception: that
    // one reaches the caller.
    try {
        co_await pluginRegistration().ensureRegistered(MkNativePlugin::imageCapture);
        picked = co_await picker.pickImageFromCamera();
    } catch (...) {
        co_return NoteImageInsertResult::failed;
    }
    if (!self || m_disposed) {
        co_return NoteImageInsertResult::failed;
    }
    // No picture and no exception means that the user left the camera without taking one.
    if (!picked) {
        co_return NoteImageInsertResult::cancelled;
    }
    // Unlike the other sources, a picture that cannot be read is an error of its own.
    const std::optional<QByteArray> bytes = readMediaSourceFile(picked->path);
    if (!bytes) {
        throw MkFileSystemException(QStringLiteral("Could not read the photo"), picked->path);
    }
    if (bytes->isEmpty()) {
        co_return NoteImageInsertResult::failed;
    }
    // The photo gets a generated name, not that of the picker's file, and its extension follows
    // from the type: "image/png" gives "png", and the JPEG fallback gives "jpg".
    const QString mimeType = mimeForPhoto(*picked);
    const QString name =
        generatedMediaFileName(imageExtensionForMimeType(mimeType), GeneratedMediaType::image);
    const NoteMediaInsertResult result = co_await insertMediaBytes(*bytes, name, mimeType, anchor);
    co_return toImageInsertResult(result);
}

// Stores a finished recording under a generated "m4a" name with the type "audio/mp4". The path
// must name an existing regular file, so a directory or a missing file fails before anything is
// read.
QCoro::Task<NoteMediaInsertResult>
MkDocumentPaneController::insertRecordedAudio(QString path, std::optional<DocumentPosition> anchor)
{
    if (m_disposed || !m_docType || !m_docType->media() || !QFileInfo(path).isFile()) {
        co_return NoteMediaInsertResult::failed;
    }
    const std::optional<QByteArray> bytes = readMediaSourceFile(path);
    if (!bytes || bytes->isEmpty()) {
        co_return NoteMediaInsertResult::failed;
    }
    const QString name = generatedMediaFileName(QStringLiteral("m4a"), GeneratedMediaType::audio);
    const QString mimeType = QStringLiteral("audio/mp4");
    // The recording is a temporary file: it goes whatever the insertion gave.
    struct RemoveRecording
    {
        QString path;
        ~RemoveRecording() { QFile::remove(path); }
    };
    // Created once the bytes are in memory, so the insertion no longer needs the file. It lives in
    // the coroutine's frame, which means that the removal waits until insertMediaBytes has
    // finished or thrown.
    const RemoveRecording removal{path};
    co_return co_await insertMediaBytes(*bytes, name, mimeType, std::move(anchor));
}
