#pragma once

#include "cloud/providers/google_drive/google_drive_api_service.h"
#include "cloud/providers/google_drive/mk_google_drive_workspace_config.h"
#include "cloud/runtime/mk_cloud_provider_api.h"
#include "foundation/mk_time.h"

#include <QHash>

#include <memory>
#include <optional>

// The sync worker's view of a Google Drive folder. Item ids are Drive file ids; Docs, Sheets and
// shortcuts are hidden from listings and refused, every write to an existing item re-reads it
// first, and remote changes come from the Drive changes feed.
class GoogleDriveCloudProviderApi : public MkCloudProviderApi
{
public:
    GoogleDriveCloudProviderApi(std::shared_ptr<const GoogleDriveApiService> service,
                                MkGoogleDriveWorkspaceConfig configuration,
                                const MkClock &clock = MkClock::system());

    QString providerId() const override;
    QString changeCursorStateKey() const override;
    void attachSession(const MkCloudProviderSession &session) override;
    // Keeps the last session until it is replaced or expires.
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

    static MkCloudProviderItem providerItem(const GoogleDriveItem &item);
    // Folders and uploaded files; not Docs, Sheets and the like, nor shortcuts.
    static bool isSupportedItem(const GoogleDriveItem &item);
    static void requireSupportedItem(const GoogleDriveItem &item);

private:
    GoogleDriveSession requireSession() const;
    // Every child counts, hidden ones included: Drive would keep both names.
    QCoro::Task<void> requireAvailableName(QString parentItemId, QString name,
                                           std::optional<QString> excludingItemId = {}) const;
    // Membership of the workspace, remembered per file id for one change load.
    QCoro::Task<bool> isInWorkspace(GoogleDriveItem item, QHash<QString, bool> &memo) const;

    std::shared_ptr<const GoogleDriveApiService> m_service;
    MkGoogleDriveWorkspaceConfig m_configuration;
    const MkClock &m_clock;
    std::optional<MkCloudProviderSession> m_session;
};
