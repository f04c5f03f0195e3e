#pragma once

#include "cloud/mk_cloud_workspace_config.h"
#include "cloud/providers/onedrive/onedrive_graph_service.h"
#include "cloud/review_events/mk_cloud_review_event_store.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_time.h"
#include "srs/review_events/mk_local_review_event_import_result.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// A failure of the OneDrive review-event store; it carries a message only.
class OneDriveReviewEventStoreException : public MkException
{
public:
    using MkException::MkException;
};

// Reads a OneDrive workspace's review-event files straight from OneDrive: the per-device logs
// of ".mnemark/review-events/v2" and the batch files of ".mnemark/review-events/daily/<day>",
// and records their events in the search index. What was imported is kept in the index's
// metadata, so a file is read again only after it changed; a file that failed is tried again
// by the next import.
class OneDriveReviewEventStore : public MkCloudReviewEventStore
{
public:
    static constexpr qint64 kMaximumBatchBytes = 4'194'304;
    static constexpr qint64 kMaximumLogBytes = 67'108'864;
    static inline const QString kImportedItemsKey =
        QStringLiteral("onedrive.review-events.imported-items.v1");

    OneDriveReviewEventStore(std::shared_ptr<const OneDriveGraphService> service,
                             MkCloudWorkspaceConfig workspace, MkCloudProviderSession session,
                             const MkClock &clock = MkClock::system());

    QCoro::Task<MkCloudReviewEventImportResult> importAll(SearchIndex &index) override;
    QCoro::Task<MkCloudReviewEventImportResult> importUnseen(SearchIndex &index) override;

    const QString &workspaceId() const override { return m_workspace.id(); }

    // "^\d{4}-\d{2}-\d{2}$": the names of the day folders.
    static const QRegularExpression &dailyFolderPattern();

private:
    QCoro::Task<MkCloudReviewEventImportResult> importFiles(SearchIndex &index,
                                                            MkReviewEventScanScope scope);
    QCoro::Task<MkCloudReviewEventImportResult> importClientLogs(SearchIndex &index,
                                                                 MkReviewEventScanScope scope);
    static bool includeClientLog(const QString &name, const MkDateTime &now,
                                 MkReviewEventScanScope scope);
    static QString mutableImportKey(const MkCloudProviderItem &item, MkReviewEventScanScope scope);
    static QSet<QString> loadImportedItemIds(SearchIndex &index);
    static void saveImportedItemIds(SearchIndex &index, const QSet<QString> &ids);
    // The last folder of the path from the workspace root, none when one is missing.
    QCoro::Task<std::optional<MkCloudProviderItem>> findFolderPath(QStringList names);
    QCoro::Task<std::optional<MkCloudProviderItem>> findChild(QString name, QString parentItemId);
    QCoro::Task<QList<MkCloudProviderItem>> listChildren(QString parentItemId);
    void logFailure(const QString &message, const MkCloudProviderItem &item,
                    const std::exception_ptr &failure) const;

    std::shared_ptr<const OneDriveGraphService> m_service;
    MkCloudWorkspaceConfig m_workspace;
    MkCloudProviderSession m_session;
    const MkClock &m_clock;
};
