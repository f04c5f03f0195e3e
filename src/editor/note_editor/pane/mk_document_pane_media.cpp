// Media storage and insertion of MkDocumentPaneController: where the bytes of an image, audio or
// video go, how media files are named, and the reference inserted at the caret.
#include "editor/note_editor/pane/mk_document_pane_controller.h"

#include "coordination/mk_cross_process_lease_service.h"
#include "editor/doc_type/mk_md_media.h"
#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_embedded_media_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_inline_markdown_command.h"
#include "editor/mk_editor/view_model/commands/mk_inline_media_commands.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_image_node_view_model.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"
#include "foundation/mk_text.h"
#include "logging/mk_app_log_catch.h"
#include "platform/file_dialogs/mk_file_dialogs.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace {

// Bounds the retry loop in writeUniqueMediaFile. Once this many names were refused or held by
// others it throws, and insertMediaFile reports that as a failed insertion.
constexpr int kMaximumMediaNameAttempts = 100;

// The name's last extension with its dot, unless that dot starts the name.
qsizetype mediaExtensionStart(const QString &name)
{
    // For "a.tar.gz" this gives 5, so only ".gz" counts as the extension. A name such as ".png"
    // gives -1, because the dot at index 0 would leave an empty stem.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? dot : -1;
}

// A plain coroutine rather than a capturing lambda one, whose captures would live in the lambda
// object instead of the coroutine frame.
QCoro::Task<bool> mkMediaNameStillFree(QString path)
{
    co_return !QFileInfo::exists(path);
}

const QString kMediaLogArea = QStringLiteral("app");

} // namespace

// The folder is read according to the mode: absolutePath needs an absolute path, while
// relativePath joins it to the opened directory. A blank folder becomes "_data", which is a
// relative name and so yields no destination in absolutePath mode.
void MkDocumentPaneController::setMediaStorage(MkMediaStorageMode mode, const QString &folder)
{
    const QString trimmed = mkTrim(folder);
    const QString folderName = trimmed.isEmpty() ? QStringLiteral("_data") : trimmed;
    m_mediaStorageMode = mode;
    m_mediaFolderName = folderName;
}

// The writer gets the first chance at a medium, both when one is inserted in relativePath mode and
// when an embedded one is moved out. If it answers that it did not handle the medium, the pane
// goes on with its own file handling.
void MkDocumentPaneController::setRelativeMediaWriter(RelativeMediaWriter writer)
{
    m_relativeMediaWriter = std::move(writer);
}

// Swaps each forbidden character for one space, so "a/b:c.png" becomes "a b c.png" and can no
// longer name a subfolder. The result is never empty, since a blank name becomes "media". Reserved
// names such as ".." pass through here and are dealt with in mediaFileNameFor.
QString MkDocumentPaneController::sanitizeMediaFileName(const QString &name)
{
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|\r\n");
    QString sanitized = mkTrim(name);
    if (sanitized.isEmpty()) {
        return QStringLiteral("media");
    }
    for (QChar &unit : sanitized) {
        if (forbidden.contains(unit)) {
            unit = QLatin1Char(' ');
        }
    }
    return sanitized;
}

// The text ends up between the square brackets of a Markdown reference, where a bracket or line
// break could end the label early. Trimming comes last so that replaced characters at the edges
// vanish too: "[cat]" becomes "cat". The result may be empty.
QString MkDocumentPaneController::sanitizeAltText(const QString &text)
{
    QString sanitized = text;
    for (QChar &unit : sanitized) {
        if (unit == u'[' || unit == u']' || unit == u'\r' || unit == u'\n') {
            unit = QLatin1Char(' ');
        }
    }
    return mkTrim(sanitized);
}

