#pragma once

#include "cloud/workspace/mk_cloud_cached_file.h"
#include "cloud/workspace/mk_cloud_document_reference.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class MkDocumentPaneController;
struct MkDocumentSaveAttempt;

// What the page lends the open controller: its panes, tabs, the dirty-close question, the
// open-file working set and the per-pane cloud link and resource handling.
struct MkCloudDocumentOpenOperations
{
    std::function<MkDocumentPaneController *()> activeController;
    std::function<MkDocumentPaneController *(const QString &path)> controllerForPath;
    std::function<void(MkDocumentPaneController &pane)> showDocumentInActivePane;
    // True = go on (saved, discarded, or nothing to save).
    std::function<QCoro::Task<bool>(MkDocumentPaneController &pane)> confirmCloseIfDirty;
    std::function<void(MkDocumentPaneController &pane)> closeController;
    std::function<void(const QSet<QString> &remotePaths)> onTrackedRemotePathsChanged;
    std::function<void(MkDocumentPaneController &pane, bool on)> bindCloudDocument;
};

// Opens cached cloud files into panes and remembers which pane shows which cloud item. A pane
// stays tracked only while it still shows the cache file it was opened from; nothing listens
// for a pane switching files, so every lookup checks that and forgets entries that broke it.
class MkCloudDocumentOpenController : public QObject
{
    Q_OBJECT

public:
    using PaneCallback = std::function<void(MkDocumentPaneController &pane)>;

    explicit MkCloudDocumentOpenController(MkCloudDocumentOpenOperations operations = {},
                                           QObject *parent = nullptr);

    // Shows the cached file in the active pane (or in the pane that already has its item), at
    // the line or block when given; whether it is shown now.
    virtual QCoro::Task<bool> openInActiveTab(MkCloudCachedFile file,
                                              std::optional<int> initialLineNumber = std::nullopt,
                                              std::optional<int> initialBlockIndex = std::nullopt);
    // Opens the file into a pane that `createTarget` makes and hands it to `showNewlyOpened`;
    // a pane that already shows the item goes to `showExisting`. Whether the file is shown now.
    virtual QCoro::Task<bool> openInNewTarget(MkCloudCachedFile file,
                                              std::function<MkDocumentPaneController &()> createTarget,
                                              PaneCallback showNewlyOpened,
                                              PaneCallback showExisting);
    // A newer cached copy of an open item: the clean pane that has it shows the copy, keeping
    // its mode, selection and scroll position. False when no clean pane has the item.
    QCoro::Task<bool> refreshRemoteFile(MkCloudCachedFile file,
                                        std::optional<QString> previousItemId = std::nullopt);
    // A synchronized revision or a reported rename: references are re-keyed, nothing reloads.
    void recordSynchronizedVersion(const std::optional<QString> &eTag, const QString &itemId,
                                   const QString &itemName,
                                   const std::optional<QString> &providerAccountId,
                                   const QString &remotePath, const QString &workspaceId,
                                   const std::optional<QString> &previousItemId = std::nullopt);
    // Ask every affected pane to save or discard first; false at the first refusal.
    QCoro::Task<bool> confirmItemRename(bool isFolder, QString itemId,
                                        std::optional<QString> providerAccountId,
                                        QString remotePath, QString workspaceId);
    QCoro::Task<bool> confirmItemDelete(bool isFolder, QString itemId,
                                        std::optional<QString> providerAccountId,
                                        QString remotePath, QString workspaceId);
    // After a rename or move. `reportedByWorker`: the rename came from the sync worker, so a
    // dirty pane below a renamed folder keeps its edits and is only re-keyed. False when a pane
    // could not be reconciled.
    QCoro::Task<bool> reconcileItemRename(bool isFolder, QString itemId, std::optional<QString> eTag,
                                          QString itemName, QString remotePath,
                                          QString oldRemotePath,
                                          std::optional<QString> providerAccountId,
                                          QString workspaceId,
                                          std::optional<MkCloudCachedFile> renamedCachedFile = std::nullopt,
                                          bool reportedByWorker = false);
    // Closes the tabs of a deleted item, or of everything below a deleted folder.
    void reconcileItemDelete(bool isFolder, const QString &itemId,
                             const std::optional<QString> &providerAccountId,
                             const QString &remotePath, const QString &workspaceId);
    // Save As wrote the pane's text into `file`: the pane shows it clean without reading it.
    QCoro::Task<bool> adoptCreatedDocument(MkDocumentPaneController &pane, MkCloudCachedFile file,
                                           MkDocumentSaveAttempt saveAttempt);

