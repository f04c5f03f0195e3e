/*
 * Supplies the parts of the write queue that need no template: the start of the chain of futures
 * on which jobs wait, the turn of the event loop before a job, and the log entry for a failed one.
 */
#include "search/index/mk_search_index_write_queue.h"

#include "logging/mk_app_log_catch.h"

#include <QCoroTimer>

SearchIndexWriteQueue::SearchIndexWriteQueue(const MkClock &clock)
    : m_state(std::make_shared<State>(State{clock, QFuture<void>(), 0}))
{
    // An already finished tail lets the first job pass its wait on a predecessor.
    QPromise<void> idle;
    idle.start();
    idle.finish();
    m_state->tail = idle.future();
}

QCoro::Task<void> SearchIndexWriteQueue::yieldToEventLoop()
{
    constexpr std::chrono::milliseconds kNextTurn(0);
    co_await QCoro::sleepFor(kNextTurn);
}

void SearchIndexWriteQueue::logFailure(const QString &label, qint64 elapsedMs) noexcept
{
    mkLogCurrentException(QStringLiteral("search db"), QStringLiteral("Search write queue failed"),
                          QStringLiteral("operation=") + label + QStringLiteral(" elapsedMs=")
                              + QString::number(elapsedMs));
}
