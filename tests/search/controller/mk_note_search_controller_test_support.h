#pragma once

#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_time.h"
#include "search/controller/mk_note_search_controller.h"
#include "search/controller/mk_note_search_workspace_model.h"
#include "search/index/mk_search_index.h"
#include "search/mk_search_test_events.h"
#include "todo/mk_todo_reminder_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

// The view model as the controller sees it, recording what it was told.
class RecordingWorkspaceModel : public NoteSearchWorkspaceModel
{
public:
    // A cloud workspace takes precedence: while one is set there is no active local workspace,
    // whatever activeId says. An id missing from the list gives none either.
    std::optional<MkWorkspaceConfig> activeLocalWorkspace() const override
    {
        if (cloud || !activeId) {
            return std::nullopt;
        }
        for (const MkWorkspaceConfig &workspace : workspaces) {
            if (workspace.id() == *activeId) {
                return workspace;
            }
        }
        return std::nullopt;
    }
    std::optional<MkCloudWorkspaceConfig> activeCloudWorkspace() const override { return cloud; }
    const QList<MkWorkspaceConfig> &localWorkspaces() const override { return workspaces; }
    std::optional<QString> searchRootDirectory() const override
    {
        const std::optional<MkWorkspaceConfig> active = activeLocalWorkspace();
        return active ? std::optional<QString>(active->rootDirectory()) : std::nullopt;
    }
    // Keeps a share of the index, so a test that expects the index to be freed has to attach
    // another one or none first.
    void setFullTextSearchIndex(std::shared_ptr<SearchIndex> attached) override
    {
        index = std::move(attached);
        // Looks at the member, because the parameter has been moved from and is empty by now.
        calls.append(index ? QStringLiteral("index") : QStringLiteral("index:none"));
    }
    void setFullTextIndexing(bool running) override
    {
        calls.append(running ? QStringLiteral("indexing:on") : QStringLiteral("indexing:off"));
    }
    void setFullTextIndexScanCount(const std::optional<qint64> &count) override
    {
        // Kept out of calls, so that tests can compare that list exactly without knowing how many
        // counts came through.
        scanCounts.append(count);
    }
    void refreshTodoData() override { calls.append(QStringLiteral("todos")); }
    void refreshSearchResults() override { calls.append(QStringLiteral("results")); }

    QList<MkWorkspaceConfig> workspaces;
    std::optional<QString> activeId;
    std::optional<MkCloudWorkspaceConfig> cloud;
    std::shared_ptr<SearchIndex> index;
    QStringList calls;
    QList<std::optional<qint64>> scanCounts;
};

class RecordingTodoReminderService : public TodoReminderService
{
public:
    QCoro::Task<void>
    reconcileTodos(QList<TodoItem> todos,
                   std::optional<TodoReminderCloudWorkspace> cloudWorkspace) override
    {
        // Counted and recorded before the failure, so failed calls leave their traces too.
        ++calls;
        lastTodoCount = todos.size();
        lastCloudWorkspace = cloudWorkspace;
        if (fail) {
            throw MkStateException(QStringLiteral("notifications unavailable"));
        }
        // Makes this a coroutine, so the exception above reaches whoever awaits the task instead
        // of leaving the call itself.
        co_return;
    }

    int calls = 0;
    qsizetype lastTodoCount = 0;
    std::optional<TodoReminderCloudWorkspace> lastCloudWorkspace;
    bool fail = false;
};

// The machine's file system, except that reading the status of a chosen path fails.
class ScriptedSearchFileSystem : public WorkspaceIndexFileSystem
{
public:
    WorkspaceEntryStatus status(const QString &path) const override
    {
        {
            // The lock covers only the record and the lookup, not the disk read below, so threads
            // reading different paths don't hold each other up.
            const std::lock_guard<std::mutex> lock(m_mutex);
            // Recorded before the check, so reads that fail are in the list as well; tests rely on
            // this to find a failed update.
            m_statusReads.append(path);
            if (m_failing.contains(path)) {
                throw MkFileSystemException(QStringLiteral("Could not read status"), path);
            }
        }
        return WorkspaceIndexFileSystem::status(path);
    }
    // Matches the exact path string and can't be undone. May be called while a worker is running.
    void failStatusOf(const QString &path)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_failing.insert(path);
    }
    QStringList statusReads() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_statusReads;
    }

private:
    mutable std::mutex m_mutex;
    QSet<QString> m_failing;
    mutable QStringList m_statusReads;
};

// Holds synchronisation workers until the test lets them go.
struct SearchSyncGate
{
    // Opens the gate for good: workers arriving later pass straight through, and a second call
    // does no harm.
    void release()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            // Set under the lock, so a worker that has just found the gate closed can't miss the
            // notification before it starts to wait.
            open = true;
        }
        opened.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Goes on after 30 seconds even if the gate was not opened, so a forgotten release can't
        // block a worker forever.
        opened.wait_for(lock, std::chrono::seconds(30), [this] { return open; });
    }

    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    // Counts arrivals at the gate, not passages, so a test can tell that a worker is waiting.
    // Atomic because it is read without the lock.
    std::atomic<int> entered = 0;
};

// A monotonic reading that moves only when told, safe to move from a worker thread, which can
// wait until the interface thread has read it.
class SteppedSearchClock : public MkClock
{
public:
    MkDateTime now() const override { return MkClock::system().now(); }
    qint64 monotonicMicroseconds() const override
    {
        // Loaded before the read is announced. The worker may move the clock as soon as it is
        // woken, and the value returned must be the one from before that.
        const qint64 value = m_microseconds.load();
        m_reads.release();
        return value;
    }
    void advanceMilliseconds(qint64 milliseconds) { m_microseconds += milliseconds * 1000; }
    // Forgets earlier reads, then waits for the next one.
    void forgetReads() const { m_reads.tryAcquire(m_reads.available()); }
    // Uses up one read, and returns false if none comes within 5000 ms.
    bool waitForRead() const { return m_reads.tryAcquire(1, 5000); }

private:
    std::atomic<qint64> m_microseconds = 1'000'000;
    mutable QSemaphore m_reads;
};

