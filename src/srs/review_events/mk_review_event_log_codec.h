#pragma once

#include "srs/review_events/mk_review_event_batch.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

// Every reader of a review-event log bounds one line by this many bytes, and every writer of a
// batch refuses a document longer than it.
inline constexpr qsizetype kMkReviewEventMaxLineBytes = 4'194'304;

// A decoded log: its batches in file order (the first line of each batch id only) and the bytes
// up to and including its last line feed. A last line without its line feed is still being
// written, or was cut off, and does not count.
struct MkReviewEventLogSnapshot
{
    QList<MkReviewEventBatch> batches;
    QByteArray completeBytes;

    QSet<QString> batchIds() const;
};

// Review-event logs: UTF-8 JSON Lines with one batch document per line, each line ended by a
// line feed.
class MkReviewEventLogCodec
{
public:
    MkReviewEventLogCodec() = delete;

    // Raises MkFormatException for text that is not UTF-8, a line over `maxLineBytes` ("Review-
    // event log line <n> exceeds its size limit.") or a line that is no valid batch.
    static MkReviewEventLogSnapshot decode(const QByteArray &bytes, qsizetype maxLineBytes);
    // The snapshot's complete lines, then one line for each batch whose id is neither in the
    // snapshot nor earlier in `batches`, so a batch is in a log at most once and a cut-off last
    // line goes.
    static QByteArray merge(const MkReviewEventLogSnapshot &snapshot,
                            const QList<MkReviewEventBatch> &batches);
    static QByteArray batchLine(const MkReviewEventBatch &batch);
};
