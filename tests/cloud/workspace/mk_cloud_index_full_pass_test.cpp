/*
 * Runs whole indexing passes against a fake cloud runtime and checks what they leave in the local
 * index and in the manifest. A test fills the runtime with files and folders, lets a pass run, and
 * compares the index, the saved manifest and the number of acquireFile calls the runtime counted.
 * Several tests run a second pass to show what is skipped and what is repaired. The acquire hook
 * and prepared failures let a test step in while a pass is under way. Such hooks hold references
 * to locals of the test, so the pass has to end before the test returns.
 */
#include "search/mk_search_log_capture.h"
#include "support/mk_cloud_index_test_fixture.h"

#include <QTimer>

namespace {

class MkCloudIndexFullPassTest : public CloudIndexTest
{
protected:
    // 100 folders, each with 6 notes and 3 other files.
    void putThousandItems()
    {
        // The sum is 100 folders + 600 notes + 300 text files = 1000 items. Every note holds a
        // word of its own, for example word42x3 in F42/note-3.md, so that one query can pick out
        // exactly one note.
        for (int folderNumber = 0; folderNumber < 100; ++folderNumber) {
            const QString folderPath = QStringLiteral("F%1").arg(folderNumber);
            runtime->putFolder(folderPath, QStringLiteral("folder-%1").arg(folderNumber));
            for (int note = 0; note < 6; ++note) {
                const QString name = QStringLiteral("%1/note-%2.md").arg(folderPath).arg(note);
                runtime->putFile(name, QStringLiteral("note-%1-%2").arg(folderNumber).arg(note),
                                 QStringLiteral("# Note\nword%1x%2 and more\n")
                                     .arg(folderNumber)
                                     .arg(note)
                                     .toUtf8(),
                                 QStringLiteral("e-%1-%2").arg(folderNumber).arg(note),
                                 cloudIndexTestTime(note));
            }
            for (int file = 0; file < 3; ++file) {
                runtime->putFile(QStringLiteral("%1/file-%2.txt").arg(folderPath).arg(file),
                                 QStringLiteral("file-%1-%2").arg(folderNumber).arg(file), "data",
                                 QStringLiteral("t-%1-%2").arg(folderNumber).arg(file));
            }
        }
    }
};

TEST_F(MkCloudIndexFullPassTest, AThousandItemsAreIndexedOnceAndSkippedWhenUnchanged)
{
    putThousandItems();
    runPass();
    // The index counts files only, so the folders are added by hand: 900 + 100 = 1000. The
    // manifest checked below does hold an entry for each folder and reaches 1000 by itself.
    EXPECT_EQ(index->totalFileCount() + 100, 1000);
    EXPECT_EQ(index->markdownFileCount(), 600);
    const QList<FullTextSearchResult> hits = index->query(QStringLiteral("word42x3"));
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits.first().path(), QStringLiteral("F42/note-3.md"));
    // One download for each note. The 300 text files are indexed from the listing alone and must
    // not add to this count.
    EXPECT_EQ(runtime->requestCount(QStringLiteral("acquireFile")), 600);
    EXPECT_EQ(manifest().size(), 1000);
    EXPECT_FALSE(model.indexing);
    EXPECT_EQ(model.scanCount, std::nullopt);

    // Comparing the whole text catches a change in any entry or in the order of entries, which a
    // check of the size would miss.
    const QString first = manifestText();
    runPass();
    EXPECT_EQ(runtime->requestCount(QStringLiteral("acquireFile")), 600);
    EXPECT_EQ(manifestText(), first);
}