    // The reference a pane is tracked with; a pane that switched files is forgotten here.
    std::optional<MkCloudDocumentReference>
    referenceForController(const MkDocumentPaneController &pane) const;
    // The reference of a pane still being opened, else its tracked one.
    std::optional<MkCloudDocumentReference>
    resourceReferenceForController(const MkDocumentPaneController &pane) const;
    // The tracked reference of the active pane, if it shows a cloud note.
    std::optional<MkCloudDocumentReference> activeReference() const;
    MkCloudTrackedDocumentState trackedDocumentState(const QString &itemId,
                                                     const std::optional<QString> &providerAccountId,
                                                     const QString &workspaceId) const;
    std::optional<QString> trackedItemETag(const QString &itemId,
                                           const std::optional<QString> &providerAccountId,
                                           const QString &workspaceId) const;
    // Stops tracking the pane.
    void detach(const MkDocumentPaneController &pane);
    void dispose();

Q_SIGNALS:
    void changed();

private:
    using PaneReference = std::pair<QPointer<MkDocumentPaneController>, MkCloudDocumentReference>;
    using PaneReferences = std::vector<PaneReference>;

    static bool showsCacheFile(const MkDocumentPaneController &pane, const QString &cachePath);
    static bool matchesItem(const MkCloudDocumentReference &reference, const QString &itemId,
                            const std::optional<QString> &providerAccountId,
                            const QString &workspaceId);
    static void setEntry(PaneReferences &entries, MkDocumentPaneController &pane,
                         MkCloudDocumentReference reference);
    static bool removeEntry(PaneReferences &entries, const MkDocumentPaneController &pane);
    static std::optional<MkCloudDocumentReference> entryOf(const PaneReferences &entries,
                                                           const MkDocumentPaneController &pane);

    void publishTrackedPaths() const;
    void bind(MkDocumentPaneController &pane, bool on) const;
    MkDocumentPaneController *paneForReference(const MkCloudDocumentReference &reference);
    // The tracked (pane, reference) pairs still valid, stale ones dropped.
    PaneReferences validTrackedEntries();
    PaneReferences affectedEntries(bool isFolder, const QString &itemId,
                                   const std::optional<QString> &providerAccountId,
                                   const QString &remotePath, const QString &workspaceId);
    QCoro::Task<bool> confirmAffected(PaneReferences affected);
    QCoro::Task<void> openSourceFile(MkDocumentPaneController &pane,
                                     const MkCloudDocumentReference &reference,
                                     std::optional<int> initialLineNumber = std::nullopt,
                                     std::optional<int> initialBlockIndex = std::nullopt);
    // Opens into an untracked pane: opening entry, binding, load, then tracking.
    QCoro::Task<bool> openIntoPane(QPointer<MkDocumentPaneController> pane,
                                   MkCloudDocumentReference reference,
                                   std::optional<int> initialLineNumber,
                                   std::optional<int> initialBlockIndex);
    QCoro::Task<bool> refreshExistingDocument(QPointer<MkDocumentPaneController> pane,
                                              MkCloudDocumentReference reference,
                                              std::optional<int> initialLineNumber = std::nullopt,
                                              std::optional<int> initialBlockIndex = std::nullopt);
    QCoro::Task<bool> confirmCloseIfDirty(MkDocumentPaneController &pane);

    MkCloudDocumentOpenOperations m_operations;
    // Lookups forget panes that switched files, also through const access.
    mutable PaneReferences m_trackedReferences;
    PaneReferences m_openingReferences;
};
