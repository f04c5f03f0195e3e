#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The whole content of a review-event file, or none when it does not exist. A file that exists
// but cannot be read raises MkFileSystemException with its path and the system's reason.
std::optional<QByteArray> mkReadReviewEventFileIfExists(const QString &path);
// The same for a file that must exist.
QByteArray mkReadReviewEventFile(const QString &path);
