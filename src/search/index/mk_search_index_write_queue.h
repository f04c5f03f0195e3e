#pragma once

#include "foundation/mk_time.h"

#include <QFuture>
#include <QPromise>
#include <QString>

#include <QCoroFuture>
#include <QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// The search controller's one queue of index writes: jobs run one at a time, in the order they
// were queued, on the interface thread. A job starts once the one before it has settled, from
// the event loop (never inside `run`), so a long synchronisation holds back everything queued
// after it. A failed job is logged once and its error goes to whoever queued it; the queue
// itself never fails. Copies share one queue.
class SearchIndexWriteQueue
{
public:
    // The clock times jobs for the failure log; it must outlive every job.
    explicit SearchIndexWriteQueue(const MkClock &clock = MkClock::system());

    // `action` gives its result directly or as a task; the returned task gives that result or
    // raises its error. The label appears only in the failure log.
    template <typename Action> auto run(Action action, QString label);

    // Jobs queued and not yet settled.
    int pendingJobCount() const { return m_state->pendingJobs; }

private:
    struct State
    {
        const MkClock &clock;
        // Completes once the last job queued so far has settled, successfully or not.
        QFuture<void> tail;
        int pendingJobs = 0;
    };

    template <typename T> struct IsTask : std::false_type
    {
        using Value = T;
    };
    template <typename T> struct IsTask<QCoro::Task<T>> : std::true_type
    {
        using Value = T;
    };
    template <typename Action> using ResultOf = std::invoke_result_t<Action &>;

    template <typename Value, typename Action>
    static QCoro::Task<Value> runJob(std::shared_ptr<State> state, QFuture<void> previous,
                                     std::shared_ptr<QPromise<void>> settled, Action action,
                                     QString label);

    static QCoro::Task<void> yieldToEventLoop();
    static void logFailure(const QString &label, qint64 elapsedMs) noexcept;

    std::shared_ptr<State> m_state;
};

template <typename Action> auto SearchIndexWriteQueue::run(Action action, QString label)
{
    using Result = ResultOf<Action>;
    using Value = typename IsTask<Result>::Value;
    const QFuture<void> previous = m_state->tail;
    auto settled = std::make_shared<QPromise<void>>();
    settled->start();
    m_state->tail = settled->future();
    ++m_state->pendingJobs;
    return runJob<Value>(m_state, previous, std::move(settled), std::move(action),
                         std::move(label));
}

template <typename Value, typename Action>
QCoro::Task<Value>
SearchIndexWriteQueue::runJob(std::shared_ptr<State> state, QFuture<void> previous,
                              std::shared_ptr<QPromise<void>> settled, Action action, QString label)
{
    // Settles the tail however the job ends, before its caller resumes.
    struct Settle
    {
        std::shared_ptr<State> state;
        std::shared_ptr<QPromise<void>> settled;
        ~Settle()
        {
            --state->pendingJobs;
            settled->finish();
        }
    } settle{state, settled};

    co_await previous;
    co_await yieldToEventLoop();
    const qint64 startedAt = state->clock.monotonicMicroseconds();
    try {
        if constexpr (IsTask<ResultOf<Action>>::value) {
            if constexpr (std::is_void_v<Value>) {
                co_await action();
            } else {
                co_return co_await action();
            }
        } else {
            if constexpr (std::is_void_v<Value>) {
                action();
            } else {
                co_return action();
            }
        }
    } catch (...) {
        logFailure(label, (state->clock.monotonicMicroseconds() - startedAt) / 1000);
        throw;
    }
}
