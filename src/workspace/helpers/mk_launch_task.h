#pragma once

#include "logging/mk_detached_task.h"

#include <QCoroTask>

#include <functional>
#include <type_traits>

template <typename Result>
QCoro::Task<void> mkDiscardTaskResult(QCoro::Task<Result> task)
{
    co_await task;
}

// An action that starts an asynchronous command without waiting for it, for the menus and the
// action dial; a failure the command does not handle itself is logged.
template <typename Command>
std::function<void()> mkLaunchTask(Command command)
{
    return [command] {
        auto task = command();
        if constexpr (std::is_same_v<decltype(task), QCoro::Task<void>>) {
            mkRunDetached(std::move(task), QStringLiteral("A workspace action failed"),
                          QStringLiteral("workspace"));
        } else {
            mkRunDetached(mkDiscardTaskResult(std::move(task)),
                          QStringLiteral("A workspace action failed"), QStringLiteral("workspace"));
        }
    };
}

// None when there is no command, so the view leaves its control out or disabled.
inline std::function<void()> mkLaunchAsync(const std::function<QCoro::Task<void>()> &command)
{
    return command ? mkLaunchTask(command) : std::function<void()>();
}
