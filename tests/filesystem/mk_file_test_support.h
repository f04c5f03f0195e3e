/*
 * Reads and writes whole files, reads and sets their status and times, and lists folders, with
 * failed file operations reported to the running test.
 */
#pragma once

#include "filesystem/mk_safe_file_operations.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

// Small file helpers for tests that check bytes, permission bits and times exactly.

inline QByteArray mkReadBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // ASSERT macros need a function returning void, so the failure is only recorded and the
        // caller goes on with empty bytes.
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return file.readAll();
}

// The mode is set with chmod, which the umask does not reduce. A failed ASSERT leaves this
// function only, and the calling test runs on.
inline void mkWriteBytes(const QString &path, const QByteArray &bytes, mode_t mode = 0644)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// lstat describes a symbolic link itself, not its target. On failure the caller gets the zeroed
// struct.
inline struct stat mkStatOf(const QString &path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status;
}

// Joins both fields into one number for exact comparison: 2 s and 5 ns give 2000000005.
inline qint64 mkNanoseconds(const struct timespec &time)
{
    return static_cast<qint64>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Sets both times to whole seconds since 1970.
inline void mkSetTimes(const QString &path, qint64 accessedSeconds, qint64 modifiedSeconds)
{
    // utimensat takes the access time first. The nanoseconds stay zero from the initialiser.
    struct timespec times[2] {};
    times[0].tv_sec = static_cast<time_t>(accessedSeconds);
    times[1].tv_sec = static_cast<time_t>(modifiedSeconds);
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times,
                          AT_SYMLINK_NOFOLLOW),
              0);
}

// Every entry of a folder, hidden ones included.
inline QStringList mkFolderEntries(const QString &folder)
{
    // QDir::System adds entries such as sockets and broken links.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                      | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// The names of the temporary siblings of safe replacements left in a folder.
inline QStringList mkTemporarySiblingNames(const QString &folder)
{
    QStringList result;
    for (const QString &name : mkFolderEntries(folder)) {
        if (mkSaveTemporaryDestinationPath(folder + u'/' + name)) {
            result.append(name);
        }
    }
    return result;
}
