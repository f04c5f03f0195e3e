#pragma once

#include "cloud/review_events/mk_cloud_review_event_store.h"
#include "foundation/mk_time.h"
#include "srs/review_events/mk_local_review_event_import_result.h"

#include <QSet>
#include <QString>

class MkCloudRuntimeClient;
struct MkCloudReviewEventFileSnapshot;

// Imports a cloud workspace's review-event files, which the sync worker hands over as cached
// copies, into the workspace's search index. Which files (at which revision, in which scope) are
// imported is kept in the index's metadata, so an unchanged file is read once per scope.
class MkCloudRuntimeReviewEventStore : public MkCloudReviewEventStore
{
public:
    static inline const QString kImportedItemsKey =
        QStringLiteral("cloud.review-events.imported-items.v1");
    // Read beside the current key, never written: imports recorded before it was shared.
    static inline const QString kLegacyImportedItemsKey =
        QStringLiteral("onedrive.review-events.imported-items.v1");
    static constexpr qint64 kMaximumLogBytes = 67'108'864;
    static constexpr qint64 kDefaultMaximumBatchBytes = 4'194'304;

    // `runtime` and `clock` must outlive the store.
    MkCloudRuntimeReviewEventStore(QString workspaceId, MkCloudRuntimeClient &runtime,
                                   qint64 maximumBatchBytes = kDefaultMaximumBatchBytes,
                                   const MkClock &clock = MkClock::system());

    const QString &workspaceId() const override { return m_workspaceId; }
    MkCloudRuntimeClient &runtime() const { return m_runtime; }

    QCoro::Task<MkCloudReviewEventImportResult> importUnseen(SearchIndex &index) override;
    QCoro::Task<MkCloudReviewEventImportResult> importAll(SearchIndex &index) override;

    // "v2:<scope>:<item id>@<revision or unknown>" for a device log, the item id for a batch.
    static QString importKey(const MkCloudReviewEventFileSnapshot &file,
                             MkReviewEventScanScope scope);
    // Both records merged; anything unreadable counts as nothing imported.
    static QSet<QString> loadImportedKeys(SearchIndex &index);

private:
    QCoro::Task<MkCloudReviewEventImportResult> import(SearchIndex &index,
                                                       MkReviewEventScanScope scope);
    void logFileFailure(const MkCloudReviewEventFileSnapshot &file,
                        const std::exception_ptr &failure) const;

    QString m_workspaceId;
    MkCloudRuntimeClient &m_runtime;
    qint64 m_maximumBatchBytes;
    const MkClock &m_clock;
};
