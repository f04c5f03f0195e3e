#pragma once

#include "config/mk_context_menu_preferences.h"
#include "config/mk_media_storage_mode.h"
#include "editor/doc_type/mk_doc_action.h"
#include "editor/doc_type/mk_doc_types.h"
#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_result.h"
#include "editor/mk_editor/view_model/node_view_model/mk_bounded_http_get.h"
#include "editor/note_editor/backing/mk_document_backing_snapshot.h"
#include "editor/note_editor/backing/mk_encoded_document_text.h"
#include "editor/note_editor/pane/mk_document_pane_lifecycle_state.h"
#include "editor/note_editor/mk_clipboard_payload.h"
#include "editor/note_editor/pane/mk_document_save_attempt.h"
#include "editor/note_editor/mk_markdown_semantic_projection.h"
#include "editor/note_editor/mk_note_editor_adapter.h"
#include "editor/note_editor/mk_note_media_insert_result.h"
#include "editor/note_editor/backing/mk_open_file_state.h"
#include "editor/outline/mk_outline_rule.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_single_shot_timer.h"
#include "theme/mk_brightness.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class MkDocumentEditor;
class MkDocumentProcessor;
class MkDocumentView;
class MkInlineImageNode;
class MkInlineImageNodeViewModel;
class MkInlineMathMeasurementController;
class MkClipboard;
class MkOpenDocumentBacking;
class MkOpenFileMonitor;
class MkPathRules;
struct MkPickedImage;
class MkPluginRegistrationController;
class MkScrollPosition;
class MkViewCommand;
struct MkEditorServices;

// What `openSourceFile` came to; callers switch on the order.
enum class MkOpenSourceFileResult {
    opened,
    cancelled,
    unsupportedText,
};

// Matched text to mark in the shown note, from a top block on (from the caret when the id is
// empty).
struct MkSearchTextReveal
{
    QString text;
    QString fromTopBlockId;
};

// One open document: a workspace tab or a review card's answer editor. It owns the editor
// backend that shows the document, the open-file monitor that watches its storage, the edit or
// view mode, the dirty state (a revision comparison, never a text comparison) and the lifecycle
// state, and keeps the editor settings the workspace hands down. Every other part of the program
// reaches a tab's block editor through it; should the adapter hold no editor, the operations
// that need one do nothing and answer false, none or 0.
//
// Lives on the interface thread. Asynchronous operations check after every wait that the pane
// still lives and still shows the same document (open token, identity, dirty state), and drop
// a stale result quietly.
class MkDocumentPaneController : public QObject, public MkDocActionContext
{
    Q_OBJECT

public:
    // The rules of the plain-text outline when the caller gives none.
    static QList<MkOutlineRule> defaultRawOutlineRules();

    // The services stay the caller's and must outlive the pane, as must the timers and the safe
    // file operations that local files are written with.
    explicit MkDocumentPaneController(
        MkEditorServices &services,
        std::optional<QList<MkOutlineRule>> rawOutlineRules = std::nullopt,
        const MkTimerFactory &timers = MkTimerFactory::system(),
        const MkSafeFileOperations &safeFiles = MkSafeFileOperations::instance(),
        QObject *parent = nullptr);
    ~MkDocumentPaneController() override;

    MkDocumentPaneController(const MkDocumentPaneController &) = delete;
    MkDocumentPaneController &operator=(const MkDocumentPaneController &) = delete;

