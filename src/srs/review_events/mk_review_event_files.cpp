#include "srs/review_events/mk_review_event_files.h"

#include "foundation/mk_exceptions.h"

#include <QFile>

#include <cerrno>
#include <cstring>

std::optional<QByteArray> mkReadReviewEventFileIfExists(const QString &path)
{
    // A file that another process creates between a failed open and the check for it exists
    // now; one more open reads it rather than reporting a failure.
    for (int attempt = 0;; ++attempt) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            QByteArray bytes = file.readAll();
            if (file.error() != QFileDevice::NoError) {
                throw MkFileSystemException(QStringLiteral("Could not read review-event file"),
                                            path, file.errorString());
            }
            return bytes;
        }
        if (!file.exists()) {
            return std::nullopt;
        }
        if (attempt > 0) {
            throw MkFileSystemException(QStringLiteral("Could not read review-event file"), path,
                                        file.errorString());
        }
    }
}

QByteArray mkReadReviewEventFile(const QString &path)
{
    std::optional<QByteArray> bytes = mkReadReviewEventFileIfExists(path);
    if (!bytes) {
        throw MkFileSystemException(QStringLiteral("Review-event file does not exist"), path,
                                    QString::fromLocal8Bit(std::strerror(ENOENT)));
    }
    return *std::move(bytes);
}
