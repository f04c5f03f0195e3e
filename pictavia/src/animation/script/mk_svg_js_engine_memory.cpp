/*
 * Measures the engine's memory as page faults taken by its thread between `enter` and `leave`,
 * multiplied by the page size. A finished entry adds its faults to a settled sum, and a running
 * one is measured live against the count stored when it began. The sequence counter is odd while
 * the writer changes these values, so a reader on another thread notices a half-made update and
 * reads again.
 */
#include "pictavia/src/animation/script/mk_svg_js_engine_memory.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

SvgJsEngineMemory::SvgJsEngineMemory()
    : m_thread(qint64(::syscall(SYS_gettid))), m_pageSize(qint64(::sysconf(_SC_PAGESIZE)))
{
}

qint64 SvgJsEngineMemory::ownPageFaults()
{
    struct rusage usage {};
    if (::getrusage(RUSAGE_THREAD, &usage) != 0) {
        return -1;
    }
    return qint64(usage.ru_minflt) + qint64(usage.ru_majflt);
}

qint64 SvgJsEngineMemory::threadPageFaults(qint64 threadId)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(threadId));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray text = stat.readAll();
    // The thread's name, in parentheses, may hold spaces and parentheses itself.
    const qsizetype nameEnd = text.lastIndexOf(')');
    if (nameEnd < 0) {
        return -1;
    }
    // From the state on: minflt is the 8th field, majflt the 10th.
    const QList<QByteArray> fields = text.mid(nameEnd + 2).split(' ');
    if (fields.size() < 10) {
        return -1;
    }
    bool minorOk = false;
    bool majorOk = false;
    // The split begins at the state, index 0, so the 8th field is at index 7 and the 10th at index
    // 9.
    const qint64 minor = fields.at(7).toLongLong(&minorOk);
    const qint64 major = fields.at(9).toLongLong(&majorOk);
    return minorOk && majorOk ? minor + major : -1;
}

void SvgJsEngineMemory::enter()
{
    const qint64 faults = ownPageFaults();
    m_sequence.fetch_add(1);
    m_faultsAtEntry.store(faults);
    m_sequence.fetch_add(1);
}

void SvgJsEngineMemory::leave()
{
    const qint64 at = m_faultsAtEntry.load();
    const qint64 faults = ownPageFaults();
    m_sequence.fetch_add(1);
    // A count of -1 at either end fails this test, so such an entry adds nothing and the settled
    // sum never shrinks.
    if (at >= 0 && faults >= at) {
        m_settledFaults.fetch_add(faults - at);
    }
    m_faultsAtEntry.store(-1);
    m_sequence.fetch_add(1);
}

qint64 SvgJsEngineMemory::residentBytes() const
{
    const bool onEngineThread = qint64(::syscall(SYS_gettid)) == m_thread;
    for (;;) {
        const quint64 before = m_sequence.load();
        if (before % 2 != 0) {
            continue;
        }
        const qint64 settled = m_settledFaults.load();
        const qint64 at = m_faultsAtEntry.load();
        qint64 running = 0;
        if (at >= 0) {
            const qint64 now = onEngineThread ? ownPageFaults() : threadPageFaults(m_thread);
            running = now >= at ? now - at : 0;
        }
        // If `leave` ran in between, the number moved, say from 4 to 6; adding the two parts then
        // could count one entry twice.
        if (m_sequence.load() == before) {
            return (settled + running) * m_pageSize;
        }
    }
}
