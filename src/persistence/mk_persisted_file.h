#pragma once

#include <QByteArray>
#include <QString>

// Stored settings files are a few kilobytes; anything near this size was not written by the
// program, and reading it whole would stall the interface thread and fill memory.
inline constexpr qint64 kMkMaxPersistedFileBytes = 16 * 1024 * 1024;

// Reads a stored file whole. A file over kMkMaxPersistedFileBytes is refused without being read
// (MkFormatException "<what> is too large: <size> bytes", which the readers treat like any other
// unreadable file; the file stays as it is). An open or read failure raises MkFileSystemException
// with `readFailureMessage`, the path and the system's reason.
QByteArray mkReadPersistedFile(const QString &path, const QString &what,
                               const QString &readFailureMessage);