TEST_F(MkCloudIndexFullPassTest, ANoteMissingFromTheIndexIsFetchedAgain)
{
    runtime->putFile(QStringLiteral("a.md"), QStringLiteral("i1"), "alpha", QStringLiteral("e1"));
    runtime->putFile(QStringLiteral("b.md"), QStringLiteral("i2"), "beta", QStringLiteral("e2"));
    runPass();
    // The manifest still holds a.md with a matching eTag, so a pass that compared only the
    // manifest with the listing would skip the note for good. Two downloads in the first pass and
    // one for a.md make 3; b.md is left alone.
    index->removeEntry(QStringLiteral("a.md"));
    runPass();
    EXPECT_EQ(runtime->requestCount(QStringLiteral("acquireFile")), 3);
    EXPECT_EQ(index->query(QStringLiteral("alpha")).size(), 1);
}

TEST_F(MkCloudIndexFullPassTest, ContentIsIndexedUpToEightMebibytes)
{
    // The listed size decides before a download, not the real length: limit.md holds 7 bytes but
    // is listed at exactly the limit, and over.md is listed one byte above it. The note big.md is
    // listed without a size, so its length shows only after the download, and 9,000,000 bytes are
    // more than 8 MiB (8,388,608).
    const qint64 limit = MkCloudIndexController::kDefaultMaximumIndexedContentBytes;
    runtime->putFile(QStringLiteral("limit.md"), QStringLiteral("i1"), "atlimit", QStringLiteral("e1"),
                     cloudIndexTestTime(), std::optional<qint64>(limit));
    runtime->putFile(QStringLiteral("over.md"), QStringLiteral("i2"), "overlimit", QStringLiteral("e2"),
                     cloudIndexTestTime(), std::optional<qint64>(limit + 1));
    runtime->putFile(QStringLiteral("big.md"), QStringLiteral("i3"), QByteArray(9'000'000, 'x'),
                     QStringLiteral("e3"), cloudIndexTestTime(), std::optional<qint64>());
    runPass();

    EXPECT_EQ(index->query(QStringLiteral("atlimit")).size(), 1);
    EXPECT_EQ(index->loadMetadata().value(QStringLiteral("limit.md")).sizeBytes, limit);
    EXPECT_TRUE(index->query(QStringLiteral("overlimit")).isEmpty());
    EXPECT_EQ(index->loadMetadata().value(QStringLiteral("over.md")).sizeBytes, limit + 1);
    // The listed size alone ruled this note out, so it must not have been fetched into the cache.
    EXPECT_FALSE(runtime->cachedCopy(QStringLiteral("over.md")).has_value());
    EXPECT_EQ(index->loadMetadata().value(QStringLiteral("big.md")).sizeBytes, 9'000'000);

    const CloudManifest recorded = manifest();
    EXPECT_TRUE(recorded.value(QStringLiteral("limit.md")).indexedContent);
    EXPECT_FALSE(recorded.value(QStringLiteral("over.md")).indexedContent);
    // The manifest keeps the size as the listing gave it, here none, while the index above holds
    // the measured length.
    EXPECT_EQ(recorded.value(QStringLiteral("big.md")).size, std::nullopt);
    EXPECT_FALSE(recorded.value(QStringLiteral("big.md")).indexedContent);
    EXPECT_EQ(runtime->requestCount(QStringLiteral("acquireFile")), 2);

    runPass();
    // The plain entry of the note without size is looked at again; the others are not.
    EXPECT_EQ(runtime->requestCount(QStringLiteral("acquireFile")), 3);
}

TEST_F(MkCloudIndexFullPassTest, AnIncompleteListingChangesNothing)
{
    runtime->putFile(QStringLiteral("a.md"), QStringLiteral("i1"), "alpha", QStringLiteral("e1"));
    // An incomplete listing cannot tell a deleted item from one that was merely not listed, so the
    // pass may neither add nor remove entries. It still has to clear its progress state, or the
    // model would show a running pass forever.
    runtime->setScanComplete(false);
    runPass();
    EXPECT_FALSE(isIndexed(QStringLiteral("a.md")));
    EXPECT_EQ(manifestText(), QString());
    EXPECT_EQ(runtime->requestCount(QStringLiteral("acquireFile")), 0);
    EXPECT_FALSE(model.indexing);
    EXPECT_EQ(model.scanCount, std::nullopt);
    EXPECT_EQ(indexChangedCount, 0);
}

