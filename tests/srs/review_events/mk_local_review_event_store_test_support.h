/*
 * Gives the store tests a disposable workspace, a fixed time, and builders for batches, log bytes
 * and paths. The store and the path helpers start from the same workspace root inside a temporary
 * folder, so both are aimed at one tree. The static builders make batches at chosen times and turn
 * them into log bytes, or into id lists to compare with what was read back.
 */
#pragma once

#include "filesystem/mk_file_test_support.h"
#include "foundation/mk_async.h"
#include "srs/review_events/mk_local_review_event_layout.h"
#include "srs/review_events/mk_local_review_event_store.h"
#include "srs/review_events/mk_review_event_batch.h"
#include "srs/review_events/mk_review_event_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A workspace root, a roaming root with this installation's client id, and a clock at noon UTC
// of 2025-03-21 (the automatic window then runs from 2025-03-02).
class MkLocalReviewEventStoreFixture : public testing::Test
{
protected:
    // Declaration order matters from here on: members are initialised top to bottom, the two roots
    // read `scratch`, and the store takes `root`, `clientIds` and `clock`.
    QTemporaryDir scratch;
    QString root = scratch.path() + QStringLiteral("/workspace");
    QString roaming = scratch.path() + QStringLiteral("/roaming");
    MkReviewEventClientIdStore clientIds {[this] { return roaming; }};
    MkManualClock clock {utcAt(2025, 3, 21, 12)};
    MkLocalReviewEventStore store {root, kMkReviewEventMaxLineBytes, clientIds, clock};

    QString clientId() { return mkWaitFor(clientIds.loadShared()); }
    QString otherClientId() const { return QStringLiteral("c1_00000000000000000000000000000000"); }
    QString logRoot() const { return MkLocalReviewEventLayout::clientLogRoot(root); }
    QString inboxRoot() const { return MkLocalReviewEventLayout::inboxRoot(root); }
    QString dailyLog(const MkDateTime &day, const QString &id) const
    {
        return logRoot() + u'/' + MkLocalReviewEventLayout::dailyLogFileName(day, id);
    }
    QString monthlyLog(const MkDateTime &month, const QString &id) const
    {
        return logRoot() + u'/' + MkLocalReviewEventLayout::monthlyLogFileName(month, id);
    }

public:
    static MkReviewEventBatch batchAt(const MkDateTime &createdAt,
                                      const QList<SrsReviewEvent> &events)
    {
        const MkManualClock at(createdAt);
        return MkReviewEventBatch::fromEvents(events, at);
    }
    // A batch of one event of its own, made at `createdAt`.
    static MkReviewEventBatch singleBatchAt(const MkDateTime &createdAt, const QString &cardId)
    {
        // The event lies one minute before the batch, so a `createdAt` of 00:00:30 puts it on the
        // previous UTC day.
        return batchAt(createdAt, {reviewEventAt(cardId, createdAt.addSeconds(-60))});
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        // A failed assertion leaves only this helper; the calling test runs on.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        mkWriteBytes(path, bytes);
    }
    // Keeps the given order and any repeats, so a log with one batch on two lines can be built.
    static QByteArray logOf(const QList<MkReviewEventBatch> &batches)
    {
        QByteArray bytes;
        for (const MkReviewEventBatch &batch : batches) {
            bytes += MkReviewEventLogCodec::batchLine(batch);
        }
        return bytes;
    }
    static QStringList idsOf(const QList<MkReviewEventBatch> &batches)
    {
        QStringList ids;
        for (const MkReviewEventBatch &batch : batches) {
            ids.append(batch.batchId());
        }
        return ids;
    }
    static QStringList cardIdsOf(const QList<SrsReviewEvent> &events)
    {
        QStringList ids;
        for (const SrsReviewEvent &event : events) {
            ids.append(event.id());
        }
        return ids;
    }
};