    // ---- fields ----
    NoteEditorAdapter &editorAdapter() const { return *m_editorAdapter; }
    MkOpenFileMonitor &openFileMonitor() const { return *m_openFileMonitor; }
    MkMarkdownSemanticProjection &semanticProjection() { return m_semanticProjection; }
    const MkDocumentOpenTokenPtr &openToken() const { return m_openToken; }
    // The local file shown; none for untitled documents and those of another backing.
    const std::optional<QString> &filePath() const { return m_filePath; }
    // What relative image and media references resolve against.
    const std::optional<QString> &resourceSourcePath() const { return m_resourceSourcePath; }
    std::optional<qsizetype> editableSourceStart() const { return m_editableSourceStart; }
    std::optional<qsizetype> editableSourceEnd() const { return m_editableSourceEnd; }
    bool eagerlyRealizeEditableSource() const { return m_eagerlyRealizeEditableSource; }
    // The text last read from or written to the storage.
    const QString &preloadedSource() const { return m_preloadedSource; }
    const std::shared_ptr<const MkDocType> &docType() const { return m_docType; }
    int savedContentRevision() const { return m_savedContentRevision; }
    NoteInteractionMode interactionMode() const { return m_interactionMode; }
    bool spellCheckEnabled() const { return m_spellCheckEnabled; }
    bool autoPairMarkdownSyntaxEnabled() const { return m_autoPairMarkdownSyntaxEnabled; }
    // In the order the symbols were given.
    const QStringList &autoPairMarkdownSyntaxSymbols() const
    {
        return m_autoPairMarkdownSyntaxSymbols;
    }
    bool autoCorrectTypingEnabled() const { return m_autoCorrectTypingEnabled; }
    const MkContextMenuPreferences &contextMenuPreferences() const
    {
        return m_contextMenuPreferences;
    }
    const QString &lookupUrlTemplate() const { return m_lookupUrlTemplate; }
    const QString &onlineSearchUrlTemplate() const { return m_onlineSearchUrlTemplate; }
    // Set only while a cloud workspace tracks the pane.
    const MkAsyncResourcePathResolver &asyncResourcePathResolver() const
    {
        return m_asyncResourcePathResolver;
    }
    MkDocumentPaneLifecycleState lifecycleState() const { return m_lifecycleState; }
    const QList<MkOutlineRule> &rawOutlineRules() const { return m_rawOutlineRules; }
    // The problem of the rules last applied to a plain-text outline.
    const std::optional<QString> &outlineRuleError() const { return m_outlineRuleError; }

    // ---- settings ----
    void setSpellCheckEnabled(bool enabled, bool notify = true);
    void setAutoPairMarkdownSyntaxEnabled(bool enabled, bool notify = true);
    // Unchanged when it holds the same symbols in any order.
    void setAutoPairMarkdownSyntaxSymbols(const QStringList &symbols, bool notify = true);
    void setAutoCorrectTypingEnabled(bool enabled, bool notify = true);
    void setContextMenuPreferences(const MkContextMenuPreferences &preferences);
    // Trimmed; a blank template restores the built-in one.
    void setLookupUrlTemplate(const QString &urlTemplate);
    void setOnlineSearchUrlTemplate(const QString &urlTemplate);
    void setKeymap(MkResolvedKeymap keymap);
    void setKeyCommandPendingHandler(std::function<void(const QString &)> handler);
    void setWorkspaceKeyCommandHandler(std::function<bool(const QString &)> handler);
    void setViewImageRequestHandler(MkMediaRequestHandler handler);
    void setAsyncMarkdownLinkOpener(MkAsyncMarkdownLinkOpener opener);
    void setAsyncResourcePathResolver(MkAsyncResourcePathResolver resolver);
    // Puts the rules in force on a plain-text note; a rule that does not compile leaves the old
    // ones and its problem in outlineRuleError. Always notifies.
    void setRawOutlineRules(const QList<MkOutlineRule> &rules);

    // ---- interaction mode ----
    void setInteractionMode(NoteInteractionMode mode, bool notify = true);
    // Entering edit also gives the editor the keyboard.
    void toggleInteractionMode();
    // Edit mode while responsive; document actions run only then.
    bool isEditing() const override;

    // ---- editing and queries ----
    void executeCommand(const MkViewCommand &command) override;
    bool undo();
    bool redo();
    bool canUndo() const;
    bool canRedo() const;
    bool hasSelection() const;
    bool cancelSelection();
    // The Markdown of a selection across blocks, else the selected text, else none.
    std::optional<QString> selectedSource() const;
    std::optional<DocumentPosition> captureCaretAnchor() const;
    std::optional<QRectF> anchorRectFor(const std::optional<DocumentPosition> &position) const;
    int contentRevision() const;
    bool isDirty() const { return contentRevision() != m_savedContentRevision; }
    std::optional<int> currentCaretLineNumber() const;
    std::optional<MkSourceSelectionBookmark> captureSourceSelectionBookmark() const;
    bool restoreSourceSelectionBookmark(const MkSourceSelectionBookmark &bookmark);
    std::shared_ptr<MkDocActionHandle>
    resolveDocAction(MkDocActionId id, const std::optional<DocumentPosition> &position);
    // The note's whole text as its processor writes it, asset block included.
    QString exportSource() const;
    // None unless the note's outline is a plain-text one.
    std::optional<QList<MkOutlineRule>> outlineRules() const;
    QList<NoteOutlineItem> outlineItems() const;
    // The current editor and its view; none while the adapter holds no editor.
    MkDocumentEditor *editor() const;
    MkDocumentView *documentView() const;
    MkScrollPosition *editorScrollSignal() const;
    MkInlineMathMeasurementController *inlineMeasurementSignal() const;
    bool hasPendingInlineMeasurements() const;
    QCoro::Task<MkMermaidRenderResult> renderMermaidForExport(MkBrightness brightness,
                                                              QString source);
    void requestFocus();