TEST_F(MkCloudIndexFullPassTest, AFailingDownloadKeepsWhatWasDoneAndLogsIt)
{
    runtime->putFile(QStringLiteral("old.md"), QStringLiteral("old"), "stale", QStringLiteral("e0"));
    runPass();
    runtime->removeItem(QStringLiteral("old.md"));
    // The two-digit padding makes name order equal to number order. Without it n10.md would sort
    // before n2.md, and the checks below on n25, n29 and n30 would not fit a pass that goes by
    // name.
    for (int note = 1; note <= 45; ++note) {
        runtime->putFile(QStringLiteral("n%1.md").arg(note, 2, 10, QLatin1Char('0')),
                         QStringLiteral("i%1").arg(note), "text", QStringLiteral("e%1").arg(note));
    }
    // The count starts here and leaves out the earlier download of old.md: n01 to n29 succeed and
    // n30 is the one that fails.
    runtime->failCall(QStringLiteral("acquireFile"), 30, QStringLiteral("The download failed."));
    QList<ParsedLogEntry> errors;
    {
        SearchLogCapture log;
        int savesDuring = 0;
        // When n25.md is asked for, 24 new notes are done, but the manifest holds only 20 of them.
        // Saving during a pass therefore goes in steps and not note by note.
        runtime->setOnAcquire([&](const QString &path) {
            if (path == QStringLiteral("n25.md")) {
                savesDuring = static_cast<int>(manifest().size());
            }
        });
        runPass();
        // 20 new notes beside the old one were saved while the pass ran.
        EXPECT_EQ(savesDuring, 21);
        errors = log.errors();
    }
    const CloudManifest saved = manifest();
    // The 29 finished notes and old.md make 30, so the notes done since the last step are saved on
    // failure too. The entry old.md stays although the listing no longer has it, because the pass
    // broke off before removing it.
    EXPECT_EQ(saved.size(), 30);
    EXPECT_TRUE(saved.contains(QStringLiteral("n29.md")));
    EXPECT_FALSE(saved.contains(QStringLiteral("n30.md")));
    EXPECT_TRUE(saved.contains(QStringLiteral("old.md")));
    EXPECT_TRUE(isIndexed(QStringLiteral("old.md")));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first().message, QStringLiteral("Could not update cloud local index"));
    EXPECT_EQ(errors.first().area, QStringLiteral("cloud index"));
    EXPECT_EQ(errors.first().details, QStringLiteral("workspace=w1"));
    EXPECT_TRUE(errors.first().error.value_or(QString()).contains(QStringLiteral("The download failed.")));
    EXPECT_FALSE(model.indexing);
}

TEST_F(MkCloudIndexFullPassTest, AnExcludedFolderLeavesWithItsSubtree)
{
    runtime->putFolder(QStringLiteral("Private"), QStringLiteral("p"));
    runtime->putFile(QStringLiteral("Private/secret.md"), QStringLiteral("s"), "secret", QStringLiteral("e1"));
    runtime->putFile(QStringLiteral("open.md"), QStringLiteral("o"), "open", QStringLiteral("e2"));
    runPass();
    ASSERT_TRUE(isIndexed(QStringLiteral("Private/secret.md")));

    // The rule changes while the runtime's items stay the same, so the second pass has to remove
    // entries that are still listed. The pattern names only the folder, yet the note below it has
    // to go as well.
    rules = {WorkspaceIndexExcludeRule(QStringLiteral("r1"), WorkspaceIndexExcludeRuleType::pathPattern,
                                       QStringLiteral("Private/"))};
    runPass();
    EXPECT_FALSE(isIndexed(QStringLiteral("Private")));
    EXPECT_FALSE(isIndexed(QStringLiteral("Private/secret.md")));
    EXPECT_TRUE(isIndexed(QStringLiteral("open.md")));
    EXPECT_EQ(manifest().keys(), QStringList {QStringLiteral("open.md")});
    EXPECT_TRUE(index->query(QStringLiteral("secret")).isEmpty());
}

