#pragma once

#include "cloud/mk_cloud_workspace_config.h"
#include "cloud/runtime/mk_cloud_provider_api.h"
#include "cloud/runtime/protocol/mk_cloud_source_records.h"
#include "cloud/workspace/index/mk_cloud_index_manifest.h"
#include "cloud/workspace/mk_cloud_document_reference.h"
#include "config/mk_workspace_index_exclude_rule.h"
#include "foundation/mk_paths.h"
#include "foundation/mk_single_shot_timer.h"
#include "foundation/mk_time.h"
#include "search/cards/mk_srs_card_id_document_update.h"
#include "search/cards/mk_srs_card_id_plan.h"
#include "search/content/mk_markdown_semantic_snapshot.h"
#include "srs/cards/mk_srs_card.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MkCloudRuntimeClient;
class NoteSearchWorkspaceModel;
class SearchIndex;

// A cloud note or folder found through its path in the cloud index.
struct MkCloudIndexedItem
{
    MkCloudProviderItem item;
    QString remotePath;

    bool operator==(const MkCloudIndexedItem &) const = default;
};

// How a saved or uploaded note reaches the index.
struct MkCloudUploadIndexing
{
    std::optional<MkMarkdownSemanticSnapshot> semanticSnapshot = std::nullopt;
    // Off for editor saves: the pass that the save interrupted waits for the next start.
    bool restartIndexing = true;
    bool checkSrsCardIdCollision = false;
};

// Time and timers of the controller; tests pass a manual clock.
struct MkCloudIndexEnvironment
{
    static constexpr std::chrono::milliseconds kDefaultCardIdentityLeaseTimeout{2500};

    const MkClock *clock = &MkClock::system();
    const MkTimerFactory *timers = &MkTimerFactory::system();
    // How long a card-id claim or resolution waits for the leases another process holds.
    std::chrono::milliseconds cardIdentityLeaseTimeout = kDefaultCardIdentityLeaseTimeout;
};

// Keeps the search index of the active cloud workspace in step with the remote tree that its
// sync worker mirrors. Cloud notes have no folder on disk, so every remote path is projected
// onto a logical path under a fixed root with a drive letter; what was indexed is remembered in
// a manifest stored in the index's metadata, so later passes skip unchanged items.
//
// Everything runs on the interface thread and interleaves only at waits: a generation counter,
// the active workspace re-checked after each wait and the identity of the runtime object decide
// whether a step may still write. Content is indexed in short-lived workers with connections of
// their own.
class MkCloudIndexController : public QObject
{
    Q_OBJECT

public:
    static inline const QString kManifestKey = QStringLiteral("cloud.remote-manifest.v1");
    static inline const QString kLogicalIndexFolder = QStringLiteral("C:\\.mnemark-cloud-index");
    static inline const QString kLogArea = QStringLiteral("cloud index");
    static constexpr std::chrono::milliseconds kDefaultContentIndexPause {150};
    static constexpr qint64 kDefaultMaximumIndexedContentBytes = 8 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kProgressInterval {100};
    // A pass saves its manifest after this many downloaded notes.
    static constexpr int kChangesPerManifestSave = 20;
    // How long a pass runs on the interface thread before it lets other events in.
    static constexpr qint64 kLongestStepMicroseconds = 16'000;
    static constexpr std::chrono::milliseconds kCardIdentityLeaseTimeout =
        MkCloudIndexEnvironment::kDefaultCardIdentityLeaseTimeout;
    static constexpr std::chrono::milliseconds kCardIdentityLeaseRetryDelay {5};

    // A shared owner, so that a pass waiting on the worker keeps the client it waits on even
    // when the workspace's runtime is replaced meanwhile.
    using RuntimeProvider = std::function<std::shared_ptr<MkCloudRuntimeClient>()>;
    using ExcludeRulesProvider = std::function<QList<WorkspaceIndexExcludeRule>()>;
    using DocumentOpenTest = std::function<bool(const QString &itemId)>;

    MkCloudIndexController(RuntimeProvider runtimeProvider, NoteSearchWorkspaceModel &viewModel,
                           std::function<void()> onIndexChanged,
                           ExcludeRulesProvider excludeRulesProvider,
                           std::chrono::milliseconds contentIndexPause = kDefaultContentIndexPause,
                           qint64 maximumIndexedContentBytes = kDefaultMaximumIndexedContentBytes,
                           MkCloudIndexEnvironment environment = {}, QObject *parent = nullptr);
    ~MkCloudIndexController() override;

