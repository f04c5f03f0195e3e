#pragma once

#include "foundation/mk_time.h"
#include "srs/review_events/mk_srs_review_event.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The review events that one process flushed at one time. Its id is the SHA-256 of its payload
// (creation time, daily folder date and events), so the same batch can be written, copied,
// uploaded and imported any number of times and still counts once.
class MkReviewEventBatch
{
public:
    static constexpr const char *kSchema = "mnemark.review-events";
    // Reading refuses more; making a batch does not check it.
    static constexpr qsizetype kMaxEvents = 10'000;

    // The canonical union of `events`, created now (UTC, microseconds kept). Raises
    // MkArgumentException when the union is empty.
    static MkReviewEventBatch fromEvents(const QList<SrsReviewEvent> &events,
                                         const MkClock &clock = MkClock::system());
    // Reads and verifies a batch document of version 1 or 2; MkFormatException for the first
    // problem met.
    static MkReviewEventBatch fromJsonBytes(const QByteArray &bytes);

    // The compact UTF-8 document, always of version 2.
    QByteArray toJsonBytes() const;

    const QString &batchId() const { return m_batchId; }
    const MkDateTime &createdAt() const { return m_createdAt; }
    const QString &dailyFolderDate() const { return m_dailyFolderDate; }
    const QList<SrsReviewEvent> &events() const { return m_events; }

private:
    MkReviewEventBatch(QString batchId, MkDateTime createdAt, QString dailyFolderDate,
                       QList<SrsReviewEvent> events);

    QString m_batchId;
    MkDateTime m_createdAt;
    QString m_dailyFolderDate;
    QList<SrsReviewEvent> m_events;
};
