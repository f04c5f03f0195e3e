/*
 * Tests how a review-event batch is added to its client's daily log in cloud storage, run against
 * an in-memory provider. Small helpers build batches with a fixed date, open a provider with a
 * session, seed folders or logs, and read back the batch ids. Each writer test calls
 * writeReviewEventBatch and then checks the stored log, the expected exception or the provider's
 * record of called members. Faults and seeded items have to be in place before the write they are
 * meant to disturb. The last test checks the file names, folders and patterns of the layout
 * without any provider.
 */
#include "cloud/review_events/mk_cloud_review_event_layout.h"
#include "cloud/runtime/mk_in_memory_cloud_provider.h"
#include "foundation/mk_async.h"
#include "srs/review_events/mk_review_event_log_codec.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kRoot = QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId);
// A well-formed id: the prefix "c1_" and 32 lower-case hexadecimal digits. The refused ids further
// down each break one part of this form.
const QString kClientId = QStringLiteral("c1_0123456789abcdef0123456789abcdef");
// 64 x 1024 x 1024 bytes. The limit test depends on this being exactly the writer's own limit,
// because it probes the value itself and one byte more.
constexpr qint64 kLogLimit = 67'108'864;

// The event and the clock share one fixed time, so the result does not depend on when the tests
// run. Only the minute varies, so batches for different cards still belong to the same daily log,
// that of 2025-03-01. The minute must form a valid time, 0 to 59, because the result of utc is
// dereferenced directly.
MkReviewEventBatch batchOf(const QString &cardId, int minute)
{
    const MkDateTime at = *MkDateTime::utc(2025, 3, 1, 9, minute);
    const MkManualClock clock(at);
    return MkReviewEventBatch::fromEvents(
        {SrsReviewEvent(cardId, QStringLiteral("notes/cards.md"), at, at.addSeconds(86400), 0,
                        QStringLiteral("fsrs-6"), {3.0, 2.0, 5.0})},
        clock);
}

// The options are taken by value, so a caller can open several providers from one options object.
// Attaching the session is itself recorded as a called member, which the client id test counts on.
std::unique_ptr<MkInMemoryCloudProvider> openProvider(MkInMemoryCloudProviderOptions options = {})
{
    auto provider = std::make_unique<MkInMemoryCloudProvider>(std::move(options));
    provider->attachSession({QStringLiteral("t"), MkClock::system().now().addSeconds(3600)});
    return provider;
}

QString logPath(const MkReviewEventBatch &batch)
{
    return QStringLiteral(".mnemark/review-events/v2/")
         + MkCloudReviewEventLayout::dailyLogFileName(batch, kClientId);
}

// The batch ids of the log's lines, in order.
QStringList logBatchIds(MkInMemoryCloudProvider &provider, const QString &path)
{
    const std::optional<MkCloudProviderItem> log = provider.itemAtPath(path);
    // A missing log gives an empty list, so the caller's comparison fails with a readable
    // difference instead of dereferencing an empty optional.
    if (!log) {
        return {};
    }
    QStringList ids;
    // Because batches is a data member read directly from the decoded result, a temporary result
    // lives for the whole loop. An accessor returning a reference would not give that guarantee
    // before C++23.
    for (const MkReviewEventBatch &batch :
         MkReviewEventLogCodec::decode(provider.contentOf(log->id), kLogLimit).batches) {
        ids.append(batch.batchId());
    }
    return ids;
}

// The folders .mnemark/review-events/v2 made directly; the id of v2.
QString seedLogFolder(MkInMemoryCloudProvider &provider)
{
    QString parent = kRoot;
    for (const QString &name : MkCloudReviewEventLayout::clientLogFolderSegments()) {
        parent = provider.seedItem({parent, name, true}).id;
    }
    return parent;
}

