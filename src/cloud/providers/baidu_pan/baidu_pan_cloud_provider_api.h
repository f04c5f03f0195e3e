#pragma once

#include "cloud/providers/baidu_pan/baidu_pan_api_service.h"
#include "cloud/providers/baidu_pan/mk_baidu_pan_workspace_config.h"
#include "cloud/runtime/mk_cloud_provider_api.h"
#include "foundation/mk_time.h"

#include <memory>
#include <optional>

// The sync worker's view of a Baidu Pan folder. Item ids are absolute paths, the configured root
// id standing for the root path. Names must be free ignoring case before anything is created,
// copied or moved, listings with names that differ only in case are refused, and remote changes
// are found by comparing a recursive listing with the previous one, which travels as the cursor.
class BaiduPanCloudProviderApi : public MkCloudProviderApi
{
public:
    // `clock` decides session expiry and must outlive the adapter.
    BaiduPanCloudProviderApi(std::shared_ptr<const BaiduPanApiService> service,
                             MkBaiduPanWorkspaceConfig configuration,
                             const MkClock &clock = MkClock::system());

    QString providerId() const override;
    QString changeCursorStateKey() const override;
    void attachSession(const MkCloudProviderSession &session) override;
    // Keeps the last session until it is replaced or expires.
    void detachSession() override {}

    QCoro::Task<void> checkReachability() override;
    QCoro::Task<QList<MkCloudProviderItem>> listChildren(QString parentItemId) override;
    QCoro::Task<MkCloudProviderItem> loadItem(QString itemId) override;
    QCoro::Task<MkCloudProviderItem> createFolder(QString name, QString parentItemId) override;
    // `contentType` is not used: the drive keeps no content types.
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

    const MkBaiduPanWorkspaceConfig &configuration() const { return m_configuration; }

    static MkCloudProviderItem providerItem(const BaiduPanItem &item);
    // The path of a new child: the parent's path (the root path for the root id) without one
    // trailing "/", then "/" and the name.
    QString destinationPath(const QString &parentItemId, const QString &name) const;
    // The folder that holds a path: the configured root id when that folder is the root path.
    QString parentItemId(const QString &path) const;
    // The path below the root path; empty for the root itself, any other path unchanged.
    QString relativeWorkspacePath(const QString &path) const;
    // Whether a normalised drive path lies below the workspace's root path, without "." or ".."
    // pieces: only such items of a reply are listed or reported as changes.
    bool isInWorkspace(const QString &path) const;

private:
    BaiduPanSession requireSession() const;
    QString pathOf(const QString &itemId) const;
    // Lists through the adapter's own listChildren, so the root mapping and the ambiguity check
    // apply.
    QCoro::Task<void> requireAvailableName(QString parentItemId, QString name,
                                           std::optional<QString> excludingItemId = {});

    std::shared_ptr<const BaiduPanApiService> m_service;
    MkBaiduPanWorkspaceConfig m_configuration;
    const MkClock &m_clock;
    std::optional<MkCloudProviderSession> m_session;
};
