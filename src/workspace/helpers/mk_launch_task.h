#pragma once

#include <QCoroTask>

#include <functional>

// An action that starts an asynchronous command without waiting for it, for the menus and the
// action dial; each task reports its own failures.
template <typename Command>
std::function<void()> mkLaunchTask(Command command)
{
    return [command] { static_cast<void>(command()); };
}

// None when there is no command, so the view leaves its control out or disabled.
inline std::function<void()> mkLaunchAsync(const std::function<QCoro::Task<void>()> &command)
{
    return command ? mkLaunchTask(command) : std::function<void()>();
}
