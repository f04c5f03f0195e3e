#include "platform/memory/mk_memory_probe.h"

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>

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
    // The second figure of statm is VmRSS in pages: one short read, where status is a long text
    // to make and search. Watchdogs ask for it around every script entry.
    const int file = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return -1;
    }
    char text[128];
    const ssize_t length = ::read(file, text, sizeof text - 1);
    ::close(file);
    if (length <= 0) {
        return -1;
    }
    text[length] = '\0';
    unsigned long long size = 0;
    unsigned long long resident = 0;
    if (std::sscanf(text, "%llu %llu", &size, &resident) != 2) {
        return -1;
    }
    return static_cast<qint64>(resident) * static_cast<qint64>(::sysconf(_SC_PAGESIZE));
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

void MkMemoryProbe::releaseFreeHeap()
{
    malloc_trim(0);
}
