/*
 * Checks how review events are imported into a search index in the background, and how a full
 * import queues behind that work. All tests but the last begin with attachWithHeldScans, which
 * leaves one import waiting on its scan. They then act while it waits or after it has ended, and
 * settleImports runs the remaining imports to their end. Results are read from the scan scopes the
 * fake recorded, from indexChangedCount and from a metadata entry in each index file.
 */
#include "cloud/review_events/mk_cloud_runtime_review_event_store.h"
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "srs/review_events/mk_review_event_log_codec.h"
#include "support/mk_cloud_actions_test_fixture.h"

#include <QFile>

namespace {

class MkCloudWorkspaceReviewImportTest : public CloudActionsTest
{
protected:
    void SetUp() override
    {
        CloudActionsTest::SetUp();
        // The same file is later passed by path to the import, so the name "main" has to match in
        // both places.
        index = std::shared_ptr<SearchIndex>(SearchIndex::openAtPath(indexPath(QStringLiteral("main"))));
    }
    void TearDown() override
    {
        if (actions) {
            actions->localIndexController().stop();
        }
        CloudActionsTest::TearDown();
        index->dispose();
    }
    QString indexPath(const QString &name) const
    {
        return root.filePath(name + QStringLiteral(".sqlite"));
    }

    // Attaches w1 (without an index, so no index pass tells the page too) over a worker whose
    // scans wait until released and find one device log of one event, and starts the background
    // import into the main index.
    MkFakeCloudRuntimeClient &attachWithHeldScans()
    {
        // Set before build so that the scans are already held when the workspace is attached;
        // otherwise the import could finish before a test can act.
        prepareRuntime = [this](MkFakeCloudRuntimeHandle &runtime) {
            runtime.fake().holdReviewEventScans();
            runtime.fake().setReviewEventScan(scanOfOneLog());
        };
        build();
        activate(QStringLiteral("w1"));
        mkWaitFor(actions->attachConnectedWorkspace(actions->activationGeneration(), nullptr,
                                                    session(), workspace(QStringLiteral("w1"))));
        // Generation and store are read after attaching, because a request that doesn't match the
        // current pair starts nothing.
        actions->importReviewEventsInBackground(indexPath(QStringLiteral("main")),
                                                actions->reviewStoreGeneration(),
                                                actions->activeReviewEventStore(), QStringLiteral("w1"));
        return lastRuntime().fake();
    }
    MkCloudReviewEventScanResult scanOfOneLog()
    {
        const MkDateTime at = clock.now();
        const MkManualClock batchClock(at);
        const MkReviewEventBatch batch = MkReviewEventBatch::fromEvents(
            {SrsReviewEvent(QStringLiteral("card"), QStringLiteral("a.md"), at, at.addSeconds(86400),
                            0, QStringLiteral("fsrs-6"), {3.0, 2.0, 5.0})},
            batchClock);
        // QFile creates no folders, so the cache folder must already exist under the root.
        const QString path = root.filePath(QStringLiteral("cache/log1"));
        QFile file(path);
        // EXPECT is used because GoogleTest's ASSERT macros only work in functions that return
        // void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(MkReviewEventLogCodec::batchLine(batch));
        // Closed before the path is handed out, so that buffered bytes are in the file when the
        // import reads it.
        file.close();
        MkCloudReviewEventFileSnapshot log;
        log.itemId = QStringLiteral("log1");
        log.itemName = QStringLiteral("log.jsonl");
        log.revisionToken = QStringLiteral("r1");
        log.cachePath = path;
        log.isClientLog = true;
        MkCloudReviewEventScanResult scan;
        scan.files = {log};
        return scan;
    }
    void settleImports()
    {
        // A finished import can be followed by a queued one, whose future takes its place, so the
        // future is fetched anew in each round. Processing events lets that change happen, and ten
        // rounds bound the loop.
        for (int round = 0; round < 10 && actions->reviewImport().isValid(); ++round) {
            mkWaitFor([](QFuture<void> import) -> QCoro::Task<void> { co_await import; }(
                actions->reviewImport()));
            QCoreApplication::processEvents();
        }
    }
    bool importedInto(const QString &path)
    {
        // Opens the file separately from the fixture's index and closes it again. The entry's
        // presence alone counts as imported; its value isn't checked.
        std::unique_ptr<SearchIndex> other = SearchIndex::openAtPath(path);
        const bool imported =
            other->metadataValue(MkCloudRuntimeReviewEventStore::kImportedItemsKey).has_value();
        other->dispose();
        return imported;
    }
};

TEST_F(MkCloudWorkspaceReviewImportTest, BackgroundImportRecordsAndTellsThePage)
{
    MkFakeCloudRuntimeClient &fake = attachWithHeldScans();
    // A background import scans with scope false; the full import further down records true.
    EXPECT_EQ(fake.reviewEventScanScopes(), QList<bool> {false});
    fake.releaseReviewEventScans();
    settleImports();
    EXPECT_EQ(indexChangedCount, 1);
    EXPECT_TRUE(importedInto(indexPath(QStringLiteral("main"))));
    EXPECT_FALSE(actions->reviewImport().isValid());
}

TEST_F(MkCloudWorkspaceReviewImportTest, RequestsDuringAnImportRunOnceMoreForTheLatest)
{
    MkFakeCloudRuntimeClient &fake = attachWithHeldScans();
    const std::shared_ptr<MkCloudReviewEventStore> store = actions->activeReviewEventStore();
    const qint64 generation = actions->reviewStoreGeneration();
    // Only one request can wait behind the running import. The "third" request replaces "second",
    // so two scans run in total, for "main" and "third".
    actions->importReviewEventsInBackground(indexPath(QStringLiteral("second")), generation, store,
                                            QStringLiteral("w1"));
    actions->importReviewEventsInBackground(indexPath(QStringLiteral("third")), generation, store,
                                            QStringLiteral("w1"));
    EXPECT_EQ(fake.reviewEventScanScopes().size(), 1);

    fake.releaseReviewEventScans();
    settleImports();
    EXPECT_EQ(fake.reviewEventScanScopes(), (QList<bool> {false, false}));
    EXPECT_TRUE(importedInto(indexPath(QStringLiteral("main"))));
    EXPECT_FALSE(importedInto(indexPath(QStringLiteral("second"))));
    EXPECT_TRUE(importedInto(indexPath(QStringLiteral("third"))));
}

TEST_F(MkCloudWorkspaceReviewImportTest, SwitchDropsTheResultAndThePendingRequest)
{
    MkFakeCloudRuntimeClient &fake = attachWithHeldScans();
    actions->importReviewEventsInBackground(indexPath(QStringLiteral("second")),
                                            actions->reviewStoreGeneration(),
                                            actions->activeReviewEventStore(), QStringLiteral("w1"));
    // Switching while the scan is held makes its result stale. Once released, it must not tell the
    // page, and the waiting request for "second" must not start a second scan.
    model.setActiveCloudWorkspaceId(QStringLiteral("w2"));
    fake.releaseReviewEventScans();
    settleImports();
    EXPECT_EQ(indexChangedCount, 0);
    EXPECT_EQ(fake.reviewEventScanScopes().size(), 1);
    EXPECT_FALSE(importedInto(indexPath(QStringLiteral("second"))));
}

TEST_F(MkCloudWorkspaceReviewImportTest, StaleGenerationOrForeignStoreStartsNothing)
{
    MkFakeCloudRuntimeClient &fake = attachWithHeldScans();
    fake.releaseReviewEventScans();
    // The first import has to end before the stale requests are made; otherwise they might merely
    // be waiting behind it.
    settleImports();
    const qint64 generation = actions->reviewStoreGeneration();
    actions->importReviewEventsInBackground(indexPath(QStringLiteral("main")), generation - 1,
                                            actions->activeReviewEventStore(), QStringLiteral("w1"));
    // Has the same workspace id and runtime client but is another object, so a matching id isn't
    // enough for a store to be accepted.
    auto foreign = std::make_shared<MkCloudRuntimeReviewEventStore>(QStringLiteral("w1"), fake);
    actions->importReviewEventsInBackground(indexPath(QStringLiteral("main")), generation, foreign,
                                            QStringLiteral("w1"));
    EXPECT_FALSE(actions->reviewImport().isValid());
    EXPECT_EQ(fake.reviewEventScanScopes().size(), 1);
}

TEST_F(MkCloudWorkspaceReviewImportTest, FullImportWaitsForTheBackgroundImport)
{
    MkFakeCloudRuntimeClient &fake = attachWithHeldScans();
    bool finished = false;
    // Target and flag are passed as parameters so that they stay reachable after the temporary
    // lambda is gone.
    QCoro::Task<void> full = [](MkCloudWorkspaceActions &target, bool &done) -> QCoro::Task<void> {
        co_await target.syncAllReviewEvents();
        done = true;
    }(*actions, finished);
    // Gives the full import a chance to run. It must still be waiting, with only the background
    // scan on record.
    QCoreApplication::processEvents();
    EXPECT_FALSE(finished);
    EXPECT_EQ(fake.reviewEventScanScopes(), QList<bool> {false});

    fake.releaseReviewEventScans();
    mkWaitFor(std::move(full));
    EXPECT_TRUE(finished);
    EXPECT_EQ(fake.reviewEventScanScopes(), (QList<bool> {false, true}));
    // The automatic and the full import each recorded the log.
    EXPECT_EQ(indexChangedCount, 2);
}

TEST_F(MkCloudWorkspaceReviewImportTest, FullImportWithoutAStoreDoesNothing)
{
    build();
    // Makes w1 active without attaching it, so there is no event store and the full import returns
    // without spawning anything.
    activate(QStringLiteral("w1"));
    mkWaitFor(actions->syncAllReviewEvents());
    EXPECT_EQ(indexChangedCount, 0);
    EXPECT_TRUE(spawned.isEmpty());
}

} // namespace