// A valid log of exactly `totalBytes`: lines of the batch, each padded with spaces up to the
// line limit (spaces do not change a batch's identity), so a few lines fill the whole log.
QByteArray paddedLog(const MkReviewEventBatch &batch, qint64 totalBytes)
{
    const QByteArray json = batch.toJsonBytes();
    // Rounds up, so that no line, newline included, exceeds the line limit plus one. With a limit
    // of 9 and a total of 25, (25 + 9) / 10 gives 3 lines.
    const qint64 lineCount = (totalBytes + kMkReviewEventMaxLineBytes) / (kMkReviewEventMaxLineBytes + 1);
    QByteArray log;
    log.reserve(totalBytes);
    for (qint64 index = 0; index < lineCount; ++index) {
        // The remainder is spread one byte each over the first lines so the sum is exact: 25 bytes
        // over 3 lines become 9, 8 and 8.
        const qint64 lineBytes = totalBytes / lineCount + (index < totalBytes % lineCount ? 1 : 0);
        log += json;
        // One byte is kept back for the newline. The JSON must fit into lineBytes - 1, otherwise
        // there is nothing to pad and the total is no longer exact.
        log.append(lineBytes - 1 - json.size(), ' ');
        log += '\n';
    }
    return log;
}

// Takes ownership of the task and waits for it here, since the failure surfaces only on waiting.
// Kind and message must both match exactly. An exception of another type is not caught and fails
// the calling test.
void expectProviderFailure(QCoro::Task<MkCloudReviewBatchWriteReceipt> task,
                           MkCloudProviderErrorKind kind, const QString &message)
{
    try {
        mkWaitFor(std::move(task));
        ADD_FAILURE() << "no failure, expected: " << message.toStdString();
    } catch (const MkCloudProviderException &error) {
        EXPECT_EQ(error.kind(), kind) << message.toStdString();
        EXPECT_EQ(error.message(), message);
    }
}

TEST(MkCloudReviewEventBatchWriterTest, TheSameBatchTwiceLeavesOneLine)
{
    const auto provider = openProvider();
    const MkReviewEventBatch batch = batchOf(QStringLiteral("card-1"), 0);
    const MkCloudReviewBatchWriteReceipt first =
        mkWaitFor(provider->writeReviewEventBatch(batch, kClientId));
    EXPECT_EQ(first.remotePath, QStringLiteral(".mnemark/review-events/v2/2025-03-01_") + kClientId
                                    + QStringLiteral(".jsonl"));
    EXPECT_EQ(mkWaitFor(provider->writeReviewEventBatch(batch, kClientId)), first);
    EXPECT_EQ(logBatchIds(*provider, first.remotePath), QStringList({batch.batchId()}));
    // The stored bytes are compared too, because equal batch ids alone would not reveal padding or
    // other differences in the line.
    EXPECT_EQ(provider->contentOf(provider->itemAtPath(first.remotePath)->id),
              MkReviewEventLogCodec::batchLine(batch));
    // One create, and no write for the second call.
    EXPECT_EQ(provider->writeLog().size(), 1);
    EXPECT_EQ(provider->itemAtPath(first.remotePath)->mimeType,
              QStringLiteral("application/x-ndjson; charset=utf-8"));
}

TEST(MkCloudReviewEventBatchWriterTest, ALostRaceReadsAndMergesAgain)
{
    const auto provider = openProvider();
    const MkReviewEventBatch first = batchOf(QStringLiteral("card-1"), 0);
    const MkReviewEventBatch second = batchOf(QStringLiteral("card-2"), 5);
    mkWaitFor(provider->writeReviewEventBatch(first, kClientId));
    MkInMemoryCloudFault race;
    race.kind = MkCloudProviderErrorKind::staleRevision;
    provider->scriptFault(QStringLiteral("replaceFileContent"), race);
    // The first replace is refused as stale and the second succeeds, which makes the two calls
    // counted below. The earlier write created the log, so it adds none to that count.
    mkWaitFor(provider->writeReviewEventBatch(second, kClientId));
    EXPECT_EQ(logBatchIds(*provider, logPath(first)),
              QStringList({first.batchId(), second.batchId()}));
    EXPECT_EQ(provider->calledMembers().count(QStringLiteral("replaceFileContent")), 2);
}