    // ---- document facts ----
    bool hasOpenedFile() const;
    MkOpenFileState openFileState() const;
    bool hasExternalFileConflict() const
    {
        return openFileState() != MkOpenFileState::synchronized;
    }
    bool canSaveInPlace() const;
    std::optional<QString> openedDocumentDisplayName() const;
    std::optional<QString> openedDocumentIdentity() const;
    std::optional<QString> openedDirectory() const;
    // The title's name, in place of the opened file's own: a cloud note is edited in a cache file
    // named by its item and revision. Cleared whenever the pane opens a file.
    void setDisplayName(std::optional<QString> name);
    QString title() const;
    QString locationLabel() const;
    QString statusLabel() const;

    // ---- scrolling ----
    void scrollToLineNumber(int line);
    void scrollToBlockIndex(int index);
    void scrollToHeadingAnchor(const QString &anchor);
    void scrollToNode(const QString &nodeId);
    // Asks the editor that shows the note to mark `text` in it, from the search block on.
    void revealSearchText(const QString &text, std::optional<int> blockIndex);
    // The reveal asked for and not yet shown, which the editor takes once.
    std::optional<MkSearchTextReveal> takeSearchTextReveal();
    void scrollEditorPage(double direction);
    void scrollEditorLine(double steps);
    void scrollEditorToBoundary(double direction);
    bool restoreFallbackViewportOffset(double offset);
    // Keeps the viewpoint (and the offset) for when the pane is shown or reloaded again.
    void rememberScrollOffset();
    void restoreRememberedScrollOffset();

    // ---- opening, reloading, suspending, closing ----
    // Nothing happens when no file exists at `path`. Without `preloadedSource` the file is read
    // as strict UTF-8: MkFormatException when it is not, MkFileSystemException when it cannot
    // be read.
    QCoro::Task<void> openSourceFileAtPath(QString path, std::shared_ptr<const MkDocType> docType,
                                           std::optional<int> initialLineNumber = std::nullopt,
                                           std::optional<int> initialBlockIndex = std::nullopt,
                                           std::optional<QString> preloadedSource = std::nullopt);
    QCoro::Task<void> openMarkdownFileAtPath(QString path,
                                             std::optional<int> initialLineNumber = std::nullopt,
                                             std::optional<int> initialBlockIndex = std::nullopt);
    // After a file picker; the file dialogs are the editor services'.
    QCoro::Task<MkOpenSourceFileResult> openSourceFile();
    QCoro::Task<void>
    openSourceDocumentBacking(std::shared_ptr<MkOpenDocumentBacking> backing,
                              MkDocumentBackingSnapshot snapshot,
                              std::shared_ptr<const MkDocType> docType,
                              std::optional<QString> resourceSourcePath = std::nullopt,
                              std::optional<qsizetype> editableSourceStart = std::nullopt,
                              std::optional<qsizetype> editableSourceEnd = std::nullopt,
                              bool eagerlyRealizeEditableSource = false);
    // A reload by hand, dropping unsaved edits (callers ask first).
    QCoro::Task<void>
    reloadOpenedSourceFile(std::optional<int> initialLineNumber = std::nullopt,
                           std::optional<qsizetype> editableSourceStart = std::nullopt,
                           std::optional<qsizetype> editableSourceEnd = std::nullopt);
    // Discards the text without a question (callers ask first).
    void closeSourceFile();
    QCoro::Task<void> verifyOpenedFileState();
    // Completes once the pane is suspended and no durable operation runs.
    QCoro::Task<void> suspend();
    QCoro::Task<void> reactivate();

