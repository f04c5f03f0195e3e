#pragma once

#include "cloud/providers/webdav/mk_webdav_workspace_config.h"
#include "cloud/providers/webdav/webdav_api_service.h"
#include "cloud/runtime/mk_cloud_provider_api.h"
#include "foundation/mk_time.h"

#include <functional>
#include <memory>
#include <optional>

// The sync worker's view of a WebDAV folder. Item ids are resource URLs; every write that
// changes an existing file is checked against the revision the caller expects: by the server
// through the strong ETag where it enforces If-Match (Apache), else here, right before a staged
// and verified upload is renamed over the file (rclone, nginx: no ETag in listings, none
// enforced). Remote changes are found by comparing whole listings (the change cursor is the
// previous listing).
class WebDavCloudProviderApi : public MkCloudProviderApi
{
public:
    WebDavCloudProviderApi(std::shared_ptr<const WebDavApiService> service,
                           MkWebDavWorkspaceConfig configuration,
                           const MkClock &clock = MkClock::system());

    QString providerId() const override;
    QString changeCursorStateKey() const override;
    void attachSession(const MkCloudProviderSession &session) override;
    // Drops the session: until the next attach every operation fails without a request.
    void detachSession() override;

    QCoro::Task<void> checkReachability() override;
    QCoro::Task<QList<MkCloudProviderItem>> listChildren(QString parentItemId) override;
    QCoro::Task<MkCloudProviderItem> loadItem(QString itemId) override;
    QCoro::Task<MkCloudProviderItem> createFolder(QString name, QString parentItemId) override;
    QCoro::Task<MkCloudProviderItem> createFile(QByteArray bytes, QString contentType,
                                                QString name, QString parentItemId) override;
    QCoro::Task<MkCloudProviderItem> replaceFileContent(QByteArray bytes,
                                                        std::optional<QString> eTag,
                                                        QString itemId) override;
    QCoro::Task<MkCloudProviderItem> copyItem(QString destinationParentItemId, QString itemId,
                                              QString name) override;
    QCoro::Task<MkCloudProviderItem> moveItem(QString destinationParentItemId,
                                              std::optional<QString> eTag, QString itemId,
                                              QString name) override;
    QCoro::Task<void> deleteItem(std::optional<QString> eTag, QString itemId) override;
    QCoro::Task<QByteArray> downloadFile(QString itemId, qint64 maximumBytes) override;
    QCoro::Task<MkCloudProviderChangeBatch> loadChanges(bool latest, QString rootItemId,
                                                        std::optional<QString> cursor) override;
    QCoro::Task<MkCloudReviewBatchWriteReceipt> writeReviewEventBatch(MkReviewEventBatch batch,
                                                                      QString clientId) override;

    // The item record of the cloud code.
    static MkCloudProviderItem providerItem(const WebDavItem &item);
    // The parent's URL; the configured root text exactly when the parent is the root.
    QString parentItemId(const QUrl &item) const;
    // The item's decoded segments below the root, joined with "/".
    QString relativeWorkspacePath(const QUrl &item) const;
    static bool sameResource(const QUrl &a, const QUrl &b);

private:
    WebDavSession requireSession() const;
    // Probed once: see WebDavApiService::enforcesWritePreconditions.
    QCoro::Task<bool> enforcesWritePreconditions();
    // The upload folder and what it holds, and the write probe.
    bool isOwnTransientItem(const QUrl &item) const;
    // ".mnemark/" and ".mnemark/uploads/" below the root.
    QString metadataFolderId() const;
    QString uploadFolderId() const;
    // The bytes under a new name in the upload folder (made on first use), read back and
    // compared; transient when the server holds anything else.
    QCoro::Task<WebDavItem> stageUpload(QByteArray bytes, QString contentType);
    QCoro::Task<void> discardStagedUpload(QString stagedId);
    // Runs the move of a staged upload onto its target; a move that fails counts as done when the
    // target holds exactly the bytes, and otherwise the staged file is removed.
    QCoro::Task<WebDavItem> landStagedUpload(QString stagedId, QString targetId, QByteArray bytes,
                                             std::function<QCoro::Task<WebDavItem>()> move);
    // The item at `itemId` when it is a file holding exactly `bytes`; none otherwise.
    QCoro::Task<std::optional<WebDavItem>> holdingExactly(QString itemId, QByteArray bytes);

    std::shared_ptr<const WebDavApiService> m_service;
    MkWebDavWorkspaceConfig m_configuration;
    const MkClock &m_clock;
    std::optional<MkCloudProviderSession> m_session;
    std::optional<bool> m_enforcesWritePreconditions;
    bool m_uploadFolderReady = false;
};
