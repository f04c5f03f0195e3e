#pragma once

#include "foundation/mk_time.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>

// The system's clock, which the first time it is asked writes `bytes` over `file`: a rebuild asks
// for the time between reading a stored file and replacing it, so this is another process
// changing the file meanwhile.
class MkFileChangingClock : public MkClock
{
public:
    MkFileChangingClock(QString file, QByteArray bytes)
        : m_file(std::move(file)), m_bytes(std::move(bytes))
    {
    }

    MkDateTime now() const override
    {
        if (!m_changed.exchange(true)) {
            QFile file(m_file);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                file.write(m_bytes);
            }
        }
        return MkClock::system().now();
    }
    qint64 monotonicMicroseconds() const override
    {
        return MkClock::system().monotonicMicroseconds();
    }

private:
    QString m_file;
    QByteArray m_bytes;
    mutable std::atomic<bool> m_changed{false};
};
