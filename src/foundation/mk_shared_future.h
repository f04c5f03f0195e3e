#pragma once

#include <QFuture>
#include <QPromise>

#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

// Starts `work` at once and gives a future that any number of callers may await, concurrently or
// later; each gets the same result, or the same error, raised again. One-time work whose outcome
// is kept for the rest of the run (registrations, start-ups) is stored as such a future.
template <typename T>
QFuture<T> mkStartShared(std::function<QCoro::Task<T>()> work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    // A task left to finish on its own: QCoro keeps the frame alive until it completes.
    auto run = [](std::shared_ptr<QPromise<T>> promise,
                  std::function<QCoro::Task<T>()> work) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await work();
            } else {
                promise->addResult(co_await work());
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    };
    QCoro::Task<void> running = run(promise, std::move(work));
    return future;
}
