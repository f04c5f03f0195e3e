#pragma once

#include "cloud/providers/dropbox/dropbox_api_service.h"
#include "cloud/providers/dropbox/mk_dropbox_workspace_config.h"
#include "cloud/runtime/mk_cloud_provider_api.h"
#include "foundation/mk_time.h"

#include <memory>
#include <optional>

// The sync worker's view of a Dropbox folder. Item ids are Dropbox ids, passed where the service
// takes a path, and the workspace root stands for its path; remote changes come from the
// list-folder feed.
class DropboxCloudProviderApi : public MkCloudProviderApi
{
public:
    DropboxCloudProviderApi(std::shared_ptr<const DropboxApiService> service,
                            MkDropboxWorkspaceConfig configuration,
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

    static MkCloudProviderItem providerItem(const DropboxItem &item);
    // "\" as "/", trimmed, lower case, one leading and no trailing "/"; empty for the root.
    static QString normalizeDropboxPath(const QString &path);
    // The path below the workspace root in its own letter case; empty for the root itself, none
    // outside it.
    std::optional<QString> relativeWorkspacePath(const QString &path) const;

private:
    DropboxSession requireSession() const;
    // The path the root mapping gives an id.
    QString servicePath(const QString &itemId) const;
    QCoro::Task<QString> destinationPath(QString parentItemId, QString name) const;
    QCoro::Task<void> verifyRevision(QString itemId, std::optional<QString> eTag) const;

    std::shared_ptr<const DropboxApiService> m_service;
    MkDropboxWorkspaceConfig m_configuration;
    const MkClock &m_clock;
    std::optional<MkCloudProviderSession> m_session;
};
