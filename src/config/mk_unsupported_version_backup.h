#pragma once

#include "foundation/mk_time.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

class MkSafeFileOperations;

// "<name>.unsupported-v<found>.<process id>_<UTC microseconds>.bak" beside `file`: where the
// bytes of a configuration file whose format version is not supported are kept before the file
// is rebuilt.
QString mkUnsupportedVersionBackupPath(const QString &file, qint64 foundVersion,
                                       const MkClock &clock = MkClock::system());

// Writes `originalBytes` to the backup of `file`, then replaces `file` by `rebuiltText` only
// while it still holds `originalBytes` (another process may have rebuilt or changed it since).
// Gives the backup's path; when the file changed, raises MkFileSystemException with
// `changedMessage` and the file's path. The backup stays in both cases.
QCoro::Task<QString> mkReplaceWithUnsupportedVersionBackup(
    const MkSafeFileOperations &files, QString file, QByteArray originalBytes,
    qint64 foundVersion, QString rebuiltText, QString changedMessage,
    const MkClock &clock = MkClock::system());
