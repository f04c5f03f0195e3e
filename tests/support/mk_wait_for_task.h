#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

// QCoro::waitFor (0.8) never returns when the task throws: the error is lost inside its helper
// coroutine and the nested event loop keeps running. Tests wait through this instead, which
// raises the task's error to the caller.

namespace mk_detail {

template <typename T>
QCoro::Task<std::optional<T>> mkCatchingTask(QCoro::Task<T> task, std::exception_ptr &error)
{
    try {
        co_return co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    co_return std::nullopt;
}

inline QCoro::Task<bool> mkCatchingVoidTask(QCoro::Task<void> task, std::exception_ptr &error)
{
    try {
        co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    co_return true;
}

} // namespace mk_detail

template <typename T>
T mkWaitFor(QCoro::Task<T> &&task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(mk_detail::mkCatchingVoidTask(std::move(task), error));
        if (error) {
            std::rethrow_exception(error);
        }
    } else {
        std::optional<T> result =
            QCoro::waitFor(mk_detail::mkCatchingTask<T>(std::move(task), error));
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*result);
    }
}
