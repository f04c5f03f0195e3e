#include "pictavia/src/animation/script/mk_svg_js_watchdog.h"

#include "platform/memory/mk_resident_memory.h"

namespace {

// After this long without an armed entry the watchdog stops reading memory and sleeps until
// the next entry, so an idle picture costs nothing.
constexpr std::chrono::milliseconds kSvgJsWatchdogIdleAfter{1000};

} // namespace

SvgJsWatchdog::SvgJsWatchdog(const MkResidentMemory &memory,
                             std::chrono::milliseconds sampleInterval, Interrupter interrupter)
    : m_memory(memory), m_sampleInterval(sampleInterval), m_interrupter(std::move(interrupter))
{
    m_lastResident.store(m_memory.residentBytes());
    m_thread = std::thread([this] { run(); });
}

SvgJsWatchdog::~SvgJsWatchdog()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

quint64 SvgJsWatchdog::arm(std::chrono::milliseconds timeLimit, qint64 memoryLimit)
{
    bool wake = false;
    quint64 entry = 0;
    {
        const std::lock_guard lock(m_mutex);
        entry = ++m_nextEntry;
        m_armedEntry = entry;
        m_deadline = std::chrono::steady_clock::now() + timeLimit;
        m_memoryLimit = memoryLimit;
        // The first reading inside the entry is its baseline: a reading from before it may be
        // stale by the growth of other work.
        m_entryResidentStart = -1;
        wake = m_sleeping;
    }
    // A watchdog that is already polling sees the entry at its next reading; waking it on every
    // entry would cost more than most entries.
    if (wake) {
        m_wake.notify_one();
    }
    return entry;
}

SvgJsWatchdog::Reason SvgJsWatchdog::disarm(quint64 entry)
{
    const std::lock_guard lock(m_mutex);
    Reason reason = Reason::none;
    if (m_firedEntry == entry && entry != 0) {
        reason = m_firedReason;
        m_firedEntry = 0;
        m_firedReason = Reason::none;
        m_interrupter(false);
    }
    if (m_armedEntry == entry) {
        m_armedEntry = 0;
    }
    return reason;
}

void SvgJsWatchdog::interruptLocked(Reason reason)
{
    m_firedEntry = m_armedEntry;
    m_firedReason = reason;
    m_interrupter(true);
}

void SvgJsWatchdog::run()
{
    std::unique_lock lock(m_mutex);
    auto lastArmed = std::chrono::steady_clock::now();
    while (!m_stopping) {
        const bool armed = m_armedEntry != 0;
        if (!armed && std::chrono::steady_clock::now() - lastArmed > kSvgJsWatchdogIdleAfter) {
            m_sleeping = true;
            m_wake.wait(lock, [this] { return m_stopping || m_armedEntry != 0; });
            m_sleeping = false;
            lastArmed = std::chrono::steady_clock::now();
            continue;
        }
        auto wakeAt = std::chrono::steady_clock::now() + m_sampleInterval;
        if (armed && m_firedEntry != m_armedEntry && m_deadline < wakeAt) {
            wakeAt = m_deadline;
        }
        m_wake.wait_until(lock, wakeAt);
        if (m_stopping) {
            break;
        }

        const quint64 entry = m_armedEntry;
        if (entry != 0) {
            lastArmed = std::chrono::steady_clock::now();
        }
        if (entry != 0 && m_firedEntry != entry
            && std::chrono::steady_clock::now() >= m_deadline) {
            interruptLocked(Reason::time);
            continue;
        }

        // Reading /proc takes a while; the entry may end meanwhile, so it is checked again.
        lock.unlock();
        const qint64 resident = m_memory.residentBytes();
        m_lastResident.store(resident);
        lock.lock();
        if (entry == 0 || m_armedEntry != entry || m_firedEntry == entry || resident < 0) {
            continue;
        }
        if (m_entryResidentStart < 0) {
            m_entryResidentStart = resident;
        } else if (resident - m_entryResidentStart > m_memoryLimit) {
            interruptLocked(Reason::memory);
        }
    }
}