    // ---- saving ----
    // Raises MkStateException when the snapshot is not of the current revision.
    MkDocumentSaveAttempt captureSaveAttempt(
        std::optional<MkMarkdownSemanticSnapshot> semanticSnapshot = std::nullopt) const;
    // The pane still shows what the attempt was captured from.
    bool isCurrentSaveAttempt(const MkDocumentSaveAttempt &attempt) const;
    // In place when the storage can be written (true without writing when clean), else through
    // the save dialog. False for a stale attempt, a refused write or a cancelled dialog; errors
    // of the file system reach the caller.
    QCoro::Task<bool> saveSourceFile(MkDocumentSaveAttempt attempt,
                                     std::optional<QString> initialDirectory = std::nullopt);
    // Writes the attempt's text in place, only while the storage holds the accepted version.
    // `encoded`, when given, holds the source's UTF-8 bytes already (and maybe a flushed copy).
    QCoro::Task<bool> saveSourceSnapshot(MkDocumentSaveAttempt attempt, int revision,
                                         QString source,
                                         std::optional<MkEncodedDocumentText> encoded = std::nullopt);
    // Asks for a file, writes the attempt's text there and watches it from then on.
    QCoro::Task<bool> saveSourceFileAs(MkDocumentSaveAttempt attempt,
                                       std::optional<QString> initialDirectory);
    // For writers outside the pane: `path` now holds the attempt's text.
    QCoro::Task<bool> adoptSavedSourceFile(MkDocumentSaveAttempt attempt, int revision,
                                           QString path, QString source);
    // The cards and todos of the current text (or the missing ones of `from`); none for a
    // document that is not Markdown.
    std::optional<MkMarkdownSemanticSnapshot>
    completeMarkdownSemantics(const std::optional<MkMarkdownSemanticSnapshot> &from = std::nullopt,
                              bool includeCards = false, bool includeTodos = false);

    // ---- media ----
    using RelativeMediaWriter = std::function<QCoro::Task<MkRelativeMediaWriteResult>(
        QByteArray bytes, QString mimeType, QString fileName)>;
    MkMediaStorageMode mediaStorageMode() const { return m_mediaStorageMode; }
    const QString &mediaFolderName() const { return m_mediaFolderName; }
    // The folder is trimmed, a blank one is "_data"; takes effect at the next insertion and
    // notifies nobody.
    void setMediaStorage(MkMediaStorageMode mode, const QString &folder);
    void setRelativeMediaWriter(RelativeMediaWriter writer);
    // The medium as an asset of the note, inserted at `anchor` (else the caret, else the end);
    // false without media support, bytes or an editor.
    bool insertEmbeddedMedia(const QByteArray &bytes, const QString &name,
                             const std::optional<DocumentPosition> &anchor,
                             const QString &mimeType);
    // Slashes, colons and the other characters that cannot stand in a file name become blanks;
    // a blank name is "media".
    static QString sanitizeMediaFileName(const QString &name);
    // The sanitised name as a media file is stored under: a name that would still name a folder
    // or a device ("..", "CON.png" under Windows rules) becomes "media" with its extension.
    static QString mediaFileNameFor(const QString &name, const MkPathRules &rules);
    // What a written media file is referred to by: the folder text and the file's name in
    // `relativePath` mode, its full path otherwise; always with "/".
    static QString mediaFileMarkdownSource(MkMediaStorageMode mode, const QString &folderName,
                                           const QString &file, const MkPathRules &rules);
    // A medium moved to `file`, as the note in `noteDirectory` refers to it: relative when both
    // share a root, else the full path; always with "/".
    static QString movedMediaSource(const QString &noteDirectory, const QString &file,
                                    const MkPathRules &rules);

    // ---- paste ----
    // Pastes at `anchor`, else where the caret was when the paste began: in `richest` mode the
    // editor's own rich selection, else an image (stored as the media setting says), else text.
    // Clipboard errors and a failed image paste are silent.
    QCoro::Task<void> paste(std::optional<DocumentPosition> anchor = std::nullopt,
                            MkPasteMode mode = MkPasteMode::richest);

    // ---- media sources ----
    // Each inserts at `anchor`, else at the caret when the bytes are ready. Without media support
    // (a plain-text note) each fails before a dialog opens; a closed picker is `cancelled`.
    QCoro::Task<NoteImageInsertResult>
    insertImageFromDisk(std::optional<DocumentPosition> anchor = std::nullopt);
    QCoro::Task<NoteMediaInsertResult>
    insertAudioFromDisk(std::optional<DocumentPosition> anchor = std::nullopt);
    // Only http and https, across redirects too; any status but 200, a stalled server or a body
    // over the cap fails.
    QCoro::Task<NoteImageInsertResult>
    insertImageFromUrl(QString url, std::optional<DocumentPosition> anchor = std::nullopt);
    // Fails on a platform without a camera.
    QCoro::Task<NoteImageInsertResult>
    insertPhotoFromCamera(std::optional<DocumentPosition> anchor = std::nullopt);
    // Inserts the recording at `anchor` and then deletes its file, whatever the insertion gave;
    // a missing or empty recording fails and stays.
    QCoro::Task<NoteMediaInsertResult> insertRecordedAudio(QString path,
                                                           std::optional<DocumentPosition> anchor);
    // "[", "]" and line breaks become blanks, then trimmed.
    static QString sanitizeAltText(const QString &text);
    // The sanitised name, given the MIME type's extension when it has none.
    static QString suggestedMediaFileName(const QString &fileName, const QString &mimeType);
    // The first of name, stem_2.ext, stem_3.ext, … that does not exist in `folder` as `exists`
    // sees it.
    static QString uniqueFileInDirectory(
        const QString &folder, const QString &fileName,
        const std::function<bool(const QString &)> &exists = {});

