#pragma once

#include "srs/review_events/mk_srs_review_event.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A month of review events in one immutable gzip file of JSON lines: a header line, then one
// event per line. Its id is the SHA-256 of its payload (the file's text with a header that
// leaves the id out), taken over the canonical union, so reordered lines still verify.
class MkReviewEventArchive
{
public:
    static constexpr const char *kSchema = "mnemark.review-events.archive";
    static constexpr qsizetype kMaxEvents = 500'000;
    // Bounds both the payload of a new archive and what reading may inflate.
    static constexpr qsizetype kMaxUncompressedBytes = 67'108'864;

    // Raises MkFormatException for an invalid month, MkArgumentException for no events, too many
    // or too large a payload.
    static MkReviewEventArchive fromEvents(const QList<SrsReviewEvent> &events,
                                           const QString &uploadMonth);
    // Reads and verifies an archive of version 1 or 2; MkFormatException for the first problem
    // met. Stops inflating as soon as more than kMaxUncompressedBytes have come out.
    static MkReviewEventArchive fromGzipBytes(const QByteArray &bytes);

    QByteArray toGzipBytes() const;

    const QString &archiveId() const { return m_archiveId; }
    const QString &uploadMonth() const { return m_uploadMonth; }
    const QList<SrsReviewEvent> &events() const { return m_events; }

private:
    MkReviewEventArchive(QString archiveId, QString uploadMonth, QList<SrsReviewEvent> events);

    QString m_archiveId;
    QString m_uploadMonth;
    QList<SrsReviewEvent> m_events;
};