// The MIME type matters only if the name has no extension: "clip" with "video/quicktime" becomes
// "clip.mov", while "photo.jpeg" stays as it is whatever the type says. An unknown type leaves the
// name bare.
QString MkDocumentPaneController::suggestedMediaFileName(const QString &fileName,
                                                         const QString &mimeType)
{
    static const QHash<QString, QString> extensions = {
        {QStringLiteral("image/png"), QStringLiteral("png")},
        {QStringLiteral("image/jpeg"), QStringLiteral("jpg")},
        {QStringLiteral("image/gif"), QStringLiteral("gif")},
        {QStringLiteral("image/webp"), QStringLiteral("webp")},
        {QStringLiteral("image/bmp"), QStringLiteral("bmp")},
        {QStringLiteral("image/svg+xml"), QStringLiteral("svg")},
        {QStringLiteral("audio/mpeg"), QStringLiteral("mp3")},
        {QStringLiteral("audio/mp4"), QStringLiteral("m4a")},
        {QStringLiteral("audio/x-m4a"), QStringLiteral("m4a")},
        {QStringLiteral("audio/aac"), QStringLiteral("aac")},
        {QStringLiteral("audio/wav"), QStringLiteral("wav")},
        {QStringLiteral("audio/x-wav"), QStringLiteral("wav")},
        {QStringLiteral("audio/ogg"), QStringLiteral("ogg")},
        {QStringLiteral("audio/opus"), QStringLiteral("opus")},
        {QStringLiteral("audio/flac"), QStringLiteral("flac")},
        {QStringLiteral("video/mp4"), QStringLiteral("mp4")},
        {QStringLiteral("video/webm"), QStringLiteral("webm")},
        {QStringLiteral("video/quicktime"), QStringLiteral("mov")},
    };
    const QString name = sanitizeMediaFileName(fileName);
    if (mediaExtensionStart(name) >= 0) {
        return name;
    }
    // The table's keys are lower case, so the type is lowered before the lookup. A type carrying
    // parameters after a semicolon does not match.
    const QString extension = extensions.value(mimeType.toLower());
    return extension.isEmpty() ? name : name + QLatin1Char('.') + extension;
}

// Numbers the stem from 2 until a name is free: "photo.png", "photo_2.png", "photo_3.png". The
// loop has no upper limit, so the predicate must eventually report a free name. Nothing is
// reserved, and the answer may be outdated by the time the caller writes; writeUniqueMediaFile
// therefore checks again.
QString MkDocumentPaneController::uniqueFileInDirectory(
    const QString &folder, const QString &fileName,
    const std::function<bool(const QString &)> &exists)
{
    const MkPathRules &rules = MkPathRules::host();
    const auto taken = [&exists](const QString &path) {
        // An empty std::function would throw when called, so a missing predicate falls back to the
        // file system.
        return exists ? exists(path) : QFileInfo::exists(path);
    };
    const qsizetype dot = mediaExtensionStart(fileName);
    const QString stem = dot >= 0 ? fileName.left(dot) : fileName;
    const QString extension = dot >= 0 ? fileName.mid(dot) : QString();
    QString candidate = rules.safeJoinName(folder, fileName);
    for (int number = 2; taken(candidate); ++number) {
        candidate = rules.safeJoinName(folder, stem + QLatin1Char('_') + QString::number(number)
                                                   + extension);
    }
    return candidate;
}

// Tries the sanitized name, then "media" with the old extension, then plain "media", and takes the
// first that the path rules accept.
QString MkDocumentPaneController::mediaFileNameFor(const QString &name, const MkPathRules &rules)
{
    const QString sanitized = sanitizeMediaFileName(name);
    if (rules.isSafeName(sanitized)) {
        return sanitized;
    }
    // "..", "." or a device name would name a folder or a device instead of a file.
    const qsizetype dot = mediaExtensionStart(sanitized);
    // A bare trailing dot (of "..") is no extension.
    const QString extension =
        dot >= 0 && dot + 1 < sanitized.size() ? sanitized.mid(dot) : QString();
    // For ".." the last dot is at index 1 and nothing follows it, so the extension is empty and
    // the result is "media". A refused name ending in ".png" becomes "media.png".
    const QString replacement = QStringLiteral("media") + extension;
    // The extension itself may be what the rules refuse, so the replacement is checked as well
    // before it is used.
    return rules.isSafeName(replacement) ? replacement : QStringLiteral("media");
}

