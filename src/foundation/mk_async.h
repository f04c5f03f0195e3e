#pragma once

#include <QEventLoop>

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

// Runs a task to completion in a local event loop and gives its result or raises its error.
// QCoro 0.8's own waitFor never returns when the task throws, so tests and the few blocking
// callers use this instead.
template <typename T>
T mkWaitFor(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result {};
    auto runner = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
            } else {
                result.emplace(co_await task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    QCoro::Task<> running = runner();
    if (!done) {
        loop.exec();
    }
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}
