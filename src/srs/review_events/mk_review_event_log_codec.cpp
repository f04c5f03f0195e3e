/*
 * Turns the bytes of a review-event log into a snapshot of distinct batches, and builds the bytes
 * of a log with further batches added. Decoding cuts the input at its last line feed, checks and
 * splits what remains, then parses it line by line. Merging starts from the snapshot's kept bytes
 * and appends the batches whose ids are new, so merging the same batches into the decoded result
 * again adds nothing.
 */
#include "srs/review_events/mk_review_event_log_codec.h"

#include "foundation/mk_exceptions.h"
#include "srs/review_events/mk_review_event_text.h"

QSet<QString> MkReviewEventLogSnapshot::batchIds() const
{
    QSet<QString> ids;
    ids.reserve(batches.size());
    for (const MkReviewEventBatch &batch : batches) {
        ids.insert(batch.batchId());
    }
    return ids;
}

MkReviewEventLogSnapshot MkReviewEventLogCodec::decode(const QByteArray &bytes,
                                                       qsizetype maxLineBytes)
{
    MkReviewEventLogSnapshot snapshot;
    const qsizetype lastLineFeed = bytes.lastIndexOf('\n');
    if (lastLineFeed < 0) {
        return snapshot;
    }
    // Cutting before the UTF-8 check also keeps a character split by an interrupted write from
    // failing the whole log: "A\nB" keeps "A\n".
    snapshot.completeBytes = bytes.left(lastLineFeed + 1);
    mkReviewEventRequireUtf8(snapshot.completeBytes,
                             QStringLiteral("Review-event log is not valid UTF-8."));
    QSet<QString> seen;
    const QList<QByteArrayView> lines = mkReviewEventLines(snapshot.completeBytes);
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QByteArrayView line = lines.at(index);
        if (line.isEmpty()) {
            continue;
        }
        // The number in the message starts at one and counts the skipped blank lines too.
        if (line.size() > maxLineBytes) {
            throw MkFormatException(
                QStringLiteral("Review-event log line %1 exceeds its size limit.").arg(index + 1));
        }
        MkReviewEventBatch batch = MkReviewEventBatch::fromJsonBytes(line.toByteArray());
        if (!seen.contains(batch.batchId())) {
            seen.insert(batch.batchId());
            snapshot.batches.append(std::move(batch));
        }
    }
    return snapshot;
}

QByteArray MkReviewEventLogCodec::merge(const MkReviewEventLogSnapshot &snapshot,
                                        const QList<MkReviewEventBatch> &batches)
{
    QSet<QString> present = snapshot.batchIds();
    // Existing lines are carried over byte for byte, repeated batches included. A decoded
    // snapshot's bytes are empty or end in a line feed, so the first added batch starts on its own
    // line.
    QByteArray bytes = snapshot.completeBytes;
    for (const MkReviewEventBatch &batch : batches) {
        if (!present.contains(batch.batchId())) {
            present.insert(batch.batchId());
            bytes += batchLine(batch);
        }
    }
    return bytes;
}

QByteArray MkReviewEventLogCodec::batchLine(const MkReviewEventBatch &batch)
{
    return batch.toJsonBytes() + '\n';
}
