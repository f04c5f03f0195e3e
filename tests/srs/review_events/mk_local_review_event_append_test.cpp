/*
 * These tests cover appending batches to the daily log: which file a batch lands in, repeated
 * batches, the size limit, damaged logs and competing writers. Each one calls writeInboxBatch,
 * waits for it, and mostly compares the raw bytes of the log with what logOf builds from the
 * expected batches. The store, clock and client ids come from the shared fixture. The last test
 * starts child processes that run the same test body, with an environment variable choosing
 * between the child's and the parent's half.
 */
#include "srs/review_events/mk_local_review_event_store_test_support.h"

#include "coordination/mk_cross_process_lease_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Its presence makes a process act as a child, and its value is the folder that the children
// share.
constexpr const char *kAppendChildRootVariable = "MK_REVIEW_EVENT_APPEND_CHILD_ROOT";
// Three children with twelve batches each give the 36 lines that the parent counts.
constexpr int kAppendChildren = 3;
constexpr int kBatchesPerChild = 12;

using MkLocalReviewEventAppendTest = MkLocalReviewEventStoreFixture;

// A batch made at noon on 2025-03-21 whose document is exactly `size` bytes long.
MkReviewEventBatch batchOfSize(qsizetype size)
{
    const MkDateTime at = utcAt(2025, 3, 21, 12);
    // Only the path varies, and each ASCII x takes one byte in the JSON, so the document grows by
    // exactly one byte per unit of length.
    const auto withPathLength = [&](qsizetype length) {
        const QString path = QStringLiteral("n/") + QString(length, u'x');
        return MkLocalReviewEventStoreFixture::batchAt(
            at, {reviewEventAt(QStringLiteral("card"), at, path)});
    };
    // Builds a document with a single x and takes that byte off, which leaves the size of
    // everything else. If that were 300 bytes, a size of 1,000 would need 700 x. The sum holds
    // only while the other fields keep their width, so the callers assert the final size.
    const qsizetype fixed = withPathLength(1).toJsonBytes().size() - 1;
    return withPathLength(size - fixed);
}

} // namespace

TEST_F(MkLocalReviewEventAppendTest, AppendsToTheDailyLogOfTheBatchsUtcDayOnce)
{
    // Created late on 2025-03-20 UTC, whatever the local date.
    const MkReviewEventBatch first = singleBatchAt(utcAt(2025, 3, 20, 23, 59, 59, 999, 1), "a");
    // Made almost an hour before the first batch but written after it: the log keeps the order of
    // writing, not of creation.
    const MkReviewEventBatch second = singleBatchAt(utcAt(2025, 3, 20, 23, 0), "b");
    mkWaitFor(store.writeInboxBatch(first));
    const QString log = dailyLog(utcAt(2025, 3, 20), clientId());
    EXPECT_EQ(QFileInfo(log).fileName(),
              QStringLiteral("2025-03-20_") + clientId() + QStringLiteral(".jsonl"));
    EXPECT_EQ(mkReadBytes(log), logOf({first}));

    mkWaitFor(store.writeInboxBatch(second));
    // By now the first batch is no longer the last line, so comparing with the newest line alone
    // would not recognise it.
    mkWaitFor(store.writeInboxBatch(first));
    EXPECT_EQ(mkReadBytes(log), logOf({first, second})) << "a known batch id writes nothing";
    EXPECT_EQ(QDir(logRoot()).entryList(QDir::Files), QStringList {QFileInfo(log).fileName()});
}