// In relativePath mode the file must lie directly in the media folder, because just its last
// component is kept: "_data" and "/notes/_data/a_2.png" give "_data/a_2.png". Other modes use the
// path as given.
QString MkDocumentPaneController::mediaFileMarkdownSource(MkMediaStorageMode mode,
                                                          const QString &folderName,
                                                          const QString &file,
                                                          const MkPathRules &rules)
{
    QString source = mode == MkMediaStorageMode::relativePath
                         ? folderName + QLatin1Char('/') + rules.fileName(file)
                         : file;
    // Markdown treats a backslash as an escape character, so separators are written as forward
    // slashes: "C:\pics\a.png" becomes "C:/pics/a.png".
    source.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return source;
}

// Prefers a path relative to the note, so that note and media can be moved together:
// "/notes/img/a.png" seen from "/notes" gives "img/a.png". When the rules find no relative path,
// the absolute one is used.
QString MkDocumentPaneController::movedMediaSource(const QString &noteDirectory,
                                                   const QString &file, const MkPathRules &rules)
{
    QString source = rules.relativePath(file, noteDirectory).value_or(rules.absolute(file));
    source.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return source;
}

// An empty result means there is no place for a file: the absolute folder is not absolute, a
// relative folder has no opened directory to start from, or media are embedded. The folder need
// not exist yet; insertMediaFile creates it.
std::optional<QString> MkDocumentPaneController::mediaDestinationDirectory() const
{
    const MkPathRules &rules = MkPathRules::host();
    switch (m_mediaStorageMode) {
    case MkMediaStorageMode::absolutePath:
        if (!rules.isAbsolute(m_mediaFolderName)) {
            return std::nullopt;
        }
        return rules.normalize(m_mediaFolderName);
    case MkMediaStorageMode::relativePath: {
        const std::optional<QString> directory = openedDirectory();
        if (!directory) {
            return std::nullopt;
        }
        return rules.normalize(rules.join(*directory, m_mediaFolderName));
    }
    case MkMediaStorageMode::embedded:
        return std::nullopt;
    }
    return std::nullopt;
}

QString MkDocumentPaneController::markdownSourceForMediaFile(const QString &file) const
{
    return mediaFileMarkdownSource(m_mediaStorageMode, m_mediaFolderName, file,
                                   MkPathRules::host());
}

// Returns the path really written, whose name may carry a number the caller did not ask for.
// Callers must build their reference from this result and not from the requested name. Exceptions
// other than a lease timeout leave the loop at once.
QCoro::Task<QString> MkDocumentPaneController::writeUniqueMediaFile(QString folder,
                                                                    QString fileName,
                                                                    QByteArray bytes)
{
    // A name may look free here and be taken by another writer before the write; the check
    // under the target's lease refuses it then, and the next free name is tried.
    // The candidate lives outside the loop: g++ 12 frees a loop-scoped local of a coroutine
    // too early when it is returned from inside the loop.
    QString candidate;
    bool written = false;
    // A name whose lease another writer holds is being taken by that writer: later attempts pass
    // over it rather than wait for it again.
    QSet<QString> busy;
    // A busy name may not exist on disk yet, so without the set the search would offer the same
    // name again on every attempt. The set is captured by reference, so names added after a
    // timeout count in the next round.
    const std::function<bool(const QString &)> taken = [this, &busy](const QString &path) {
        return busy.contains(path)
            || (m_mediaFileExists ? m_mediaFileExists(path) : QFileInfo::exists(path));
    };
    for (int attempt = 0; attempt < kMaximumMediaNameAttempts && !written; ++attempt) {
        candidate = uniqueFileInDirectory(folder, fileName, taken);
        // The path is copied into the lambda because `candidate` changes on the next attempt, and
        // then passed by value so that the coroutine's own frame owns it.
        MkVerifyBeforeReplace stillFree = [path = candidate]() -> QCoro::Task<bool> {
            return mkMediaNameStillFree(path);
        };
        try {
            // A false result adds nothing to `busy`: the name was refused because a file now
            // exists there, and the next search normally finds that file by itself.
            written = co_await m_safeFiles.replaceBytes(candidate, bytes, std::move(stillFree));
        } catch (const MkCrossProcessLeaseTimeoutException &) {
            busy.insert(candidate);
        }
    }
    if (!written) {
        throw MkFileSystemException(QStringLiteral("Could not reserve a unique media file"),
                                    folder);
    }
    co_return candidate;
}

