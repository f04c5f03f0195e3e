/*
 * Runs one index synchronisation on its own QThread and turns what the worker posts back into the
 * outcome of a future that a coroutine awaits. The two sides share one State, guarded by its
 * mutex: the worker posts and registers its index through it, and the starting side uses it to ask
 * for a stop and to end its listening. Replies and the thread's end are handled on the starting
 * thread, which therefore needs an event loop. The outcome is settled when the thread ends or,
 * after a stall, at the latest when the grace runs out.
 */
#include "search/sync/mk_search_sync_worker.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_single_shot_timer.h"
#include "logging/mk_app_log_catch.h"
#include "platform/memory/mk_memory_probe.h"
#include "search/index/mk_search_index.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QThread>

#include <QCoroFuture>

#include <algorithm>
#include <mutex>

struct SearchSyncReplyPort::State
{
    std::mutex mutex;
    // The starting side's object; cleared once it stops listening.
    QObject *receiver = nullptr;
    std::function<void(const QVariant &)> onReply;
    std::function<void(const QStringList &)> onUncaughtError;
    bool stopRequested = false;
    SearchIndex *index = nullptr;

    // Holding the lock while queuing keeps the receiver alive for the call, because
    // stopListening() has to take the same mutex to clear it. After that, deliveries are dropped
    // silently.
    void post(std::function<void()> delivery)
    {
        std::lock_guard lock(mutex);
        if (receiver) {
            QMetaObject::invokeMethod(receiver, std::move(delivery), Qt::QueuedConnection);
        }
    }

    void requestStop()
    {
        std::lock_guard lock(mutex);
        stopRequested = true;
        // cancel() runs under the mutex, so detachIndex() cannot return, and the worker cannot go
        // on to close the index, while a cancel is under way. The mutex is not recursive, so
        // cancel() must not call back into the port.
        if (index) {
            index->cancel();
        }
    }
};

SearchSyncReplyPort::SearchSyncReplyPort(std::shared_ptr<State> state) : m_state(std::move(state)) {}

void SearchSyncReplyPort::send(const QVariant &message) const
{
    std::shared_ptr<State> state = m_state;
    state->post([state, message] {
        // Looked up on delivery, not on posting: the callback may have been cleared while the
        // message waited in the queue.
        if (state->onReply) {
            state->onReply(message);
        }
    });
}

bool SearchSyncReplyPort::isStopRequested() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->stopRequested;
}

void SearchSyncReplyPort::attachIndex(SearchIndex *index) const
{
    std::lock_guard lock(m_state->mutex);
    m_state->index = index;
    if (m_state->stopRequested && index) {
        index->cancel();
    }
}

void SearchSyncReplyPort::detachIndex() const
{
    std::lock_guard lock(m_state->mutex);
    m_state->index = nullptr;
}

namespace {

// The starting side of one run; lives on the starting thread until the run completes.
class SearchSyncRun
{
public:
    SearchSyncRun(const SearchSyncWorkerOptions &options, bool watchForStalls,
                  std::function<void(qint64)> onProgress)
        : m_options(options),
          m_watchForStalls(watchForStalls),
          m_onProgress(std::move(onProgress)),
          m_port(std::make_shared<SearchSyncReplyPort::State>())
    {
        const MkTimerFactory &timers = options.timers ? *options.timers : MkTimerFactory::system();
        m_stallTimer = timers.createSingleShotTimer([this] { onStalled(); });
        m_graceTimer = timers.createSingleShotTimer([this] { onGraceEnded(); });
        m_promise.start();
        std::lock_guard lock(m_port->mutex);
        m_port->receiver = &m_context;
        m_port->onReply = [this](const QVariant &message) { onReply(message); };
        m_port->onUncaughtError = [this](const QStringList &texts) { onUncaughtError(texts); };
    }

    ~SearchSyncRun() { stopListening(); }

    QFuture<void> future() { return m_promise.future(); }