TEST_F(MkLocalReviewEventAppendTest, AppendsExactlyTheSizeLimitAndRefusesOneByteMore)
{
    // 4,194,304 bytes is 4 MiB, counted for the JSON document without the newline that ends its
    // line in the log.
    const MkReviewEventBatch largest = batchOfSize(4'194'304);
    ASSERT_EQ(largest.toJsonBytes().size(), 4'194'304);
    mkWaitFor(store.writeInboxBatch(largest));
    const QString log = dailyLog(utcAt(2025, 3, 21), clientId());
    EXPECT_EQ(mkReadBytes(log), logOf({largest}));
    // The log still reads, at the readers' line limit.
    EXPECT_EQ(MkReviewEventLogCodec::decode(mkReadBytes(log), kMkReviewEventMaxLineBytes)
                  .batches.size(),
              1);

    const MkReviewEventBatch tooLarge = batchOfSize(4'194'305);
    ASSERT_EQ(tooLarge.toJsonBytes().size(), 4'194'305);
    // The fixture's root already has folders from the append above. Only an untouched root can
    // show that the refusal comes before any folder is made.
    QTemporaryDir otherScratch;
    const QString otherRoot = otherScratch.path() + QStringLiteral("/workspace");
    const MkLocalReviewEventStore other(otherRoot, kMkReviewEventMaxLineBytes, clientIds, clock);
    try {
        mkWaitFor(other.writeInboxBatch(tooLarge));
        ADD_FAILURE() << "nothing raised";
    } catch (const MkFileSystemException &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("The review session is too large to save as one event batch."));
        // The error is about the batch and not about a file, so it carries no path.
        EXPECT_TRUE(error.path().isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(otherRoot)) << "nothing is written, not even a folder";
}

TEST_F(MkLocalReviewEventAppendTest, AnUnfinishedLastLineGoesAndAMalformedLineStopsAppends)
{
    const MkReviewEventBatch first = singleBatchAt(utcAt(2025, 3, 21, 8), "a");
    const MkReviewEventBatch second = singleBatchAt(utcAt(2025, 3, 21, 9), "b");
    const QString log = dailyLog(utcAt(2025, 3, 21), clientId());
    // The tail has no newline, which marks it as a write that was cut off. The append drops it and
    // puts the new line in its place.
    writeFile(log, logOf({first}) + "{\"schema\":\"mnemark.rev");
    mkWaitFor(store.writeInboxBatch(second));
    EXPECT_EQ(mkReadBytes(log), logOf({first, second}));

    // Here the bad text ends in a newline, so it counts as a complete line and is not dropped as a
    // leftover. The append raises and leaves every byte as it was.
    const QByteArray broken = logOf({first}) + "not json\n";
    writeFile(log, broken);
    EXPECT_THROW(mkWaitFor(store.writeInboxBatch(second)), MkFormatException);
    EXPECT_EQ(mkReadBytes(log), broken);
}

