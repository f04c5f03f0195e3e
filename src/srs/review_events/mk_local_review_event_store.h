#pragma once

#include "foundation/mk_time.h"
#include "srs/review_events/mk_local_review_event_import_result.h"
#include "srs/review_events/mk_review_event_batch.h"
#include "srs/review_events/mk_review_event_client_id_store.h"
#include "srs/review_events/mk_review_event_compaction_result.h"
#include "srs/review_events/mk_review_event_log_codec.h"

#include <QDir>
#include <QFileInfoList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

class QRegularExpression;

// The review history of one root folder of a workspace, kept as plain files in it (see
// MkLocalReviewEventLayout): appends this installation's batches to its daily log, folds older
// daily logs into monthly logs and older inbox files into archives, and reads back what the
// index has not seen. It holds nothing but its root; all state is on disk, shared with other
// processes and devices.
class MkLocalReviewEventStore
{
public:
    explicit MkLocalReviewEventStore(
        QString rootPath, qsizetype maxBatchBytes = kMkReviewEventMaxLineBytes,
        MkReviewEventClientIdStore &clientIds = MkReviewEventClientIdStore::instance(),
        const MkClock &clock = MkClock::system());

    const QString &rootPath() const { return m_rootPath; }
    qsizetype maxBatchBytes() const { return m_maxBatchBytes; }

    // Completes once the batch is in this installation's daily log of the batch's UTC day; a
    // batch already there writes nothing. A document over maxBatchBytes fails with
    // MkFileSystemException "The review session is too large to save as one event batch." and
    // writes nothing.
    QCoro::Task<void> writeInboxBatch(MkReviewEventBatch batch) const;

    // Folds this installation's daily logs of earlier UTC days into its monthly logs, and inbox
    // day folders older than the automatic window into archives. Skipped (the empty result) while
    // another process compacts the root.
    QCoro::Task<MkReviewEventCompactionResult> compactEligibleInbox() const;

    // Events of files not yet imported; events before `eventCutoff` are dropped. A file that
    // cannot be read is counted, never raised.
    QCoro::Task<MkLocalReviewEventImportResult>
    readUnseen(QSet<QString> knownContentIds, std::optional<MkDateTime> eventCutoff,
               MkReviewEventScanScope scope) const;

private:
    enum class FileKind { inbox, log, archive };
    struct FileRead
    {
        QStringList contentIds;
        QList<SrsReviewEvent> events;
        FileKind kind = FileKind::inbox;
    };

    static const QRegularExpression &dateFolderPattern();
    static const QRegularExpression &dailyLogPattern();
    static const QRegularExpression &monthlyLogPattern();
    static std::optional<QString> contentIdFromName(const QString &fileName);
    // Files or folders directly in `folder`, hidden ones included and links left out, by path.
    static QFileInfoList directEntries(const QString &folder, QDir::Filters kind);

    static FileRead readEventFile(const QString &path, const QSet<QString> &knownContentIds,
                                  const std::optional<MkDateTime> &automaticNow,
                                  qsizetype maxBatchBytes);
    static void writeImmutableFileSync(const QString &path, const QByteArray &bytes);

    static MkReviewEventCompactionResult compactClientDailyLogsSync(const QString &root,
                                                                    const QString &clientId,
                                                                    const QString &today,
                                                                    qsizetype maxBatchBytes);
    static MkReviewEventCompactionResult compactInboxSync(const QString &root,
                                                          const QString &oldest,
                                                          qsizetype maxBatchBytes);

    static QStringList eventFiles(const QString &root, MkReviewEventScanScope scope,
                                  const MkDateTime &now);
    static MkLocalReviewEventImportResult
    readUnseenSync(const QString &root, const QSet<QString> &knownContentIds,
                   const std::optional<MkDateTime> &eventCutoff, MkReviewEventScanScope scope,
                   const MkDateTime &now, qsizetype maxBatchBytes);

    QString m_rootPath;
    qsizetype m_maxBatchBytes;
    MkReviewEventClientIdStore &m_clientIds;
    const MkClock &m_clock;
};
