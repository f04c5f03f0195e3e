/*
 * Awaits a handed-over task inside a wrapper coroutine that turns an escaping exception into a
 * logged error.
 */
#include "logging/mk_detached_task.h"

#include "foundation/mk_exceptions.h"
#include "logging/mk_app_logger.h"

namespace {

// Parameters are taken by value, so the coroutine frame owns them after the caller has returned.
QCoro::Task<void> runLogged(QCoro::Task<void> task, QString failureMessage, QString area)
{
    try {
        co_await task;
    } catch (...) {
        MkAppLogger::error(failureMessage + QStringLiteral(": ")
                               + mkExceptionText(std::current_exception()),
                           area);
    }
}

} // namespace

void mkRunDetached(QCoro::Task<void> task, QString failureMessage, QString area)
{
    runLogged(std::move(task), std::move(failureMessage), std::move(area));
}
