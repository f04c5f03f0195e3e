#include "platform/memory/mk_memory_probe.h"

#include <QByteArray>
#include <QFile>

#include <malloc.h>

namespace {

// A "Name:   1234 kB" line of /proc/self/status, in bytes; -1 when missing.
qint64 memoryProbeStatusBytes(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray prefix = QByteArray(name) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            QByteArray value = line.mid(prefix.size()).trimmed();
            if (value.endsWith("kB")) {
                value.chop(2);
            }
            bool ok = false;
            const qint64 kilobytes = value.trimmed().toLongLong(&ok);
            return ok ? kilobytes * 1024 : -1;
        }
    }
    return -1;
}

} // namespace

qint64 MkMemoryProbe::residentBytes()
{
    return memoryProbeStatusBytes("VmRSS");
}

qint64 MkMemoryProbe::peakResidentBytes()
{
    return memoryProbeStatusBytes("VmHWM");
}

bool MkMemoryProbe::resetPeak()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

qint64 MkMemoryProbe::heapInUseBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<qint64>(info.uordblks + info.hblkhd);
}
