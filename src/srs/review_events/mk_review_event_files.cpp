#include "srs/review_events/mk_review_event_files.h"

#include "foundation/mk_exceptions.h"

#include <QFile>

#include <cerrno>
#include <cstring>

std::optional<QByteArray> mkReadReviewEventFileIfExists(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!file.exists()) {
            return std::nullopt;
        }
        throw MkFileSystemException(QStringLiteral("Could not read review-event file"), path,
                                    file.errorString());
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw MkFileSystemException(QStringLiteral("Could not read review-event file"), path,
                                    file.errorString());
    }
    return bytes;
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