TEST(MkCloudReviewEventBatchWriterTest, FourLostRacesGiveUp)
{
    const auto provider = openProvider();
    mkWaitFor(provider->writeReviewEventBatch(batchOf(QStringLiteral("card-1"), 0), kClientId));
    MkInMemoryCloudFault race;
    race.kind = MkCloudProviderErrorKind::staleRevision;
    // Four refusals use up every attempt. A fifth attempt would meet no fault and succeed, so this
    // number is tied to the writer's retry count. The final error is transient, not the
    // staleRevision of the single refusals.
    race.count = 4;
    provider->scriptFault(QStringLiteral("replaceFileContent"), race);
    // The temporary batch lives until the end of this whole statement, and therefore through the
    // wait inside the helper.
    expectProviderFailure(
        provider->writeReviewEventBatch(batchOf(QStringLiteral("card-2"), 5), kClientId),
        MkCloudProviderErrorKind::transient,
        QStringLiteral("The review-event daily log kept changing during update."));
    EXPECT_EQ(provider->calledMembers().count(QStringLiteral("replaceFileContent")), 4);
}

TEST(MkCloudReviewEventBatchWriterTest, ALogCreatedByAnotherWriterMeanwhileIsMergedNextTime)
{
    // Declared before the providers so that it is destroyed after them, as their shared state file
    // lies in this directory.
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    MkInMemoryCloudProviderOptions options;
    options.statePath = directory.filePath(QStringLiteral("cloud.sqlite"));
    const auto slow = openProvider(options);
    const auto other = openProvider(options);
    // The slow writer has found no log when it stops before creating one.
    MkInMemoryCloudFault pause;
    // The other writer has to finish within this delay; otherwise the slow one creates the log
    // first and the order of ids changes.
    pause.delay = std::chrono::milliseconds(300);
    slow->scriptFault(QStringLiteral("createFile"), pause);
    const MkReviewEventBatch mine = batchOf(QStringLiteral("card-1"), 0);
    const MkReviewEventBatch theirs = batchOf(QStringLiteral("card-2"), 1);
    // A QCoro task starts running when it is called, so this write is already under way while the
    // other one is waited for. The batch is a named variable because it must outlive the pending
    // task.
    QCoro::Task<MkCloudReviewBatchWriteReceipt> pending = slow->writeReviewEventBatch(mine, kClientId);
    mkWaitFor(other->writeReviewEventBatch(theirs, kClientId));
    mkWaitFor(std::move(pending));
    EXPECT_EQ(logBatchIds(*other, logPath(mine)), QStringList({theirs.batchId(), mine.batchId()}));
    const QStringList calls = slow->calledMembers();
    // Shows that the slow writer tried to create, then fell back to replacing within the same
    // call. If no replace happened, indexOf gives -1 and the check fails.
    EXPECT_LT(calls.indexOf(QStringLiteral("createFile")),
              calls.indexOf(QStringLiteral("replaceFileContent")));
}

TEST(MkCloudReviewEventBatchWriterTest, FolderNamesAreMatchedIgnoringCase)
{
    const auto provider = openProvider();
    const MkCloudProviderItem metadata = provider->seedItem({kRoot, QStringLiteral(".Mnemark"), true});
    const MkReviewEventBatch batch = batchOf(QStringLiteral("card-1"), 0);
    mkWaitFor(provider->writeReviewEventBatch(batch, kClientId));
    const QList<MkCloudProviderItem> rootChildren = mkWaitFor(provider->listChildren(kRoot));
    // Stops here on a wrong count, since front() on an empty list is undefined. A single child
    // with the seeded id proves that the folder was reused, not duplicated.
    ASSERT_EQ(rootChildren.size(), 1);
    EXPECT_EQ(rootChildren.front().id, metadata.id);
    EXPECT_EQ(logBatchIds(*provider, QStringLiteral(".Mnemark/review-events/v2/")
                                         + MkCloudReviewEventLayout::dailyLogFileName(batch, kClientId)),
              QStringList({batch.batchId()}));
}

TEST(MkCloudReviewEventBatchWriterTest, SiblingsDifferingOnlyInCaseAreAConflict)
{
    const auto provider = openProvider();
    const QString metadata = provider->seedItem({kRoot, QStringLiteral(".mnemark"), true}).id;
    const QString events = provider->seedItem({metadata, QStringLiteral("review-events"), true}).id;
    // Both names match when case is ignored. The exact match "v2" gets no preference, and the
    // message quotes the name that was looked for.
    provider->seedItem({events, QStringLiteral("V2"), true});
    provider->seedItem({events, QStringLiteral("v2"), true});
    expectProviderFailure(
        provider->writeReviewEventBatch(batchOf(QStringLiteral("card-1"), 0), kClientId),
        MkCloudProviderErrorKind::nameConflict,
        QStringLiteral("The cloud provider contains more than one item named \"v2\"."));
}