// Another process appending to the log holds its lease for longer than a lease wait: this append
// reads again after it and keeps both batches.
TEST_F(MkLocalReviewEventAppendTest, AnAppendUnderALeaseHeldLongerThanAWaitKeepsBothBatches)
{
    const MkReviewEventBatch other = singleBatchAt(utcAt(2025, 3, 21, 10), "a");
    const MkReviewEventBatch own = singleBatchAt(utcAt(2025, 3, 21, 11), "b");
    const QString log = dailyLog(utcAt(2025, 3, 21), clientId());
    // No append has made the log's folder yet, so it is created before the timer below writes into
    // it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(log).absolutePath()));
    // Takes the lease for the log's path directly, playing the part of the other process.
    MkLeaseHandle held = MkLeaseHandle::open(
        MkCrossProcessLeaseService::instance().pathResources({log}).first());
    ASSERT_TRUE(held.tryLock());
    // The other append lands before the first wait ends; its lease goes after that.
    bool released = false;
    // The callbacks hold references to locals of this test. Timers bound to this object are
    // cancelled when it is destroyed, and since it is declared after those locals it goes first,
    // even if the test leaves early.
    QObject timers;
    QTimer::singleShot(100, &timers, [&log, &other] { mkWriteBytes(log, logOf({other})); });
    QTimer::singleShot(500, &timers, [&held, &released] {
        held.release();
        released = true;
    });

    mkWaitFor(store.writeInboxBatch(own));

    // The other batch was written while this append was waiting, so the append must work from the
    // log as it stands after the wait. Using bytes read earlier would wipe that batch out.
    EXPECT_EQ(mkReadBytes(log), logOf({other, own}));
    QElapsedTimer waited;
    waited.start();
    // Keeps events running until the release timer has fired, for ten seconds at most.
    while (!released && waited.elapsed() < 10'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_TRUE(released);
}

// Processes of one installation share its daily log; appending at once, none loses another's
// batch and none is written twice.
TEST_F(MkLocalReviewEventAppendTest, ProcessesAppendingAtOnceKeepEveryBatchOnce)
{
    // Parent and children enter the same test body; a child does its appends in this branch and
    // never gets to the parent's checks.
    if (qEnvironmentVariableIsSet(kAppendChildRootVariable)) {
        const QString childRoot = qEnvironmentVariable(kAppendChildRootVariable);
        const int index = qEnvironmentVariableIntValue("MK_REVIEW_EVENT_CHILD_INDEX");
        // Each child has its own id store object, but all of them sit on the same folder and so
        // use one client id and one log.
        MkReviewEventClientIdStore childIds([childRoot] { return childRoot + QStringLiteral("/roaming"); });
        MkManualClock childClock(utcAt(2025, 3, 21, 12));
        const MkLocalReviewEventStore childStore(childRoot + QStringLiteral("/workspace"),
                                                 kMkReviewEventMaxLineBytes, childIds, childClock);
        // Waits only once the store is ready, so that the appends of the children overlap as far
        // as possible.
        awaitReviewEventChildrenStart(childRoot);
        for (int batch = 0; batch < kBatchesPerChild; ++batch) {
            // Child index and batch number go into both the time and the card: child 2's batch 5
            // is made at 10:02:05 for card c2-5. No two batches are alike.
            const MkReviewEventBatch made = singleBatchAt(
                utcAt(2025, 3, 21, 10, index, batch), QStringLiteral("c%1-%2").arg(index).arg(batch));
            mkWaitFor(childStore.writeInboxBatch(made));
            // Written twice: the second is a no-op.
            if (batch % 4 == 0) {
                // Runs for batches 0, 4 and 8, so a child makes 15 calls for its 12 lines.
                mkWaitFor(childStore.writeInboxBatch(made));
            }
        }
        // _Exit runs no destructors or exit handlers and need not flush streams, so output is
        // flushed by hand first.
        std::fflush(stdout);
        std::_Exit(0);
    }
    const QString childRoot = scratch.path();
    const QString id = clientId(); // the children share this installation's id
    // The text names this very test and has to change along with it, or the children would not
    // enter the branch above.
    runReviewEventChildrenTogether(
        "MkLocalReviewEventAppendTest.ProcessesAppendingAtOnceKeepEveryBatchOnce", kAppendChildren,
        childRoot, {{QString::fromLatin1(kAppendChildRootVariable), childRoot}});

    const QByteArray bytes = mkReadBytes(dailyLog(utcAt(2025, 3, 21), id));
    const MkReviewEventLogSnapshot snapshot =
        MkReviewEventLogCodec::decode(bytes, kMkReviewEventMaxLineBytes);
    // Counted on the raw bytes, so a line written twice shows up whatever decoding makes of it.
    EXPECT_EQ(bytes.count('\n'), kAppendChildren * kBatchesPerChild) << "each batch once";
    // The complete part being the whole file means that no unfinished line is left at the end.
    EXPECT_EQ(snapshot.completeBytes, bytes);
    // Each batch carries one event, so 36 lines that cover 36 different cards leave no room for a
    // lost or doubled batch.
    QSet<QString> cards;
    for (const MkReviewEventBatch &batch : snapshot.batches) {
        cards.insert(batch.events().first().id());
    }
    for (int index = 0; index < kAppendChildren; ++index) {
        for (int batch = 0; batch < kBatchesPerChild; ++batch) {
            EXPECT_TRUE(cards.contains(QStringLiteral("c%1-%2").arg(index).arg(batch)))
                << index << " " << batch;
        }
    }
}
