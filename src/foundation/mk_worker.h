#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

// Runs blocking work on a pool thread and awaits it from the calling thread, whose event loop
// keeps running meanwhile. `work` owns copies of everything it uses (capture by value): the
// caller may be gone by the time it finishes. Its result comes back, or its error is raised
// again in the caller, whatever the exception type.
template <typename Work>
auto mkRunInWorker(Work work) -> QCoro::Task<std::invoke_result_t<Work>>
{
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
            } else {
                promise->addResult(work());
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    if constexpr (std::is_void_v<Result>) {
        co_await future;
    } else {
        co_return co_await future;
    }
}