class NoteSearchControllerFixture : public ::testing::Test
{
public:
    NoteSearchControllerFixture()
        : fileSystem(std::make_shared<ScriptedSearchFileSystem>()),
          rootA(QDir(temp.path()).filePath(QStringLiteral("ws-a"))),
          rootB(QDir(temp.path()).filePath(QStringLiteral("ws-b")))
    {
        QDir().mkpath(rootA);
        QDir().mkpath(rootB);
        model.workspaces = {MkWorkspaceConfig(QStringLiteral("ws-a"), QStringLiteral("A"), rootA),
                            MkWorkspaceConfig(QStringLiteral("ws-b"), QStringLiteral("B"), rootB)};
        model.activeId = QStringLiteral("ws-a");
        // Short enough for tests to wait for; a test that needs another delay changes it before
        // make().
        syncPolicy.startupDelay = std::chrono::milliseconds(10);
        syncPolicy.resumeDelay = std::chrono::milliseconds(10);
    }

    ~NoteSearchControllerFixture() override
    {
        // A test that stopped early may have left workers at the gate; they have to get through
        // before the pumping below can see them finish.
        gate->release();
        controller.reset();
        // Jobs left running finish before the folders go.
        pumpSearchEventsFor(50);
    }

    // Replaces any earlier controller, so references from a previous call are no longer valid.
    NoteSearchController &make()
    {
        NoteSearchControllerOptions options;
        options.openIndex = [this](QString workspaceId) {
            // Counts attempts, so an opening that fails is included.
            ++openCount;
            SearchSyncWorkerOptions worker;
            worker.entry = workerEntry;
            worker.fileSystem = fileSystem;
            return openTestIndex(databasePath(workspaceId), worker, failOpen);
        };
        options.syncPolicy = syncPolicy;
        options.clock = clock;
        controller = std::make_unique<NoteSearchController>(
            [this] { return mounted; }, [this](const QString &text) { messages.append(text); },
            reminders, model, std::move(options));
        return *controller;
    }

    // Static and with its parameters by value: they live in the coroutine's own frame, so the task
    // doesn't depend on the callback's local variables after it has returned.
    static QCoro::Task<std::shared_ptr<SearchIndex>>
    openTestIndex(QString path, SearchSyncWorkerOptions worker, bool fail)
    {
        if (fail) {
            throw MkFileSystemException(QStringLiteral("Could not open the database"), path);
        }
        QDir().mkpath(QFileInfo(path).path());
        // The index keeps the system clock even when a test gives the controller a stepped one.
        co_return std::shared_ptr<SearchIndex>(
            SearchIndex::openAtPath(path, {}, MkClock::system(), std::move(worker)));
    }

    // For "ws-a" this gives db/ws-a/notes_fts.sqlite in the temporary folder, outside the
    // workspace roots, so a walk doesn't come across the database.
    QString databasePath(const QString &workspaceId) const
    {
        return QDir(temp.path())
            .filePath(QStringLiteral("db/") + workspaceId + QStringLiteral("/notes_fts.sqlite"));
    }
    // Creates missing folders, replaces existing text and returns the full path. The file is
    // closed on return, so a status read afterwards sees the whole text.
    QString write(const QString &root, const QString &relativePath, const QString &text)
    {
        const QString path = QDir(root).filePath(relativePath);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        return path;
    }
    // Bypasses fileSystem, so it neither adds to the recorded reads nor meets a scripted failure.
    static WorkspaceEntryStatus statusOf(const QString &path)
    {
        return WorkspaceIndexFileSystem::host()->status(path);
    }
    // Workspace-relative paths of the index's entries, sorted.
    static QStringList entries(SearchIndex &index)
    {
        QStringList paths = index.loadMetadata().keys();
        paths.sort();
        return paths;
    }
    // Needs make() to have been called. The reference doesn't keep the index alive, so it is good
    // only until the controller switches or closes it.
    SearchIndex &openIndex()
    {
        mkWaitFor(controller->openActiveWorkspaceIndex());
        EXPECT_NE(controller->index(), nullptr);
        return *controller->index();
    }
    // Holds the regular worker back until the gate opens. The lambda has its own share of the
    // gate, so a worker that is still running doesn't depend on the fixture for it.
    SearchSyncWorkerEntry gatedWorker()
    {
        return [gate = gate](SearchSyncStartMessage message, SearchSyncReplyPort port) {
            ++gate->entered;
            gate->wait();
            SearchIndex::syncIsolateEntry(std::move(message), port);
        };
    }

    // Declared before the roots, whose initialisers read its path, and therefore destroyed after
    // them and after the controller.
    QTemporaryDir temp;
    std::shared_ptr<ScriptedSearchFileSystem> fileSystem;
    QString rootA;
    QString rootB;
    RecordingWorkspaceModel model;
    RecordingTodoReminderService reminders;
    QStringList messages;
    bool mounted = true;
    bool failOpen = false;
    int openCount = 0;
    // Left empty, the index does its normal walk. A change reaches only indexes opened afterwards.
    SearchSyncWorkerEntry workerEntry;
    std::shared_ptr<SearchSyncGate> gate = std::make_shared<SearchSyncGate>();
    WorkspaceSyncPolicy syncPolicy;
    // Not owned: the clock a test puts here has to outlive the controller.
    const MkClock *clock = nullptr;
    std::unique_ptr<NoteSearchController> controller;
};
