#pragma once

#include "foundation/mk_exceptions.h"
#include "logging/mk_app_logger.h"

#include <QString>

#include <exception>

// Logs a failed step of the cloud workspace actions: its details, and the text of the error when
// one was caught.
inline void mkLogCloudWorkspaceFailure(const QString &message, const QString &area,
                                       const QString &details,
                                       const std::exception_ptr &failure = nullptr)
{
    MkAppLogExtras extras;
    extras.details = details;
    if (failure) {
        extras.error = mkExceptionText(failure);
    }
    MkAppLogger::error(message, area, extras);
}