TEST_F(MkCloudIndexFullPassTest, PlainEntriesAreSavedWithTheNextDownloadOrAtTheEnd)
{
    // Text files need no download, and saves in the middle of a pass go along with downloads. With
    // 45 files, more than twice the 20 notes of the step seen above, a save by mere count would
    // show up as more than one change.
    for (int file = 0; file < 45; ++file) {
        runtime->putFile(QStringLiteral("f%1.txt").arg(file), QStringLiteral("i%1").arg(file), "x",
                         QStringLiteral("e%1").arg(file));
    }
    runPass();
    // Only the end of the pass saved the manifest.
    EXPECT_EQ(indexChangedCount, 1);
    EXPECT_EQ(manifest().size(), 45);
}

TEST_F(MkCloudIndexFullPassTest, AnUnchangedFolderMissingFromTheIndexIsWrittenAgain)
{
    runtime->putFolder(QStringLiteral("F"), QStringLiteral("f1"), QStringLiteral("e1"));
    runtime->putFile(QStringLiteral("F/data.txt"), QStringLiteral("d1"), "x", QStringLiteral("e2"));
    runPass();
    // Only the index loses the two entries; the manifest keeps both with matching eTags. The pass
    // has to notice the gap in the index itself.
    index->removeEntry(QStringLiteral("F"));
    index->removeEntry(QStringLiteral("F/data.txt"));
    runPass();
    EXPECT_TRUE(isIndexed(QStringLiteral("F")));
    EXPECT_TRUE(isIndexed(QStringLiteral("F/data.txt")));

    // A folder whose eTag changed is written again with its new time.
    runtime->putFolder(QStringLiteral("F"), QStringLiteral("f1"), QStringLiteral("e3"), cloudIndexTestTime(40));
    runPass();
    EXPECT_EQ(index->loadMetadata().value(QStringLiteral("F")).modifiedAtMs,
              cloudIndexTestTime(40).millisecondsSinceEpoch());
    EXPECT_EQ(manifest().value(QStringLiteral("F")).eTag, QStringLiteral("e3"));
}

TEST_F(MkCloudIndexFullPassTest, AFormerFolderBecomesAFileEntryAndBack)
{
    runtime->putFolder(QStringLiteral("thing"), QStringLiteral("t1"));
    runPass();
    runtime->removeItem(QStringLiteral("thing"));
    // The path and the id are those of the former folder, so the kind has to be compared as well.
    // The file count must become 1, since folders are not part of it.
    runtime->putFile(QStringLiteral("thing"), QStringLiteral("t1"), "plain", QStringLiteral("e"));
    runPass();
    EXPECT_FALSE(manifest().value(QStringLiteral("thing")).isFolder);
    EXPECT_TRUE(isIndexed(QStringLiteral("thing")));
    EXPECT_EQ(index->totalFileCount(), 1);
}