    bool isDisposed() const { return m_disposed; }
    // Disposes the monitor and the adapter; the editor services stay alive. Idempotent.
    void dispose();

Q_SIGNALS:
    void changed();
    void searchTextRevealRequested();

private:
    friend class MkDocumentPaneControllerTestAccess;
    friend class MkDocumentPaneMediaTestAccess;
    friend class MkDocumentPaneMediaSourcesTestAccess;

    struct LoadOptions
    {
        std::optional<QString> sourcePath;
        std::optional<int> initialLineNumber;
        std::optional<int> initialBlockIndex;
        bool realizeInitialViewport = false;
    };

    void notifyListeners();
    // Stores the medium as the storage mode says and inserts its reference.
    QCoro::Task<NoteMediaInsertResult> insertMediaBytes(QByteArray bytes, QString fileName,
                                                        QString mimeType,
                                                        std::optional<DocumentPosition> anchor);
    QCoro::Task<NoteMediaInsertResult>
    insertMediaFile(QByteArray bytes, QString fileName, std::optional<DocumentPosition> anchor);
    void insertMediaReference(const QString &alt, const QString &source,
                              const std::optional<DocumentPosition> &anchor);
    std::optional<QString> mediaDestinationDirectory() const;
    QString markdownSourceForMediaFile(const QString &file) const;
    // Raises "Could not reserve a unique media file" after 100 names taken meanwhile.
    QCoro::Task<QString> writeUniqueMediaFile(QString folder, QString fileName, QByteArray bytes);
    void installAdapterHandlers();
    void refreshMoveEmbeddedMediaHandler();
    // The inline views' requests; each runs on after the view that asked is gone.
    void onMoveEmbeddedMediaRequest(MkInlineImageNodeViewModel &viewModel);
    void onSaveMediaRequest(MkInlineImageNodeViewModel &viewModel);
    // Writes an embedded medium to a file the user chooses (or hands it to the relative-media
    // writer); the medium's new Markdown source, or none when nothing was moved. File errors
    // reach the caller.
    QCoro::Task<std::optional<QString>> moveEmbeddedMedia(QByteArray bytes, QString fileName,
                                                          QString mimeType);
    // Writes a medium to a file the user chooses; file errors reach the caller.
    QCoro::Task<void> saveMediaToDisk(QByteArray bytes, QString fileName, QString mimeType);
    // Run a request to its end; the view that asked may be gone by then, the node is held.
    static QCoro::Task<void> finishMoveRequest(QPointer<MkDocumentPaneController> pane,
                                               std::shared_ptr<MkInlineImageNode> node,
                                               QString currentSource,
                                               QCoro::Task<std::optional<QByteArray>> loading,
                                               QString fileName, QString mimeType);
    static QCoro::Task<void> finishSaveRequest(QPointer<MkDocumentPaneController> pane,
                                               QCoro::Task<std::optional<QByteArray>> loading,
                                               QString fileName, QString mimeType);
    MkClipboard &clipboard() const;
    // The picked file's bytes inserted with the MIME type of its extension.
    QCoro::Task<NoteMediaInsertResult>
    insertPickedFile(QString title, QStringList extensions, bool image,
                     std::optional<DocumentPosition> anchor);
    static QString audioMimeForExtension(const QString &extension);
    static QString imageMimeForExtension(const QString &extension);
    static QString imageExtensionForMimeType(const QString &mimeType);
    static QString imageMimeForResponse(const std::optional<QString> &mimeType, const QUrl &url);
    static QString fileNameForUri(const QUrl &url, const QString &mimeType);
    static QString mimeForPhoto(const MkPickedImage &file);
    void applyInteractionModeProjection(NoteInteractionMode mode);
    std::shared_ptr<MkDocumentProcessor> createProcessor(const MkDocType &docType);
    void load(const QString &text, const std::shared_ptr<const MkDocType> &docType,
              const LoadOptions &options);
    void renewOpenToken();

