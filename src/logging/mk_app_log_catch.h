#pragma once

#include <QString>

class QEvent;
class QObject;

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// Exceptions never cross Qt's event loop: every slot, timer callback, coroutine started from the
// loop and worker entry point catches at its boundary with these helpers, which log what they
// caught through MkAppLogger::error (and print it to the console, as for any uncaught error).

// Messages of the hooks that report what nothing else caught.
inline const QString kMkUncaughtInterfaceErrorMessage =
    QStringLiteral("Uncaught interface toolkit error");
inline const QString kMkUncaughtPlatformErrorMessage = QStringLiteral("Uncaught platform error");
inline const QString kMkPlatformErrorArea = QStringLiteral("platform");
inline const QString kMkEventDeliveryArea = QStringLiteral("event delivery");

// The text form of an error for the log's "error:" line: its message, the path and operating
// system error of a file error, and the chain of causes.
QString mkAppLogErrorText(std::exception_ptr error);

// Logs the exception being handled; call it inside a catch block (outside one it logs the
// message alone).
void mkLogCurrentException(const QString &area, const QString &message,
                           const std::optional<QString> &details = std::nullopt) noexcept;

// For the application's QApplication::notify override: logs the exception being handled as an
// uncaught interface toolkit error, with the receiver and the event as details. Call it inside
// the catch block.
void mkLogUncaughtEventException(const QObject *receiver, const QEvent *event) noexcept;

// Runs `callable`; an exception is logged and reported as false. The callable's result, if any,
// is discarded.
template <typename Callable>
bool mkCatchAndLog(const QString &area, const QString &message, Callable &&callable) noexcept
{
    try {
        std::forward<Callable>(callable)();
        return true;
    } catch (...) {
        mkLogCurrentException(area, message);
        return false;
    }
}

// Calls `callable` with `arguments`, or with none when it takes none (a slot without parameters,
// or a signal with a private tag). A template of its own so that the call left out is never
// checked: inside the wrapper's lambda clang would reject it.
template <typename Callable, typename... Arguments>
void mkCallWithArgumentsIfTaken(Callable &callable, Arguments &&...arguments)
{
    if constexpr (std::is_invocable_v<Callable &, Arguments...>) {
        callable(std::forward<Arguments>(arguments)...);
    } else {
        callable();
    }
}

// Wraps `callable` for a signal connection or a timer: the wrapper passes the signal's arguments
// on (or none, when the callable takes none) and never lets an exception reach the event loop.
template <typename Callable>
auto mkCatchingAndLogging(QString area, QString message, Callable callable)
{
    return [area = std::move(area), message = std::move(message),
            callable = std::move(callable)](auto &&...arguments) mutable {
        mkCatchAndLog(area, message, [&] {
            mkCallWithArgumentsIfTaken(callable, std::forward<decltype(arguments)>(arguments)...);
        });
    };
}

// Awaits a coroutine started from the event loop; its exception is logged and reported as false.
template <typename Awaitable>
QCoro::Task<bool> mkAwaitAndLog(QString area, QString message, Awaitable awaitable)
{
    try {
        co_await std::move(awaitable);
    } catch (...) {
        mkLogCurrentException(area, message);
        co_return false;
    }
    co_return true;
}
