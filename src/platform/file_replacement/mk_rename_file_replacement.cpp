/*
 * Replaces a file with a single rename and reports a refusal with its errno value and text.
 */
#include "platform/file_replacement/mk_rename_file_replacement.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

std::optional<MkFileReplacementFailure>
MkRenameFileReplacement::replace(const QString &replacedPath, const QString &replacementPath) const
{
    const QByteArray from = QFile::encodeName(replacementPath);
    const QByteArray to = QFile::encodeName(replacedPath);
    if (std::rename(from.constData(), to.constData()) == 0) {
        return std::nullopt;
    }
    // Copied at once, because the calls that build the failure below may overwrite errno.
    const int error = errno;
    return MkFileReplacementFailure {error, QString::fromLocal8Bit(std::strerror(error)),
                                     QStringLiteral("Could not move temporary file onto destination")};
}

bool MkRenameFileReplacement::isSharingViolation(int) const
{
    return false;
}