    void onEditorChanged();
    void onOpenFileStateChanged();
    void checkReloadCondition();
    QCoro::Task<void> applyExternalReloadIfClean();

    bool isResponsive() const
    {
        return !m_disposed && m_lifecycleState == MkDocumentPaneLifecycleState::responsive;
    }
    bool isPlainTextDocument() const;
    QCoro::Task<void> openLocalFileInMonitor(QString path, QString text);
    QCoro::Task<bool> saveAsDurably(MkDocumentSaveAttempt attempt,
                                    std::optional<QString> initialDirectory);
    QCoro::Task<void> adoptSavedSourceFileNow(int revision, QString path, QString source);
    MkPluginRegistrationController &pluginRegistration() const;

    void restoreViewpointAfterAttach(const MkSourceViewpointBookmark &bookmark, int attempts = 6);
    void restoreScrollOffsetAfterAttach(double offset, int attempts = 3);
    bool hasScrollPosition() const;

    // Counts the operation as running until it ends, so `suspend` can wait for it.
    template <typename T>
    QCoro::Task<T> runDurableOperation(std::function<QCoro::Task<T>()> operation);
    void beginDurableOperation();
    void endDurableOperation();

    MkEditorServices &m_editorServices;
    const MkSafeFileOperations &m_safeFiles;
    std::unique_ptr<NoteEditorAdapter> m_editorAdapter;
    std::optional<MkSearchTextReveal> m_searchTextReveal;
    std::unique_ptr<MkOpenFileMonitor> m_openFileMonitor;
    MkMarkdownSemanticProjection m_semanticProjection;
    MkDocumentOpenTokenPtr m_openToken;
    std::optional<QString> m_filePath;
    std::optional<QString> m_resourceSourcePath;
    std::optional<qsizetype> m_editableSourceStart;
    std::optional<qsizetype> m_editableSourceEnd;
    bool m_eagerlyRealizeEditableSource = false;
    QString m_preloadedSource;
    std::shared_ptr<const MkDocType> m_docType;
    int m_savedContentRevision = 0;
    NoteInteractionMode m_interactionMode = NoteInteractionMode::view;
    bool m_spellCheckEnabled = false;
    bool m_autoPairMarkdownSyntaxEnabled = true;
    QStringList m_autoPairMarkdownSyntaxSymbols;
    bool m_autoCorrectTypingEnabled = true;
    MkContextMenuPreferences m_contextMenuPreferences;
    QString m_lookupUrlTemplate;
    QString m_onlineSearchUrlTemplate;
    MkAsyncResourcePathResolver m_asyncResourcePathResolver;
    std::optional<double> m_rememberedScrollOffset;
    std::optional<MkSourceViewpointBookmark> m_rememberedViewpoint;
    bool m_externalReloadInProgress = false;
    bool m_projectingInteractionMode = false;
    MkDocumentPaneLifecycleState m_lifecycleState = MkDocumentPaneLifecycleState::responsive;
    int m_durableOperationCount = 0;
    std::shared_ptr<QPromise<void>> m_durableOperationsIdle;
    QList<MkOutlineRule> m_rawOutlineRules;
    MkMediaStorageMode m_mediaStorageMode = MkMediaStorageMode::embedded;
    QString m_mediaFolderName = QStringLiteral("_data");
    std::optional<QString> m_displayName;
    RelativeMediaWriter m_relativeMediaWriter;
    // Whether a media file name is taken, as the choice of a free name sees it; the disk unless a
    // test replaces it.
    std::function<bool(const QString &)> m_mediaFileExists;
    // How long and how large an image download may be.
    MkHttpGetLimits m_mediaDownloadLimits{std::chrono::seconds(30), 50LL * 1024 * 1024};
    std::optional<QString> m_outlineRuleError;
    bool m_disposed = false;
};

template <typename T>
QCoro::Task<T>
MkDocumentPaneController::runDurableOperation(std::function<QCoro::Task<T>()> operation)
{
    beginDurableOperation();
    // Ends the count whether the operation returns or fails, unless the pane is gone.
    struct End
    {
        QPointer<MkDocumentPaneController> pane;
        ~End()
        {
            if (pane) {
                pane->endDurableOperation();
            }
        }
    };
    End end{this};
    if constexpr (std::is_void_v<T>) {
        co_await operation();
    } else {
        co_return co_await operation();
    }
}
