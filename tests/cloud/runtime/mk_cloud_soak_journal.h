#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// The journals of the cloud soaks: what a device's user did, one line a step, written to disk
// before the device goes on, so that a killed process loses none of them.

// How many times the soaks' usual number of operations to run: MK_CLOUD_SOAK_SCALE, for a long
// run by hand; 1 when unset or not a positive number. Children inherit it.
inline int mkCloudSoakScale()
{
    bool ok = false;
    const int scale = qEnvironmentVariableIntValue("MK_CLOUD_SOAK_SCALE", &ok);
    return ok && scale > 0 ? scale : 1;
}

inline QString mkCloudSoakDigest(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

inline QByteArray mkCloudSoakReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void mkCloudSoakAppendLine(const QString &path, const QByteArray &line)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::fprintf(stderr, "journal not writable: %s\n", qPrintable(path));
        std::_Exit(3);
    }
    file.write(line + '\n');
    file.flush();
    ::fsync(file.handle());
}

// Each line split at its spaces.
inline QList<QByteArrayList> mkCloudSoakJournalLines(const QString &path)
{
    QList<QByteArrayList> lines;
    for (const QByteArray &line : mkCloudSoakReadAll(path).split('\n')) {
        if (!line.isEmpty()) {
            lines.append(line.split(' '));
        }
    }
    return lines;
}
