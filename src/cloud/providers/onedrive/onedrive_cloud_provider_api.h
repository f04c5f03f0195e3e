#pragma once

#include "cloud/mk_cloud_workspace_config.h"
#include "cloud/providers/onedrive/onedrive_graph_service.h"
#include "cloud/runtime/mk_cloud_provider_api.h"
#include "foundation/mk_time.h"

#include <memory>
#include <optional>

// The sync worker's view of a OneDrive folder: Graph item ids in the workspace's drive, writes
// guarded by the item's eTag as precondition, and remote changes from the Graph delta feed.
class OneDriveCloudProviderApi : public MkCloudProviderApi
{
public:
    // `configuration.providerAccountId()` is the drive id, `rootItemId()` the workspace root.
    OneDriveCloudProviderApi(std::shared_ptr<const OneDriveGraphService> service,
                             MkCloudWorkspaceConfig configuration,
                             const MkClock &clock = MkClock::system());

    QString providerId() const override;
    QString changeCursorStateKey() const override;
    void attachSession(const MkCloudProviderSession &session) override;
    // Keeps the session: it stays in place until replaced or expired.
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

    const MkCloudWorkspaceConfig &configuration() const { return m_configuration; }

    static MkCloudProviderChange providerChange(const OneDriveDeltaEntry &entry);

private:
    MkCloudProviderSession requireSession() const;
    // The eTag a conditional write sends; staleRevision before any request without one.
    static QString requireRevision(const std::optional<QString> &eTag);
    QString driveId() const { return m_configuration.providerAccountId(); }

    std::shared_ptr<const OneDriveGraphService> m_service;
    MkCloudWorkspaceConfig m_configuration;
    const MkClock &m_clock;
    std::optional<MkCloudProviderSession> m_session;
};