TEST_F(MkCloudIndexFullPassTest, APassSupersededDuringItsWorkerStoresNothingForThatNote)
{
    runtime->putFile(QStringLiteral("a.md"), QStringLiteral("i1"), "alpha", QStringLiteral("e1"));
    runtime->putFile(QStringLiteral("b.md"), QStringLiteral("i2"), "beta", QStringLiteral("e2"));
    bool restarted = false;
    QFuture<void> first;
    runtime->setOnAcquire([&](const QString &path) {
        if (path == QStringLiteral("a.md") && !restarted) {
            restarted = true;
            // Runs while the first pass waits for its content worker.
            QTimer::singleShot(0, [&] {
                // The zero timer fires once control is back in the event loop, so the new start
                // comes after this acquire call and not inside it. The listing is made incomplete
                // before the start, so that the second pass stores nothing that could hide a write
                // of the first.
                runtime->setScanComplete(false);
                controller->start(index, workspace);
            });
        }
    });
    first = controller->start(index, workspace);
    // The lambda turns the future into the task that mkWaitFor takes. The future is passed as a
    // parameter, so the coroutine holds its own copy while it is suspended.
    mkWaitFor([](QFuture<void> waited) -> QCoro::Task<void> { co_await waited; }(first));
    settle();
    EXPECT_TRUE(restarted);
    // The second pass saw an incomplete listing, so nothing at all reached the manifest.
    EXPECT_EQ(manifestText(), QString());
    // Only a.md was asked for: the first pass stopped before b.md, and the second one had no
    // complete listing to download from.
    EXPECT_EQ(runtime->requestCount(QStringLiteral("acquireFile")), 1);
}

// The workspace's runtime is replaced (a new sync interval, a locked sign-in) while the pass
// waits for its content worker: the pass goes on with the runtime it started with, asks the new
// one nothing, stops at the next download and then lets the old one go.
TEST_F(MkCloudIndexFullPassTest, ARuntimeReplacedDuringThePassStaysAliveUntilThePassStops)
{
    runtime->putFile(QStringLiteral("a.md"), QStringLiteral("i1"), "alpha", QStringLiteral("e1"));
    runtime->putFile(QStringLiteral("b.md"), QStringLiteral("i2"), "beta", QStringLiteral("e2"));
    runtime->putFile(QStringLiteral("c.md"), QStringLiteral("i3"), "gamma", QStringLiteral("e3"));
    // A weak pointer lets the test watch the old runtime without keeping it alive. Once the timer
    // below has replaced the fixture's pointer, the running pass is what still holds it, so
    // expired() after the wait proves that the pass let go.
    std::weak_ptr<MkFakeCloudRuntimeClient> replaced = runtime;
    bool replacedOnce = false;
    runtime->setOnAcquire([&](const QString &path) {
        if (path == QStringLiteral("a.md") && !replacedOnce) {
            replacedOnce = true;
            QTimer::singleShot(0, [&] {
                runtime = std::make_shared<MkFakeCloudRuntimeClient>(
                    QStringLiteral("w1"), folder.filePath(QStringLiteral("cache-2")));
            });
        }
    });
    const QFuture<void> pass = controller->start(index, workspace);
    mkWaitFor([](QFuture<void> waited) -> QCoro::Task<void> { co_await waited; }(pass));
    ASSERT_TRUE(replacedOnce);
    EXPECT_TRUE(replaced.expired());
    EXPECT_EQ(runtime->requestCount(QStringLiteral("acquireFile")), 0);
    // The content of a.md was already at hand when the runtime was replaced, so it is still
    // stored. The note c.md lies beyond the point where the pass stops.
    EXPECT_TRUE(isIndexed(QStringLiteral("a.md")));
    EXPECT_FALSE(isIndexed(QStringLiteral("c.md")));
}

TEST_F(MkCloudIndexFullPassTest, ProgressIsReportedAtMostEveryHundredMilliseconds)
{
    for (int note = 0; note < 10; ++note) {
        runtime->putFile(QStringLiteral("n%1.md").arg(note), QStringLiteral("i%1").arg(note), "x",
                         QStringLiteral("e%1").arg(note));
    }
    // Every download takes 40 ms of the manual clock.
    runtime->setOnAcquire([this](const QString &) { clock.advanceMilliseconds(40); });
    runPass();
    // Start 0, then reports at 120, 240 and 360 ms (entries 3, 6, 9), then the clean-up.
    const QList<std::optional<qint64>> expected {0, 3, 6, 9, std::nullopt};
    EXPECT_EQ(model.scanCounts, expected);
}

} // namespace
