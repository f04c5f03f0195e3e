/*
 * Runs index syncs through their worker and checks how each run ends: without error, with a
 * reported failure, with a missing or malformed result, or with a timeout after silence. Many
 * cases swap the worker body for a small lambda that answers through the reply port, where a whole
 * number is progress and an empty QVariant is success. The others use the real worker on notes in
 * a temporary workspace, and some watch the database through a second connection to see whether
 * anything was committed. The database lives in a separate temporary folder, outside the tree
 * being indexed.
 */
#include "search/sync/mk_search_sync_worker.h"

#include "bench/support/mk_note_corpus.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_sqlite_database.h"
#include "search/index/mk_search_index.h"
#include "search/index/mk_search_paths.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// The error a run ended with, or none.
std::exception_ptr runToEnd(QCoro::Task<void> task)
{
    // An exception that leaves the wait is kept as a pointer, so a test can compare its text,
    // rethrow it to check its type, or assert that there was none.
    try {
        mkWaitFor(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// A null pointer gives an empty string, which is how the result table below spells success.
QString messageOf(std::exception_ptr error)
{
    return error ? mkExceptionText(error) : QString();
}

// SQLite changes this value when another connection commits, not when the observer itself does.
// Two readings can be compared only if they come from the same connection, so a test keeps one
// observer open across the step it checks.
std::int64_t dataVersion(MkSqliteDatabase &observer)
{
    MkSqliteStatement statement = observer.prepare(QStringLiteral("PRAGMA data_version;"));
    statement.step();
    return statement.columnInt64(0);
}

class SearchSyncWorkerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs without
        // its folders.
        ASSERT_TRUE(m_workspace.isValid());
        ASSERT_TRUE(m_data.isValid());
    }

    QString root() const { return m_workspace.path(); }
    QString databasePath() const { return m_data.filePath(QStringLiteral("notes_fts.sqlite")); }

    std::unique_ptr<SearchIndex> openIndex(SearchSyncWorkerOptions options)
    {
        return SearchIndex::openAtPath(databasePath(), {}, MkClock::system(), std::move(options));
    }

    // A run whose worker is `entry`, with short limits.
    std::exception_ptr runWith(SearchSyncWorkerEntry entry, bool subtree = false,
                               QList<qint64> *progress = nullptr,
                               std::chrono::milliseconds stallLimit = 150ms)
    {
        SearchSyncWorkerOptions options;
        options.stallLimit = stallLimit;
        // After a stop request the caller waits this long for the worker to exit. Two seconds is
        // ample for an entry that polls for the stop every few milliseconds.
        options.stopGrace = 2000ms;
        options.entry = std::move(entry);
        // The index is local to this function; both returns wait for the task to finish first, so
        // the run does not outlive it.
        std::unique_ptr<SearchIndex> index = openIndex(options);
        const auto onProgress = [progress](qint64 count) {
            if (progress) {
                progress->append(count);
            }
        };
        // The subtree call takes no progress callback, so `progress` stays untouched on this path.
        if (subtree) {
            return runToEnd(index->syncSubtree(root(), root(), {}));
        }
        return runToEnd(index->syncDirectory(root(), {}, onProgress));
    }

    QTemporaryDir m_workspace;
    QTemporaryDir m_data;
};

TEST_F(SearchSyncWorkerTest, SteadyProgressKeepsALongRunAlive)
{
    QList<qint64> progress;
    // Thirty messages 30 ms apart take about 900 ms against a limit of 150 ms. The run survives
    // only if each message restarts the limit; one measured from the start would expire around the
    // fifth message.
    const std::exception_ptr error = runWith(
        [](SearchSyncStartMessage, SearchSyncReplyPort port) {
            // Six stall limits long in all, never silent for one.
            for (int count = 1; count <= 30; ++count) {
                QThread::msleep(30);
                port.send(QVariant(qint64(count)));
            }
            port.send(QVariant());
        },
        false, &progress);
    EXPECT_FALSE(error) << messageOf(error).toStdString();
    EXPECT_EQ(progress.size(), 30);
    EXPECT_EQ(progress.value(29), 30);
}

TEST_F(SearchSyncWorkerTest, SilenceForTheStallLimitStopsTheRunAndLaterProgressIsIgnored)
{
    QList<qint64> progress;
    const std::exception_ptr error = runWith(
        [](SearchSyncStartMessage, SearchSyncReplyPort port) {
            port.send(QVariant(qint64(1)));
            // The entry falls silent after its first message and leaves the loop only once the
            // caller, 150 ms later, asks it to stop.
            while (!port.isStopRequested()) {
                QThread::msleep(5);
            }
            // Both messages come after the stop. Neither the late count nor the late success may
            // change the outcome, so the list must hold just the 1 and the run must still end in a
            // timeout.
            port.send(QVariant(qint64(2)));
            port.send(QVariant());
        },
        false, &progress);
    ASSERT_TRUE(error);
    // Rethrowing is the way to get at the exception's type and the duration it carries.
    try {
        std::rethrow_exception(error);
    } catch (const MkTimeoutException &timeout) {
        EXPECT_EQ(timeout.message(), QStringLiteral("Search sync isolate stopped after no progress"));
        EXPECT_EQ(timeout.duration(), 150ms);
    } catch (...) {
        FAIL() << messageOf(error).toStdString();
    }
    EXPECT_EQ(progress, QList<qint64>{1});
}

TEST_F(SearchSyncWorkerTest, ASilentSubtreeRunIsNeverStopped)
{
    // Atomic because the worker writes it on its own thread.
    std::atomic<bool> stopped = false;
    const std::exception_ptr error = runWith(
        [&stopped](SearchSyncStartMessage message, SearchSyncReplyPort port) {
            EXPECT_TRUE(message.subtreePath.has_value());
            // Silence of 600 ms is twelve times the 50 ms limit passed below, enough to end a full
            // sync. The flag is read after the sleep, so a stop requested at any moment during it
            // would show.
            QThread::msleep(600);
            stopped = port.isStopRequested();
            port.send(QVariant());
        },
        true, nullptr, 50ms);
    EXPECT_FALSE(error) << messageOf(error).toStdString();
    EXPECT_FALSE(stopped);
}

TEST_F(SearchSyncWorkerTest, SuccessThenASlowExitCompletesAtTheExit)
{
    std::atomic<bool> exited = false;
    const std::exception_ptr error = runWith(
        [&exited](SearchSyncStartMessage, SearchSyncReplyPort port) {
            port.send(QVariant());
            // The result is already sent here. If the caller completed on the message instead of
            // on the worker's exit, `exited` would still be false when checked.
            QThread::msleep(100);
            exited = true;
        },
        false, nullptr, 1000ms);
    EXPECT_FALSE(error) << messageOf(error).toStdString();
    EXPECT_TRUE(exited);
}

TEST_F(SearchSyncWorkerTest, FinalResultsAndTheirTexts)
{
    struct Case
    {
        const char *name;
        SearchSyncWorkerEntry entry;
        const char *expected;
    };
    // The message is captured by value, so the returned entry stays valid after this call. The
    // entry sends it once and returns.
    const auto sending = [](QVariant message) {
        return [message](SearchSyncStartMessage, SearchSyncReplyPort port) { port.send(message); };
    };
    // A failure is a list of exactly two texts, of which the first reaches the error message.
    // Other lists and a lone text count as invalid, while an entry that returns without sending,
    // or throws, gets a message of its own.
    const Case cases[] = {
        {"success", sending(QVariant()), ""},
        {"two texts", sending(QVariant(QStringList{"disk full", "trace"})),
         "Search sync isolate failed: disk full"},
        {"three texts", sending(QVariant(QStringList{"a", "b", "c"})),
         "Search sync isolate returned an invalid result."},
        {"text and number", sending(QVariant(QVariantList{QStringLiteral("a"), 1})),
         "Search sync isolate returned an invalid result."},
        {"a text alone", sending(QVariant(QStringLiteral("done"))),
         "Search sync isolate returned an invalid result."},
        {"no result", [](SearchSyncStartMessage, SearchSyncReplyPort) {},
         "Search sync isolate exited before reporting a result."},
        {"uncaught error",
         [](SearchSyncStartMessage, SearchSyncReplyPort) {
             throw MkStateException(QStringLiteral("worker broke"));
         },
         "Search sync isolate failed: worker broke"},
    };
    for (const Case &example : cases) {
        // None of these entries should stall, so the limit is long enough that a slow start is not
        // reported as a timeout.
        const std::exception_ptr error = runWith(example.entry, false, nullptr, 5000ms);
        EXPECT_EQ(messageOf(error), QString::fromUtf8(example.expected)) << example.name;
    }
}

TEST_F(SearchSyncWorkerTest, AnUnopenableDatabaseFailsWithTheWorkersText)
{
    std::unique_ptr<SearchIndex> index = openIndex({});
    SearchSyncStartMessage message;
    message.dbPath = m_data.path(); // a folder
    message.rootDirectory = root();
    // Calling the runner directly lets the test name a database path of its own, which the worker
    // then fails to open.
    const std::exception_ptr error = runToEnd(mkRunSearchSyncWorker(message, {}, {}));
    EXPECT_TRUE(messageOf(error).startsWith(QStringLiteral("Search sync isolate failed: ")))
        << messageOf(error).toStdString();
    // The wording after the prefix is not fixed here, only that some reason follows it.
    EXPECT_GT(messageOf(error).size(), QStringLiteral("Search sync isolate failed: ").size());
}

TEST_F(SearchSyncWorkerTest, TheBackFillRunsAfterEveryKindOfRun)
{
    ASSERT_TRUE(mkWriteNoteCorpus(mkGenerateNoteCorpus({12, 3}), root()));
    const QString key = srsHeadingBackfillKey(root());
    for (const char *kind : {"full", "rebuild", "subtree"}) {
        // Without a fresh database the "done" left by the previous kind would satisfy the check
        // for the next one. The side files go too, since a stale write-ahead log must not be
        // paired with a new database. The previous index was destroyed at the end of its loop
        // pass, so its files are closed by now.
        QFile::remove(databasePath());
        QFile::remove(databasePath() + QStringLiteral("-wal"));
        QFile::remove(databasePath() + QStringLiteral("-shm"));
        std::unique_ptr<SearchIndex> index = openIndex({});
        const QString name = QString::fromUtf8(kind);
        std::exception_ptr error;
        if (name == QLatin1String("full")) {
            error = runToEnd(index->syncDirectory(root(), {}));
        } else if (name == QLatin1String("rebuild")) {
            error = runToEnd(index->rebuildDirectory(root()));
        } else {
            // The root doubles as the subtree, so this kind also covers all 12 notes.
            error = runToEnd(index->syncSubtree(root(), root(), {}));
        }
        ASSERT_FALSE(error) << kind << ": " << messageOf(error).toStdString();
        EXPECT_EQ(index->metadataValue(key), QStringLiteral("done")) << kind;
        EXPECT_EQ(index->markdownFileCount(), 12) << kind;
    }
}

TEST_F(SearchSyncWorkerTest, ASecondFullSyncThroughTheWorkerWritesNothing)
{
    ASSERT_TRUE(mkWriteNoteCorpus(mkGenerateNoteCorpus({30, 5}), root()));
    SearchSyncWorkerOptions options;
    options.progressInterval = 0ms;
    std::unique_ptr<SearchIndex> index = openIndex(options);
    ASSERT_FALSE(runToEnd(index->syncDirectory(root(), {})));
    // Opened after the first sync and kept open, so its two version readings bracket the second
    // sync alone.
    MkSqliteDatabase observer(databasePath());
    const std::int64_t versionBefore = dataVersion(observer);
    // Commits in WAL mode append to this file, so an unchanged size backs up the version check.
    const qint64 walBefore = QFileInfo(databasePath() + QStringLiteral("-wal")).size();

    QList<qint64> progress;
    ASSERT_FALSE(runToEnd(
        index->syncDirectory(root(), {}, [&progress](qint64 count) { progress.append(count); })));
    EXPECT_EQ(dataVersion(observer), versionBefore);
    EXPECT_EQ(QFileInfo(databasePath() + QStringLiteral("-wal")).size(), walBefore);
    // With an empty list the loop below would pass without checking anything.
    ASSERT_FALSE(progress.isEmpty());
    for (qint64 count : progress) {
        EXPECT_EQ(count, 0);
    }
}

// A file system whose status reads of one path hang until released.
class HangingFileSystem : public WorkspaceIndexFileSystem
{
public:
    explicit HangingFileSystem(QString hangOn) : m_hangOn(std::move(hangOn)) {}

    WorkspaceEntryStatus status(const QString &path) const override
    {
        // Only the chosen path blocks, and once released it no longer does, because the predicate
        // is already true. The lock ends with this block, so the real status read runs without it.
        if (path == m_hangOn) {
            std::unique_lock lock(m_mutex);
            m_hanging = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_released; });
        }
        return WorkspaceIndexFileSystem::status(path);
    }

    void waitUntilHanging() const
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_hanging; });
    }
    void release()
    {
        // Setting the flag under the mutex keeps a waiter from missing the wake-up between testing
        // the predicate and going to sleep.
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    QString m_hangOn;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable bool m_hanging = false;
    bool m_released = false;
};