    void start(const SearchSyncStartMessage &message)
    {
        const SearchSyncWorkerEntry entry =
            m_options.entry ? m_options.entry : SearchSyncWorkerEntry(&SearchIndex::syncIsolateEntry);
        // The thread gets copies and the shared state but never this: after the grace has run out
        // it may outlive the run.
        std::shared_ptr<SearchSyncReplyPort::State> port = m_port;
        QThread *thread = QThread::create([entry, message, port] {
            try {
                entry(message, SearchSyncReplyPort(port));
            } catch (...) {
                const QStringList texts{mkAppLogErrorText(std::current_exception()), QString()};
                port->post([port, texts] {
                    if (port->onUncaughtError) {
                        port->onUncaughtError(texts);
                    }
                });
            }
            // A run reads every changed note into a document of its own; what it freed would
            // otherwise stay resident in this thread's arena for the rest of the session.
            MkMemoryProbe::releaseFreeHeap();
        });
        // finished comes from the worker thread and is queued to m_context behind the replies
        // already posted to it, so a final result is seen before onExited() asks for one.
        QObject::connect(thread, &QThread::finished, &m_context, [this] { onExited(); });
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
        if (m_watchForStalls) {
            m_stallTimer->start(m_options.stallLimit);
        }
    }

private:
    void onReply(const QVariant &message)
    {
        if (m_stalled || m_completed || m_hasFinalResult) {
            return;
        }
        if (m_watchForStalls) {
            m_stallTimer->start(m_options.stallLimit);
        }
        const int type = message.typeId();
        if (type == QMetaType::Int || type == QMetaType::LongLong) {
            if (m_onProgress) {
                m_onProgress(message.toLongLong());
            }
            return;
        }
        // The first reply that is not an integer is final; later ones are ignored. A null one
        // leaves m_finalError empty, which completes as success.
        m_hasFinalResult = true;
        if (!message.isValid() || message.isNull()) {
            return;
        }
        if (type == QMetaType::QStringList || type == QMetaType::QVariantList) {
            const QVariantList items = message.toList();
            // For example {"disk full", ""} becomes "Search sync isolate failed: disk full", the
            // second text being left out, while a list of one text or of a text and a number
            // counts as invalid.
            const bool twoTexts = items.size() == 2
                               && std::all_of(items.cbegin(), items.cend(), [](const QVariant &item) {
                                      return item.typeId() == QMetaType::QString;
                                  });
            if (twoTexts) {
                m_finalError = std::make_exception_ptr(MkStateException(
                    QStringLiteral("Search sync isolate failed: ") + items.first().toString()));
                return;
            }
        }
        m_finalError = std::make_exception_ptr(
            MkStateException(QStringLiteral("Search sync isolate returned an invalid result.")));
    }

    void onUncaughtError(const QStringList &texts)
    {
        if (!m_uncaughtError) {
            m_uncaughtError = std::make_exception_ptr(
                MkStateException(QStringLiteral("Search sync isolate failed: ") + texts.join(u' ').trimmed()));
        }
    }

    // Decides the outcome in order of rank: a stall outranks a result that has arrived, and a
    // result outranks an exception that escaped the entry afterwards.
    void onExited()
    {
        if (m_completed) {
            return;
        }
        if (m_stalled) {
            completeWithError(std::make_exception_ptr(stallError()));
        } else if (m_hasFinalResult) {
            completeWithError(m_finalError);
        } else if (m_uncaughtError) {
            completeWithError(m_uncaughtError);
        } else {
            completeWithError(std::make_exception_ptr(MkStateException(
                QStringLiteral("Search sync isolate exited before reporting a result."))));
        }
    }

    // With the default limits, 120 seconds of silence request the stop, and a thread still running
    // 10 seconds later is given up, so the caller waits about 130 seconds after the last reply.
    void onStalled()
    {
        if (m_completed || m_stalled) {
            return;
        }
        m_stalled = true;
        m_port->requestStop();
        m_graceTimer->start(m_options.stopGrace);
    }

    // A worker stuck in a file-system call cannot be killed; the caller stops waiting for it.
    void onGraceEnded()
    {
        if (!m_completed) {
            completeWithError(std::make_exception_ptr(stallError()));
        }
    }

    MkTimeoutException stallError() const
    {
        return MkTimeoutException(kSearchSyncStalledMessage, m_options.stallLimit);
    }

    // A null error means success. Listening ends before finish(), which releases the awaiting
    // coroutine and with it this object.
    void completeWithError(std::exception_ptr error)
    {
        m_completed = true;
        m_stallTimer->cancel();
        m_graceTimer->cancel();
        stopListening();
        if (error) {
            m_promise.setException(error);
        }
        m_promise.finish();
    }

    void stopListening()
    {
        std::lock_guard lock(m_port->mutex);
        m_port->receiver = nullptr;
        m_port->onReply = nullptr;
        m_port->onUncaughtError = nullptr;
    }

    SearchSyncWorkerOptions m_options;
    bool m_watchForStalls;
    std::function<void(qint64)> m_onProgress;
    std::shared_ptr<SearchSyncReplyPort::State> m_port;
    QObject m_context;
    QPromise<void> m_promise;
    std::unique_ptr<MkSingleShotTimer> m_stallTimer;
    std::unique_ptr<MkSingleShotTimer> m_graceTimer;
    bool m_stalled = false;
    bool m_completed = false;
    bool m_hasFinalResult = false;
    std::exception_ptr m_finalError;
    std::exception_ptr m_uncaughtError;
};

} // namespace

QCoro::Task<void> mkRunSearchSyncWorker(SearchSyncStartMessage message,
                                        SearchSyncWorkerOptions options,
                                        std::function<void(qint64)> onProgress)
{
    // A subtree run is not watched, so it has no time-out and waits for its thread to exit however
    // long that takes.
    const bool watchForStalls = !message.subtreePath.has_value();
    // The run lives in the coroutine frame until the future completes; co_await then rethrows the
    // exception stored in the promise.
    SearchSyncRun run(options, watchForStalls, std::move(onProgress));
    QFuture<void> done = run.future();
    run.start(message);
    co_await done;
}