    // Logical paths: C:\.mnemark-cloud-index\<workspace id>\<segments joined with "\">. A
    // backslash inside a remote name becomes "_". None for a remote path with a "." or ".."
    // segment, which would otherwise fold onto another item's path.
    static QString logicalRoot(const QString &workspaceId);
    static QString logicalSegment(const QString &segment);
    static std::optional<QString> logicalPath(const QString &workspaceId, const QString &remotePath);
    // The rules of logical paths on every host.
    static const MkPathRules &logicalPathRules();

    // Indexes the workspace into `index` with a new full pass, superseding any running one.
    QFuture<void> start(std::shared_ptr<SearchIndex> index, MkCloudWorkspaceConfig config);
    // Supersedes running work and forgets the workspace; the running pass stops at its next check.
    void stop();
    // A new full pass of the active workspace while its runtime runs, else nothing.
    QFuture<void> refresh();
    // Clears the index and refills it from the worker's listing.
    QFuture<void> rebuild();
    // `path` relative to the logical root, with either separator.
    std::optional<MkCloudIndexedItem> indexedItemForPath(const QString &path);

    // Remote changes reported by the worker; waits for the running pass instead of superseding it.
    QCoro::Task<void> applyRemoteChanges(QList<MkCloudRemoteChange> changes, QString workspaceId);
    // True only when the check was asked for and a card id of the note is also used elsewhere.
    QCoro::Task<bool> recordUploadedMarkdown(MkCloudProviderItem item, QString text,
                                             MkCloudDocumentReference reference,
                                             MkCloudUploadIndexing indexing = {});
    QCoro::Task<void> recordRenamedItem(MkCloudProviderItem item, QString remotePath,
                                        QString oldRemotePath, QString workspaceId);
    QCoro::Task<void> recordDeletedItem(QString remotePath, QString workspaceId);
    QCoro::Task<void> recordCreatedFolder(MkCloudProviderItem item, QString remotePath,
                                          QString workspaceId);

    // After a save of `reference` whose card ids other notes also use: the saved note keeps
    // them, the other notes' cards get derived ids through background saves.
    QCoro::Task<SrsCardEditIdResult> claimCardIdsForEditedDocument(DocumentOpenTest isDocumentOpen,
                                                                   MkCloudDocumentReference reference);
    // Duplicate ids resolved with the user's chosen owners.
    QCoro::Task<SrsCardIdResolutionResult>
    resolveCardIdCollisions(QHash<QString, SrsCard> choices, DocumentOpenTest isDocumentOpen);

    // Indexes one note in a worker thread with a connection of its own, closed on every path.
    static QCoro::Task<void>
    indexContentInWorker(QString databasePath, QString text, MkDateTime modifiedAt,
                         QString logicalPath, QString logicalRoot, qint64 size,
                         std::optional<MkMarkdownSemanticSnapshot> snapshot = std::nullopt);

    qint64 generation() const { return m_generation; }
    const std::optional<QString> &activeWorkspaceId() const { return m_activeWorkspaceId; }
    // The latest full pass or rebuild; invalid before the first.
    const QFuture<void> &currentPass() const { return m_currentPass; }

private:
    struct PreparedCloudCardIdUpdate
    {
        MkCloudIndexedItem indexedItem;
        MkCloudSourceSnapshot snapshot;
        QByteArray bytes;
        QString text;
    };
    using CardIdResults = QHash<QString, SrsCardIdDocumentUpdateStatus>;
    struct CardIdRun;

