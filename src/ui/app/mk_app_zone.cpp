/*
 * Wraps a task in a catch-all, so that an escaping exception ends as a log entry, a console line
 * and the result false instead of reaching the awaiter. The detached form runs the same guard with
 * nobody waiting for the result.
 */
#include "ui/app/mk_app_zone.h"

#include "logging/mk_app_log_catch.h"
#include "logging/mk_app_logger.h"
#include "logging/mk_detached_task.h"

#include <QDebug>

QString mkAppZoneConsoleText(std::exception_ptr error)
{
    return QStringLiteral("mnemark app: exception caught while running the app zone: ")
        + mkAppLogErrorText(error);
}

void mkReportUncaughtZoneError(std::exception_ptr error) noexcept
{
    try {
        MkAppLogger::error(kMkUncaughtZoneErrorMessage, kMkAppLogArea,
                           MkAppLogExtras{std::nullopt, mkAppLogErrorText(error), std::nullopt});
        qCritical().noquote() << mkAppZoneConsoleText(error);
    } catch (...) {
        // Reporting an error must not raise another.
    }
}

QCoro::Task<bool> mkRunInAppZone(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        mkReportUncaughtZoneError(std::current_exception());
        co_return false;
    }
    co_return true;
}

void mkRunDetachedInAppZone(QCoro::Task<void> task)
{
    // The guard catches everything, so the detached task never fails on its own.
    mkRunDetached([](QCoro::Task<void> guarded) -> QCoro::Task<void> {
        // The task comes in as a parameter, not a capture: the coroutine frame then owns it, while
        // the lambda object is gone after the call.
        co_await mkRunInAppZone(std::move(guarded));
    }(std::move(task)), kMkUncaughtZoneErrorMessage, kMkAppLogArea);
}