TEST_F(SearchSyncWorkerTest, AWorkerStuckInAFileCallCompletesTheCallerAfterTheGraceAndWritesNothing)
{
    for (int number = 0; number < 40; ++number) {
        QFile note(root() + QStringLiteral("/n%1.md").arg(number));
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write("# Note\n");
    }
    const QString stuck = root() + QStringLiteral("/n7.md");
    // Shared ownership keeps the file system alive for a worker that outlasts the run, and lets
    // the test release it afterwards.
    auto fileSystem = std::make_shared<HangingFileSystem>(stuck);
    std::atomic<bool> workerEnded = false;
    SearchSyncWorkerOptions options;
    // Long enough that a loaded machine's pause between two healthy files is not taken for the
    // stall, which must come from the hanging file alone.
    options.stallLimit = 600ms;
    options.stopGrace = 200ms;
    options.fileSystem = fileSystem;
    // Wraps the real entry to learn when it returns. The flag is captured by reference, so the
    // worker has to end before this test does; the loop after the release waits for that.
    options.entry = [&workerEnded](SearchSyncStartMessage message, SearchSyncReplyPort port) {
        SearchIndex::syncIsolateEntry(std::move(message), port);
        workerEnded = true;
    };
    std::unique_ptr<SearchIndex> index = openIndex(options);
    MkSqliteDatabase observer(databasePath());
    // The caller gets its answer roughly 600 ms plus 200 ms after the last progress, although the
    // worker is still blocked inside the status read.
    const std::exception_ptr error = runToEnd(index->syncDirectory(root(), {}));
    EXPECT_EQ(messageOf(error), QStringLiteral("Search sync isolate stopped after no progress"));
    EXPECT_FALSE(workerEnded);
    // Both readings are taken while the worker hangs, so any difference later must come from what
    // it did after the release.
    const std::int64_t versionAtCompletion = dataVersion(observer);
    const qint64 filesAtCompletion = index->totalFileCount();

    fileSystem->release();
    // Waits at most 500 times 10 ms, five seconds, for the worker to leave.
    for (int wait = 0; wait < 500 && !workerEnded; ++wait) {
        QThread::msleep(10);
    }
    ASSERT_TRUE(workerEnded);
    EXPECT_EQ(dataVersion(observer), versionAtCompletion);
    // Batches committed before the stop stay; nothing is written after it.
    EXPECT_EQ(index->totalFileCount(), filesAtCompletion);
    // Fewer than 40 rows proves that the stop really cut the sync short.
    EXPECT_LT(filesAtCompletion, 40);
}

} // namespace