    bool isCurrent(qint64 generation, const MkCloudWorkspaceConfig &config) const;
    bool isViewModelActive(const QString &workspaceId) const;
    // Whether the workspace is still the one in activeConfig and the view model.
    bool isStillActive(const QString &workspaceId) const;
    std::shared_ptr<MkCloudRuntimeClient> runtime() const;
    QList<WorkspaceIndexExcludeRule> excludeRules() const;
    bool isExcluded(bool isDirectory, const QString &logicalPath, const QString &logicalRoot,
                    const QList<WorkspaceIndexExcludeRule> &rules) const;
    static bool isMarkdownFile(const QString &name);
    static MkDateTime modificationTime(const std::optional<MkDateTime> &time);
    static MkCloudProviderItem itemOfEntry(const MkCloudDirectoryEntry &entry);
    static MkCloudProviderItem itemOfChange(const MkCloudRemoteChange &change);
    void removeDerivedPath(SearchIndex &index, bool isFolder, const QString &logicalRoot,
                           CloudManifest &manifest, const QString &remotePath);
    static void removeManifestSubtree(CloudManifest &manifest, const QString &remotePath,
                                      bool isFolder);
    void restartAfterIdentityHandling(const MkCloudWorkspaceConfig &config,
                                      std::shared_ptr<SearchIndex> index);
    // The manifest as stored now; the reference stays valid until the next read or write.
    const CloudManifest &readManifest(const std::shared_ptr<SearchIndex> &index);
    CloudManifest loadManifest(const std::shared_ptr<SearchIndex> &index)
    {
        return readManifest(index);
    }
    void saveManifest(const std::shared_ptr<SearchIndex> &index, const CloudManifest &manifest);
    void dropManifestCache();
    void clearProgress();
    void notifyIndexChanged();
    QCoro::Task<void> waitForCurrentPass();
    QCoro::Task<void> pause(std::chrono::milliseconds delay);
    static QCoro::Task<void> yieldToEventLoop();
    // Bumps the generation, cancels the scan, clears progress when asked and waits for the
    // running pass; true when the workspace is still active afterwards.
    QCoro::Task<bool> supersede(QString workspaceId, bool clearViewProgress);
    // The opening of the recording operations: the workspace and index they write, once the
    // running pass has been superseded; none when the workspace is not (or no longer) active.
    struct RecordingStart
    {
        MkCloudWorkspaceConfig config;
        std::shared_ptr<SearchIndex> index;
    };
    QCoro::Task<std::optional<RecordingStart>> beginRecording(QString workspaceId);
    void finishRecording(const MkCloudWorkspaceConfig &config, std::shared_ptr<SearchIndex> index,
                         const CloudManifest &manifest, bool restart);
    bool hasActiveRuntimeFor(const QString &workspaceId) const;

    // The full pass.
    // The whole cached copy of a cloud file; none when it does not exist.
    static std::optional<QByteArray> readCachedCopy(const QString &cachePath);
    static QByteArray readCachedFile(const QString &cachePath);
    QCoro::Task<void> indexWorkspace(qint64 generation, std::shared_ptr<SearchIndex> index,
                                     MkCloudWorkspaceConfig config);
    QCoro::Task<void> rebuildWorkspace(std::shared_ptr<MkCloudRuntimeClient> runtime, qint64 generation,
                                       std::shared_ptr<SearchIndex> index,
                                       QFuture<void> previousPass, MkCloudWorkspaceConfig config);
    QFuture<void> startPass(std::shared_ptr<SearchIndex> index, MkCloudWorkspaceConfig config);

    // Card ids.
    QCoro::Task<void> prepareCardIdUpdate(CardIdRun &run, QString path);
    QCoro::Task<void> rewritePreparedNote(CardIdRun &run, QString path);
    QCoro::Task<void> runClaimAction(CardIdRun &run);
    QCoro::Task<void> runResolveAction(CardIdRun &run, QHash<QString, SrsCard> choices);
    QCoro::Task<void> withCardIdentityLeases(CardIdRun &run, bool resolving,
                                             QHash<QString, SrsCard> choices);
    bool isCardIdRunCurrent(const CardIdRun &run) const;
    // Indexes the cached copy of a prepared note as it is now; false when it is gone.
    bool indexCachedCopy(CardIdRun &run, const QString &path);
    static bool sameCardIdPlan(const SrsCardIdPlan &a, const SrsCardIdPlan &b);
    static bool sameStrings(const MkOrderedIdSet &a, const MkOrderedIdSet &b);
    static SrsCardIdResolutionResult cloudResolutionResult(const MkOrderedIdSet &appliedIds,
                                                           const SrsCardIdPlan &plan,
                                                           const CardIdResults &results);
    static MkOrderedIdSet unresolvedAfter(const SrsCardIdPlan &plan,
                                          const MkOrderedIdSet &appliedIds);
    static QList<SrsCardIdDocumentUpdateResult> sortedResults(const CardIdResults &results);

    RuntimeProvider m_runtimeProvider;
    NoteSearchWorkspaceModel &m_viewModel;
    std::function<void()> m_onIndexChanged;
    ExcludeRulesProvider m_excludeRulesProvider;
    std::chrono::milliseconds m_contentIndexPause;
    qint64 m_maximumIndexedContentBytes;
    MkCloudIndexEnvironment m_environment;
    qint64 m_generation = 0;
    std::optional<QString> m_activeWorkspaceId;
    QFuture<void> m_currentPass;
    std::optional<MkCloudWorkspaceConfig> m_activeConfig;
    std::shared_ptr<SearchIndex> m_activeIndex;

    // The last manifest read or written, valid while the stored text is unchanged: the
    // database's data version tells when another connection may have written it.
    struct ManifestCache
    {
        std::weak_ptr<SearchIndex> index;
        qint64 dataVersion = 0;
        QString text;
        CloudManifest manifest;
    };
    std::optional<ManifestCache> m_manifestCache;
    CloudManifestEncoder m_manifestEncoder;
};
