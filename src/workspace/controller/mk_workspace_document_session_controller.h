#pragma once

#include "cloud/workspace/mk_cloud_cached_file.h"
#include "config/mk_app_config.h"
#include "foundation/mk_serial_chain.h"
#include "workspace/mk_indexed_document_location.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class MkAppAssets;
class MkAppConfigStore;
class MkCloudDocumentOpenController;
class MkCloudWorkspaceActions;
class MkDocumentPaneController;
class MkDocumentsController;
class MkHelpDocumentBacking;
class MkRecentDocument;
enum class MkOpenSourceFileResult;
class MkWorkspaceDocumentScopeController;
class MkWorkspaceSurfaceController;
class MkWorkspaceViewModel;
class OpenedNoteActions;
class ReviewWorkspaceActions;
class WorkspaceDocumentActions;
class WorkspaceEditorSplitController;

// What the document session is handed by the composition root. The objects must outlive it;
// the getters are asked at the moment of use, since those objects are built later, and an empty
// one counts as none.
struct MkWorkspaceDocumentSessionDependencies
{
    std::function<bool()> isMounted;
    MkDocumentsController *documents = nullptr;
    WorkspaceEditorSplitController *split = nullptr;
    std::function<WorkspaceDocumentActions *()> documentActions;
    std::function<OpenedNoteActions *()> openedNoteActions;
    std::function<MkCloudDocumentOpenController *()> cloudDocumentOpenController;
    std::function<MkCloudWorkspaceActions *()> cloudWorkspaceActions;
    std::function<ReviewWorkspaceActions *()> reviewWorkspaceActions;
    MkWorkspaceDocumentScopeController *scopeController = nullptr;
    MkWorkspaceViewModel *viewModel = nullptr;
    MkAppConfigStore *configStore = nullptr;
    std::function<MkWorkspaceSurfaceController *()> surfaceController;
    std::function<void(const QString &message)> showMessage;
    // Where the help documents are read from; the bundle beside the executable when empty.
    std::shared_ptr<const MkAppAssets> assets;
};

// Decides which document opens where in the centre of the workspace page (the active tab, a new
// tab of the primary pane, a fresh draft) and which open documents close, after the user has
// confirmed each one with unsaved changes: one refusal keeps a whole batch open. It holds no tab
// state itself; it drives the documents, split, scope and surface controllers in a fixed order.
// It also keeps the active local workspace's recent files, written one change at a time.
class MkWorkspaceDocumentSessionController : public QObject
{
    Q_OBJECT

public:
    static inline const QString kRecentFilesSaveFailed = QStringLiteral("Could not save recent notes");

    explicit MkWorkspaceDocumentSessionController(MkWorkspaceDocumentSessionDependencies dependencies,
                                                  QObject *parent = nullptr);

    // Exactly one document, without a file or other backing and unsaved changes, and no split.
    bool hasSinglePristineDocument() const;
    MkDocumentPaneController *activeController() const;
    MkDocumentPaneController *primaryController() const;

    // ---- opening ----
    // A tab that already shows the file is shown instead.
    QCoro::Task<void> openFileInNewTab(QString path);
    // Opened when the file is shown afterwards; cancelled when the user kept the unsaved changes
    // of the note it would replace, or nothing could show it; unsupportedText when it is not
    // UTF-8 text, which the caller tells the user.
    QCoro::Task<MkOpenSourceFileResult> openDroppedFile(QString path);
    void createNewTabAfterDocument(MkDocumentPaneController &pane);
    void createNewTabInActivePane();
    void createNewTabAfterDocumentInPane(MkDocumentPaneController &pane, int paneIndex);
    // In a local workspace the active tab becomes an untitled draft of it, in edit mode.
    QCoro::Task<void> createWorkspaceNote();

    // ---- help documents ----
    // A tab that already shows the document is shown instead; a document that cannot be loaded
    // shows `loadErrorMessage` and opens nothing. The quick start and the Markdown reference
    // pick their text by `languageCode`.
    QCoro::Task<void> openWelcome(QString displayName, QString loadErrorMessage);
    QCoro::Task<void> openQuickStart(QString displayName, QString languageCode,
                                     QString loadErrorMessage);
    QCoro::Task<void> openMarkdownReference(QString displayName, QString languageCode,
                                            QString loadErrorMessage);

    // ---- cloud files ----
    // The cloud document open controller opens, tracks and refreshes; these choose the target
    // and add the file to the cloud workspace's recent documents once it is shown.
    QCoro::Task<void> openMkCloudCachedFile(MkCloudCachedFile file);
    // Scrolls to the heading anchor unless it is blank; whether the file is shown.
    QCoro::Task<bool> openMkCloudCachedFileAtAnchor(MkCloudCachedFile file,
                                                    std::optional<QString> anchor);
    QCoro::Task<void> openCloudCachedIndexedDocument(MkCloudCachedFile file,
                                                     std::optional<MkIndexedDocumentLocation> location);
    // A new tab of the primary pane.
    QCoro::Task<void> openMkCloudCachedFileInNewTab(MkCloudCachedFile file);
    // A tab of the secondary pane.
    QCoro::Task<void> openMkCloudCachedFileInSplitView(MkCloudCachedFile file);
    // A note just created: shown in edit mode.
    QCoro::Task<void> openCreatedCloudFile(MkCloudCachedFile file);