TEST(MkCloudReviewEventBatchWriterTest, FilesAndFoldersInTheWayBlockTheLog)
{
    const auto blockedFolder = openProvider();
    blockedFolder->seedItem({kRoot, QStringLiteral(".mnemark"), false, "not a folder"});
    expectProviderFailure(
        blockedFolder->writeReviewEventBatch(batchOf(QStringLiteral("card-1"), 0), kClientId),
        MkCloudProviderErrorKind::nameConflict,
        QStringLiteral("A file named \".mnemark\" blocks review-event storage."));

    // The second case puts a folder where the log file belongs, with all parent folders in order,
    // so only the last step can fail.
    const auto blockedLog = openProvider();
    const MkReviewEventBatch batch = batchOf(QStringLiteral("card-1"), 0);
    blockedLog->seedItem({seedLogFolder(*blockedLog),
                          MkCloudReviewEventLayout::dailyLogFileName(batch, kClientId), true});
    expectProviderFailure(blockedLog->writeReviewEventBatch(batch, kClientId),
                          MkCloudProviderErrorKind::nameConflict,
                          QStringLiteral("A folder blocks the review-event daily log."));
}

TEST(MkCloudReviewEventBatchWriterTest, AClientIdOfTheWrongFormIsRefusedBeforeAnyRequest)
{
    // In order: one digit short, upper-case digits, a wrong prefix, a trailing newline and an
    // empty id. The newline case matters because a regular expression ending in $ also matches
    // before a final newline.
    const QList<QString> refused = {
        QStringLiteral("c1_0123456789abcdef0123456789abcde"),
        QStringLiteral("c1_0123456789ABCDEF0123456789ABCDEF"),
        QStringLiteral("c2_0123456789abcdef0123456789abcdef"),
        QStringLiteral("c1_0123456789abcdef0123456789abcdef\n"),
        QString(),
    };
    for (const QString &clientId : refused) {
        const auto provider = openProvider();
        try {
            mkWaitFor(provider->writeReviewEventBatch(batchOf(QStringLiteral("card-1"), 0), clientId));
            ADD_FAILURE() << "accepted " << clientId.toStdString();
        } catch (const MkArgumentException &error) {
            EXPECT_EQ(error.message(),
                      QStringLiteral("Invalid argument (clientId): is invalid: ") + clientId);
        }
        // The write call itself is recorded before the id is refused, so exactly these two entries
        // mean that no folder or file was requested.
        EXPECT_EQ(provider->calledMembers(), QStringList({QStringLiteral("attachSession"),
                                                          QStringLiteral("writeReviewEventBatch")}));
    }
}

TEST(MkCloudReviewEventBatchWriterTest, ALogOfExactlyTheLimitIsReadAndOneByteMoreIsRefused)
{
    const MkReviewEventBatch batch = batchOf(QStringLiteral("card-1"), 0);
    const QString name = MkCloudReviewEventLayout::dailyLogFileName(batch, kClientId);
    const QByteArray line = MkReviewEventLogCodec::batchLine(batch);
    const auto provider = openProvider();
    const QString folder = seedLogFolder(*provider);
    // Listed at exactly the limit, the log is still read; the batch is already in it.
    provider->seedItem({folder, name, false, line, false, kLogLimit});
    mkWaitFor(provider->writeReviewEventBatch(batch, kClientId));
    EXPECT_TRUE(provider->calledMembers().contains(QStringLiteral("downloadFile")));
    EXPECT_TRUE(provider->writeLog().isEmpty());

    // Reported one byte larger than the limit: refused before the download.
    const auto reported = openProvider();
    reported->seedItem({seedLogFolder(*reported), name, false, line, false, kLogLimit + 1});
    expectProviderFailure(reported->writeReviewEventBatch(batch, kClientId),
                          MkCloudProviderErrorKind::responseTooLarge,
                          QStringLiteral("The review-event daily log is too large to update."));
    EXPECT_FALSE(reported->calledMembers().contains(QStringLiteral("downloadFile")));

    // A log of real bytes that the batch would take one byte past the limit.
    const auto merged = openProvider();
    // Adding the line gives exactly kLogLimit + 1 bytes. If the line had 300 bytes, the log would
    // have 67,108,565 and the merged one 67,108,865. The log alone stays within the limit, so it
    // is downloaded and only the merge is refused. It holds another card's batch, because a batch
    // already present would need no write.
    const QByteArray almostFull =
        paddedLog(batchOf(QStringLiteral("card-0"), 0), kLogLimit - line.size() + 1);
    ASSERT_EQ(almostFull.size(), kLogLimit - line.size() + 1);
    merged->seedItem({seedLogFolder(*merged), name, false, almostFull});
    expectProviderFailure(merged->writeReviewEventBatch(batch, kClientId),
                          MkCloudProviderErrorKind::responseTooLarge,
                          QStringLiteral("The review-event daily log is too large to update."));
    EXPECT_TRUE(merged->calledMembers().contains(QStringLiteral("downloadFile")));
    EXPECT_FALSE(merged->calledMembers().contains(QStringLiteral("replaceFileContent")));
}

