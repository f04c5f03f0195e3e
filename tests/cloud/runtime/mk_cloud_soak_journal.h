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