// Without an editor no command runs, but listeners are still notified, since callers have switched
// the interaction mode just before.
void MkDocumentPaneController::insertMediaReference(const QString &alt, const QString &source,
                                                    const std::optional<DocumentPosition> &anchor)
{
    if (editor()) {
        executeCommand(InsertInlineMarkdownCommand(MkMdMedia::inlineReference(alt, source), anchor));
    }
    notifyListeners();
}

bool MkDocumentPaneController::insertEmbeddedMedia(const QByteArray &bytes, const QString &name,
                                                   const std::optional<DocumentPosition> &anchor,
                                                   const QString &mimeType)
{
    if (m_disposed || !m_docType || !m_docType->media() || bytes.isEmpty()) {
        return false;
    }
    // The switch to edit mode comes before the editor check, so the check sees the state in which
    // the command will run.
    setInteractionMode(NoteInteractionMode::edit, false);
    if (!editor()) {
        return false;
    }
    executeCommand(InsertEmbeddedMediaCommand(bytes, mimeType, name, anchor));
    notifyListeners();
    return true;
}

// Chooses among three routes: embed the bytes in the document, hand them to the relative media
// writer, or store them as a file. The arguments are taken by value because the latter two routes
// can suspend, and references to a caller's data might not survive that.
QCoro::Task<NoteMediaInsertResult>
MkDocumentPaneController::insertMediaBytes(QByteArray bytes, QString fileName, QString mimeType,
                                           std::optional<DocumentPosition> anchor)
{
    if (m_disposed || !m_docType || !m_docType->media()) {
        co_return NoteMediaInsertResult::failed;
    }
    if (m_mediaStorageMode == MkMediaStorageMode::embedded) {
        co_return insertEmbeddedMedia(bytes, fileName, anchor, mimeType)
            ? NoteMediaInsertResult::inserted
            : NoteMediaInsertResult::failed;
    }
    if (m_mediaStorageMode == MkMediaStorageMode::relativePath && m_relativeMediaWriter) {
        // The pane can be destroyed while the writer runs. The guarded pointer turns null then,
        // and must be tested before m_disposed, which would otherwise be read from a dead object.
        QPointer<MkDocumentPaneController> self(this);
        // A local copy keeps the callable alive during the wait, even if setRelativeMediaWriter
        // replaces the member or the pane goes away.
        const RelativeMediaWriter writer = m_relativeMediaWriter;
        MkRelativeMediaWriteResult written;
        try {
            written = co_await writer(bytes, mimeType, fileName);
        } catch (...) {
            co_return NoteMediaInsertResult::failed;
        }
        if (!self || m_disposed) {
            co_return NoteMediaInsertResult::failed;
        }
        if (written.handled) {
            // A writer that handled the medium but gives no source counts as a failure. Falling
            // through to insertMediaFile would store a medium the writer has already claimed.
            if (!written.markdownSource || written.markdownSource->isEmpty()) {
                co_return NoteMediaInsertResult::failed;
            }
            const QString source = *written.markdownSource;
            setInteractionMode(NoteInteractionMode::edit, false);
            // The alt text is the source's last segment, "cat.png" for "_data/cat.png". A source
            // without a slash is used whole, since split always returns at least one part.
            insertMediaReference(sanitizeAltText(source.split(QLatin1Char('/')).last()), source,
                                 anchor);
            co_return NoteMediaInsertResult::inserted;
        }
    }
    // The MIME type is not passed on: from here the file is named from `fileName` alone, so a name
    // without an extension stays without one.
    co_return co_await insertMediaFile(std::move(bytes), std::move(fileName), std::move(anchor));
}