    // ---- closing ----
    QCoro::Task<bool> confirmCloseDocument(MkDocumentPaneController &pane);
    QCoro::Task<void> closeDocument(MkDocumentPaneController &pane);
    QCoro::Task<void> closeActiveFile();
    QCoro::Task<void> closeOtherDocuments(MkDocumentPaneController &keep);
    QCoro::Task<void> closeAllDocuments();
    QCoro::Task<bool> closeAllDocumentsIfConfirmed();
    // True when the switch may go on.
    QCoro::Task<bool> closeAllDocumentsForWorkspaceSwitch();
    // Documents outside every workspace stay open.
    QCoro::Task<bool> closeActiveWorkspaceDocumentsForWorkspaceClose();

    // ---- panes ----
    // Only while split.
    void moveDocumentToOtherPane(MkDocumentPaneController &pane, int paneIndex);
    void splitDocumentDown(MkDocumentPaneController &pane);

    // ---- recent files ----
    // Only a file of the active local workspace is recorded: first, without repeats, at most 10.
    QCoro::Task<void> recordRecentFile(MkDocumentPaneController &pane, QString path);
    // A local entry opens by path; a missing file silently leaves the list.
    QCoro::Task<void> openRecentDocument(MkRecentDocument entry);
    QCoro::Task<void> clearRecentDocuments();
    // Adopts the recent lists another process wrote for the workspaces this one knows; writes
    // nothing.
    QCoro::Task<void> reconcileObservedAppConfig(MkAppConfig config);

    // ---- moved paths ----
    // Before a rename or move: every open note at or below the path, in tab order, is saved or
    // its changes dropped; false as soon as the user keeps one.
    QCoro::Task<bool> confirmLocalPathMove(QString path);
    // After the file or folder at `sourcePath` was moved to `destinationPath`: each open note
    // inside it is read again from its new place, keeping selection, caret line, mode and
    // scroll, and the recent entries take the new paths. A failed reopen reaches the caller,
    // and the later notes and the recent list then stay as they were.
    QCoro::Task<void> reconcileLocalPathMove(QString sourcePath, QString destinationPath);
    // Where `path` is after `source` moved to `destination`; none when it was not inside.
    static std::optional<QString> pathAfterLocalMove(const QString &path, const QString &source,
                                                     const QString &destination);

private:
    using RecentFilesTransform = std::function<QStringList(const QStringList &)>;
    using PaneList = QList<QPointer<MkDocumentPaneController>>;

    using HelpDocumentLoad = std::function<QCoro::Task<std::shared_ptr<MkHelpDocumentBacking>>()>;

    bool isMounted() const;
    QCoro::Task<void> openHelpDocument(QString identity, HelpDocumentLoad load,
                                       QString loadErrorMessage);
    void showOnDocumentPage(MkDocumentPaneController &pane);
    MkCloudDocumentOpenController *cloudDocumentOpenController() const;
    QCoro::Task<void> recordCloudRecentDocument(MkCloudCachedFile file);
    QCoro::Task<void> openCloudFileInNewTarget(MkCloudCachedFile file,
                                               std::function<void(MkDocumentPaneController &)> showNewlyOpened,
                                               std::function<void(MkDocumentPaneController &)> showExisting);
    QCoro::Task<bool> openCloudFileInActiveTab(MkCloudCachedFile file,
                                               std::optional<int> initialLineNumber = std::nullopt,
                                               std::optional<int> initialBlockIndex = std::nullopt);
    std::optional<QString> activeLocalWorkspaceId() const;
    WorkspaceDocumentActions *documentActions() const;
    MkWorkspaceSurfaceController *surfaceController() const;
    void restoreStartPage();
    // One refusal ends the batch before anything is closed.
    QCoro::Task<bool> confirmAll(PaneList targets);
    // Draft mark, tab, split reference, in this order.
    void closeConfirmed(MkDocumentPaneController &pane);
    void closeAllConfirmed(const PaneList &targets);
    PaneList openPanes() const;
    QCoro::Task<void> exitReviewPage();
    QCoro::Task<void> updateRecentFiles(RecentFilesTransform transform, QString workspaceId);
    // One queued step; it still runs after the session is gone, and then skips the view model.
    static QCoro::Task<void> runRecentFilesUpdate(QPointer<MkWorkspaceDocumentSessionController> self,
                                                  MkAppConfigStore *store,
                                                  RecentFilesTransform transform,
                                                  QString workspaceId);
    QCoro::Task<void> openRecentFile(QString path);
    bool hasDifferentKnownRecentFiles(const MkAppConfig &config) const;
    // An open note affected by a move and its path afterwards.
    struct LocalDocumentMove
    {
        QPointer<MkDocumentPaneController> pane;
        QString path;
    };
    QList<LocalDocumentMove> localDocumentMoves(const QString &destination,
                                                const QString &source) const;
    // Reads the note again from `path`, back at its place.
    static QCoro::Task<void> reopenMovedDocument(MkDocumentPaneController &pane, QString path);
    QCoro::Task<void> reconcileRecentFilesAfterLocalPathMove(QString destination, QString source);
    static QCoro::Task<void> adoptObservedRecentFiles(QPointer<MkWorkspaceDocumentSessionController> self,
                                                      MkAppConfig config);

    MkWorkspaceDocumentSessionDependencies m_dependencies;
    MkSerialChain m_recentFilesChain;
};
