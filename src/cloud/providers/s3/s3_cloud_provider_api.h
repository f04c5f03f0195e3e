#pragma once

#include "cloud/providers/s3/mk_s3_workspace_config.h"
#include "cloud/providers/s3/s3_api_service.h"
#include "cloud/runtime/mk_cloud_provider_api.h"
#include "foundation/mk_time.h"

#include <memory>
#include <optional>

// The sync worker's view of an S3 workspace. Listings refuse names that differ only in case,
// replacements re-read the object and must see a new revision afterwards, and remote changes
// are found by comparing a full listing with the previous one, which travels as the cursor.
class S3CloudProviderApi : public MkCloudProviderApi
{
public:
    // `clock` decides session expiry and must outlive the adapter.
    S3CloudProviderApi(std::unique_ptr<S3ApiService> service, MkS3WorkspaceConfig configuration,
                       const MkClock &clock = MkClock::system());

    QString providerId() const override;
    QString changeCursorStateKey() const override;
    void attachSession(const MkCloudProviderSession &session) override;
    // The last session stays until it is replaced or expires.
    void detachSession() override {}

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

    const S3ApiService &service() const { return *m_service; }
    S3ApiService &service() { return *m_service; }
    const MkS3WorkspaceConfig &configuration() const { return m_configuration; }

    // The folder that holds a key: the configured root id for an item directly under the root
    // prefix, else the key's parent folder key.
    QString parentItemId(const QString &key) const;
    // The key without the root prefix and without one trailing "/".
    QString relativeWorkspacePath(const QString &key) const;
    MkCloudProviderItem providerItem(const S3Item &item) const;

private:
    S3Session requireSession() const;

    QCoro::Task<void> reachabilityBody();
    QCoro::Task<QList<MkCloudProviderItem>> listChildrenBody(QString parentItemId);
    QCoro::Task<MkCloudProviderItem> loadItemBody(QString itemId);
    QCoro::Task<MkCloudProviderItem> createFolderBody(QString name, QString parentItemId);
    QCoro::Task<MkCloudProviderItem> createFileBody(QByteArray bytes, QString contentType,
                                                    QString name, QString parentItemId);
    QCoro::Task<MkCloudProviderItem> replaceBody(QByteArray bytes, std::optional<QString> eTag,
                                                 QString itemId);
    QCoro::Task<MkCloudProviderItem> copyBody(QString destinationParentItemId, QString itemId,
                                              QString name);
    QCoro::Task<MkCloudProviderItem> moveBody(QString destinationParentItemId,
                                              std::optional<QString> eTag, QString itemId,
                                              QString name);
    QCoro::Task<void> deleteBody(std::optional<QString> eTag, QString itemId);
    QCoro::Task<QByteArray> downloadBody(QString itemId, qint64 maximumBytes);
    QCoro::Task<MkCloudProviderChangeBatch> changesBody(bool latest,
                                                        std::optional<QString> cursor);

    std::unique_ptr<S3ApiService> m_service;
    MkS3WorkspaceConfig m_configuration;
    const MkClock *m_clock;
    std::optional<MkCloudProviderSession> m_session;
};