TEST(MkCloudReviewEventBatchWriterTest, ALogWithoutRevisionIsNeverReplaced)
{
    const MkReviewEventBatch earlier = batchOf(QStringLiteral("card-1"), 0);
    const MkReviewEventBatch batch = batchOf(QStringLiteral("card-2"), 1);
    const auto provider = openProvider();
    // The last value makes the provider give no revision for this log. Without one, a replace
    // could not detect another writer's change, so the write stops with staleRevision. The log
    // holds a different batch, so a replace would really be needed.
    provider->seedItem({seedLogFolder(*provider),
                        MkCloudReviewEventLayout::dailyLogFileName(batch, kClientId), false,
                        MkReviewEventLogCodec::batchLine(earlier), true});
    expectProviderFailure(
        provider->writeReviewEventBatch(batch, kClientId), MkCloudProviderErrorKind::staleRevision,
        QStringLiteral("The cloud provider did not provide a review-log revision."));
    EXPECT_FALSE(provider->calledMembers().contains(QStringLiteral("replaceFileContent")));
}

TEST(MkCloudReviewEventLayoutTest, NamesAndPatternsOfTheLogs)
{
    const MkReviewEventBatch batch = batchOf(QStringLiteral("card-1"), 0);
    EXPECT_EQ(MkCloudReviewEventLayout::dailyLogFileName(batch, kClientId),
              QStringLiteral("2025-03-01_") + kClientId + QStringLiteral(".jsonl"));
    // These dated folders under "daily" differ from the "v2" folder where the writer tests find
    // their logs.
    EXPECT_EQ(MkCloudReviewEventLayout::dailyFolderSegments(batch),
              QStringList({QStringLiteral(".mnemark"), QStringLiteral("review-events"),
                           QStringLiteral("daily"), QStringLiteral("2025-03-01")}));
    const QRegularExpressionMatch daily = MkCloudReviewEventLayout::dailyLogFilePattern().match(
        MkCloudReviewEventLayout::dailyLogFileName(batch, kClientId));
    ASSERT_TRUE(daily.hasMatch());
    EXPECT_EQ(daily.captured(1), QStringLiteral("2025-03-01"));
    EXPECT_EQ(daily.captured(2), kClientId);
    // Monthly names separate year and month with underscores, where daily names use hyphens in the
    // date. The month is the second captured group.
    const QRegularExpressionMatch monthly = MkCloudReviewEventLayout::monthlyLogFilePattern().match(
        QStringLiteral("2025_03_") + kClientId + QStringLiteral(".jsonl"));
    ASSERT_TRUE(monthly.hasMatch());
    EXPECT_EQ(monthly.captured(2), QStringLiteral("03"));
    // The patterns must reject a trailing newline, just as the client id check does.
    EXPECT_FALSE(MkCloudReviewEventLayout::dailyLogFilePattern()
                     .match(QStringLiteral("2025-03-01_") + kClientId + QStringLiteral(".jsonl\n"))
                     .hasMatch());
    EXPECT_TRUE(MkCloudReviewEventLayout::clientIdPattern().match(kClientId).hasMatch());
}

} // namespace
