#pragma once

#include "config/mk_workspace_index_exclude_rule.h"
#include "search/sync/mk_workspace_index_file_system.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MkTimerFactory;
class SearchIndex;

// What a synchronisation worker is started with; the worker gets its own copy.
struct SearchSyncStartMessage
{
    // The database file; the worker opens its own connection to it.
    QString dbPath;
    QList<WorkspaceIndexExcludeRule> excludeRules;
    bool rebuild = false;
    QString rootDirectory;
    // The folder of a subtree synchronisation; none for a full synchronisation or a rebuild.
    std::optional<QString> subtreePath;
    std::chrono::milliseconds progressInterval{1000};
    std::shared_ptr<const WorkspaceIndexFileSystem> fileSystem;
};

// The worker's end of its channel to the starting thread. Replies are posted to that thread's
// event loop: an integer is progress, a null QVariant success, a list of exactly two texts a
// failure (error text, stack text); anything else is an invalid result. Every member may be
// called from any thread.
class SearchSyncReplyPort
{
public:
    struct State;

    explicit SearchSyncReplyPort(std::shared_ptr<State> state);

    void send(const QVariant &message) const;
    // Set once the starting side stopped waiting for progress.
    bool isStopRequested() const;
    // The worker's open index: a stop cancels its connection, so its open transaction rolls
    // back and nothing else begins. Attaching after a stop cancels at once. Detach before the
    // index is closed.
    void attachIndex(SearchIndex *index) const;
    void detachIndex() const;

private:
    std::shared_ptr<State> m_state;
};

using SearchSyncWorkerEntry = std::function<void(SearchSyncStartMessage, SearchSyncReplyPort)>;

struct SearchSyncWorkerOptions
{
    // A full synchronisation or rebuild whose worker sends nothing this long is stopped.
    std::chrono::milliseconds stallLimit{120'000};
    // How often the walker sends its count.
    std::chrono::milliseconds progressInterval{1000};
    // How long a stopped worker may take to exit before the caller gets the time-out anyway,
    // for a worker that hangs in a file-system call.
    std::chrono::milliseconds stopGrace{10'000};
    // None runs SearchIndex::syncIsolateEntry.
    SearchSyncWorkerEntry entry;
    // None: the event loop's timers.
    const MkTimerFactory *timers = nullptr;
    // None: the machine's file system.
    std::shared_ptr<const WorkspaceIndexFileSystem> fileSystem;
};

inline const QString kSearchSyncStalledMessage =
    QStringLiteral("Search sync isolate stopped after no progress");

// Runs one synchronisation on a thread of its own and completes when that thread has exited
// (or, once stopped, after the grace). Raises MkTimeoutException after a stall, MkStateException
// for what the worker reported or failed to report.
QCoro::Task<void> mkRunSearchSyncWorker(SearchSyncStartMessage message,
                                        SearchSyncWorkerOptions options,
                                        std::function<void(qint64)> onProgress);
