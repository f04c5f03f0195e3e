/*
 * Runs the cloud index controller over a real search index and a fake worker. SetUp builds index,
 * worker and model before the controller that uses them, and runPass starts a pass and waits until
 * it and its restarts are done. The controller reads the exclude rules through a callback, so
 * changing `rules` affects it without a rebuild.
 */
#include "mk_cloud_index_test_fixture.h"

void CloudIndexTestWorkspaceModel::setFullTextIndexScanCount(const std::optional<qint64> &count)
{
    // Repeats are dropped: 5, 5, none is recorded as 5, none. As the value starts empty, an
    // initial none leaves no entry.
    if (scanCount != count) {
        scanCount = count;
        scanCounts.append(count);
    }
}

void CloudIndexTest::SetUp()
{
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("cache")));
    index = std::shared_ptr<SearchIndex>(
        SearchIndex::openAtPath(folder.filePath(QStringLiteral("notes_fts.sqlite"))));
    runtime = std::make_unique<MkFakeCloudRuntimeClient>(QStringLiteral("w1"),
                                                         folder.filePath(QStringLiteral("cache")));
    model.cloud = workspace;
    makeController(MkCloudIndexEnvironment {&clock, &MkTimerFactory::system()});
}

void CloudIndexTest::makeController(MkCloudIndexEnvironment environment)
{
    controller = std::make_unique<MkCloudIndexController>(
        [this]() -> std::shared_ptr<MkCloudRuntimeClient> { return runtime; }, model,
        [this] { ++indexChangedCount; }, [this] { return rules; },
        std::chrono::milliseconds(0), MkCloudIndexController::kDefaultMaximumIndexedContentBytes,
        environment);
}

void CloudIndexTest::TearDown()
{
    // A running pass uses the index, so it must end and the controller must go before the index is
    // disposed.
    settle();
    controller.reset();
    if (index) {
        index->dispose();
    }
}

void CloudIndexTest::settle()
{
    // A finished pass may have been replaced by a new one, so the current pass is fetched again
    // each round; ten rounds bound the wait.
    for (int round = 0; round < 10 && controller; ++round) {
        const QFuture<void> pass = controller->currentPass();
        if (!pass.isValid() || pass.isFinished()) {
            return;
        }
        try {
            mkWaitFor([](QFuture<void> waited) -> QCoro::Task<void> {
                co_await waited;
            }(pass));
        } catch (...) {
        }
    }
}

void CloudIndexTest::runPass()
{
    const QFuture<void> pass = controller->start(index, workspace);
    mkWaitFor([](QFuture<void> waited) -> QCoro::Task<void> { co_await waited; }(pass));
    settle();
}

QString CloudIndexTest::manifestText() const
{
    return index->metadataValue(MkCloudIndexController::kManifestKey).value_or(QString());
}

bool CloudIndexTest::isIndexed(const QString &remotePath) const
{
    return index->loadMetadata().contains(remotePath);
}