// Writes the file first and inserts the reference afterwards, so a failed write leaves the
// document unchanged. File system exceptions become `failed`; others reach the caller.
QCoro::Task<NoteMediaInsertResult>
MkDocumentPaneController::insertMediaFile(QByteArray bytes, QString fileName,
                                          std::optional<DocumentPosition> anchor)
{
    const std::optional<QString> destination = mediaDestinationDirectory();
    if (!destination) {
        co_return NoteMediaInsertResult::requiresSave;
    }
    const QString name = mediaFileNameFor(fileName, MkPathRules::host());
    QPointer<MkDocumentPaneController> self(this);
    QString file;
    try {
        // mkpath also creates missing parent folders and succeeds when the folder already exists,
        // so repeated insertions need no check of their own.
        if (!QDir().mkpath(*destination)) {
            throw MkFileSystemException(QStringLiteral("Could not create the media folder"),
                                        *destination);
        }
        file = co_await writeUniqueMediaFile(*destination, name, bytes);
    } catch (const MkFileSystemException &) {
        co_return NoteMediaInsertResult::failed;
    }
    if (!self || m_disposed) {
        co_return NoteMediaInsertResult::failed;
    }
    setInteractionMode(NoteInteractionMode::edit, false);
    // Alt text and source both come from the written path, so they agree after renumbering: a
    // requested "cat.png" stored as "cat_2.png" is shown and linked as "cat_2.png".
    insertMediaReference(sanitizeAltText(QFileInfo(file).fileName()),
                         markdownSourceForMediaFile(file), anchor);
    co_return NoteMediaInsertResult::inserted;
}

// ---- the inline views' requests ----

void MkDocumentPaneController::onMoveEmbeddedMediaRequest(MkInlineImageNodeViewModel &viewModel)
{
    auto node =
        std::static_pointer_cast<MkInlineImageNode>(viewModel.node().shared_from_this());
    // Taken before any waiting, so the command later receives the source the node had when the
    // move was requested.
    const QString currentSource = node->source();
    // The returned task is dropped: a QCoro task starts at once and runs on without an owner. No
    // caller can receive its exceptions, which is why the coroutine catches and logs them itself.
    finishMoveRequest(QPointer<MkDocumentPaneController>(this), std::move(node), currentSource,
                      viewModel.loadImageBytesForExport(), viewModel.suggestedFileName(),
                      viewModel.suggestedMimeType());
}

void MkDocumentPaneController::onSaveMediaRequest(MkInlineImageNodeViewModel &viewModel)
{
    finishSaveRequest(QPointer<MkDocumentPaneController>(this),
                      viewModel.loadImageBytesForExport(), viewModel.suggestedFileName(),
                      viewModel.suggestedMimeType());
}

// Loads the bytes, has moveEmbeddedMedia store them, and changes the node last, so the embedded
// data is not given up before a file holds it. The pane is tested after each wait because it may
// have closed meanwhile.
QCoro::Task<void> MkDocumentPaneController::finishMoveRequest(
    QPointer<MkDocumentPaneController> pane, std::shared_ptr<MkInlineImageNode> node,
    QString currentSource, QCoro::Task<std::optional<QByteArray>> loading, QString fileName,
    QString mimeType)
{
    try {
        const std::optional<QByteArray> bytes = co_await std::move(loading);
        if (!pane || !bytes || bytes->isEmpty()) {
            co_return;
        }
        const std::optional<QString> source =
            co_await pane->moveEmbeddedMedia(*bytes, fileName, mimeType);
        // No source means that the move was cancelled or could not be done, and the node then
        // keeps its embedded medium.
        if (pane && !pane->m_disposed && source) {
            pane->executeCommand(MoveInlineEmbeddedMediaCommand(node, currentSource, *source));
        }
    } catch (...) {
        mkLogCurrentException(kMediaLogArea, QStringLiteral("Could not move the medium to a file"));
    }
}

// Works like finishMoveRequest but leaves the document alone, so it needs neither the node nor its
// source. Missing or empty bytes end it quietly without a log entry.
QCoro::Task<void> MkDocumentPaneController::finishSaveRequest(
    QPointer<MkDocumentPaneController> pane, QCoro::Task<std::optional<QByteArray>> loading,
    QString fileName, QString mimeType)
{
    try {
        const std::optional<QByteArray> bytes = co_await std::move(loading);
        if (pane && bytes && !bytes->isEmpty()) {
            co_await pane->saveMediaToDisk(*bytes, fileName, mimeType);
        }
    } catch (...) {
        mkLogCurrentException(kMediaLogArea, QStringLiteral("Could not save the medium"));
    }
}

// Offers the medium to the relative media writer whatever the storage mode is, and otherwise asks
// the user for a target. An exception from the writer ends as an empty result, while one from the
// final write passes to finishMoveRequest, which logs it.
QCoro::Task<std::optional<QString>>
MkDocumentPaneController::moveEmbeddedMedia(QByteArray bytes, QString fileName, QString mimeType)
{
    if (m_disposed || !m_docType || !m_docType->media()) {
        co_return std::nullopt;
    }
    QPointer<MkDocumentPaneController> self(this);
    const QString suggested = suggestedMediaFileName(fileName, mimeType);
    if (m_relativeMediaWriter) {
        const RelativeMediaWriter writer = m_relativeMediaWriter;
        MkRelativeMediaWriteResult written;
        try {
            written = co_await writer(bytes, mimeType, suggested);
        } catch (...) {
            co_return std::nullopt;
        }
        if (!self || m_disposed) {
            co_return std::nullopt;
        }
        if (written.handled) {
            co_return written.markdownSource;
        }
    }
    // The opened directory is the base for the new source, so without one the move stops before a
    // dialog appears.
    const std::optional<QString> directory = openedDirectory();
    MkFileDialogs *dialogs = m_editorServices.fileDialogs;
    if (!directory || !dialogs) {
        co_return std::nullopt;
    }
    // The dialog plugin must be registered before saveFile is called. This is a wait of its own,
    // so the pane is tested again afterwards.
    co_await pluginRegistration().ensureRegistered(MkNativePlugin::fileDialogs);
    if (!self || m_disposed) {
        co_return std::nullopt;
    }
    MkSaveFileRequest request;
    request.title = QStringLiteral("Move Media");
    request.suggestedName = suggested;
    request.initialDirectory = directory;
    const std::optional<QString> chosen = co_await dialogs->saveFile(request);
    if (!self || m_disposed || !chosen || chosen->isEmpty()) {
        co_return std::nullopt;
    }
    const QString path = *chosen;
    const MkSafeFileOperations &safeFiles = m_safeFiles;
    // Unlike writeUniqueMediaFile, this passes no check for a free name: the user picked the path,
    // so a file already there is replaced.
    co_await safeFiles.replaceBytes(path, bytes);
    co_return movedMediaSource(*directory, path, MkPathRules::host());
}

// Writes a copy to a place the user chooses and inserts no reference. An opened directory is
// optional here, unlike in moveEmbeddedMedia, because it merely sets where the dialog starts.
QCoro::Task<void> MkDocumentPaneController::saveMediaToDisk(QByteArray bytes, QString fileName,
                                                            QString mimeType)
{
    MkFileDialogs *dialogs = m_editorServices.fileDialogs;
    if (m_disposed || !dialogs) {
        co_return;
    }
    QPointer<MkDocumentPaneController> self(this);
    const MkSafeFileOperations &safeFiles = m_safeFiles;
    MkSaveFileRequest request;
    request.title = QStringLiteral("Save Media");
    // The request is filled completely before the first wait, so the pane's state is not needed
    // again to build it.
    request.suggestedName = suggestedMediaFileName(fileName, mimeType);
    request.initialDirectory = openedDirectory();
    co_await pluginRegistration().ensureRegistered(MkNativePlugin::fileDialogs);
    if (!self || m_disposed) {
        co_return;
    }
    const std::optional<QString> chosen = co_await dialogs->saveFile(request);
    if (!chosen || chosen->isEmpty()) {
        co_return;
    }
    co_await safeFiles.replaceBytes(*chosen, bytes);
}
