#include "pictavia/src/animation/script/mk_svg_js_watchdog.h"

#include "platform/memory/mk_resident_memory.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// After this long without an armed entry a watchdog's memory is no longer read, and with no
// watchdog left to read the thread sleeps until the next entry, so idle pictures cost nothing.
constexpr std::chrono::milliseconds kSvgJsWatchdogIdleAfter{1000};

} // namespace

// The one thread that watches every watchdog's entries.
class SvgJsWatchdogThread
{
public:
    // Never destroyed: a watchdog may end while the process's statics are being destroyed.
    static SvgJsWatchdogThread &instance()
    {
        static SvgJsWatchdogThread *const thread = new SvgJsWatchdogThread;
        return *thread;
    }

    void add(SvgJsWatchdog *watchdog)
    {
        const std::lock_guard lock(m_mutex);
        m_watchdogs.push_back(watchdog);
    }

    // Waits while the thread reads the watchdog's memory, so no reading outlives it.
    void remove(SvgJsWatchdog *watchdog)
    {
        std::unique_lock lock(m_mutex);
        m_readDone.wait(lock, [this, watchdog] { return m_reading != watchdog; });
        m_watchdogs.erase(std::remove(m_watchdogs.begin(), m_watchdogs.end(), watchdog),
                          m_watchdogs.end());
    }

    std::mutex &mutex() { return m_mutex; }

    // With the lock held: an entry was armed that must be seen by `deadline`.
    bool needsWakeBy(std::chrono::steady_clock::time_point deadline) const
    {
        return m_sleeping || deadline < m_plannedWake;
    }
    void wake() { m_wake.notify_one(); }

private:
    SvgJsWatchdogThread() : m_thread([this] { run(); }) {}

    void run();
    bool registered(const SvgJsWatchdog *watchdog) const
    {
        return std::find(m_watchdogs.begin(), m_watchdogs.end(), watchdog) != m_watchdogs.end();
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_readDone;
    std::vector<SvgJsWatchdog *> m_watchdogs;
    const SvgJsWatchdog *m_reading = nullptr;
    bool m_sleeping = false;
    std::chrono::steady_clock::time_point m_plannedWake = std::chrono::steady_clock::time_point::max();
    std::thread m_thread;
};

void SvgJsWatchdogThread::run()
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(m_mutex);
    for (;;) {
        const auto now = Clock::now();
        auto wakeAt = Clock::time_point::max();
        for (const SvgJsWatchdog *watchdog : m_watchdogs) {
            const bool armed = watchdog->m_armedEntry != 0;
            if (!armed && now - watchdog->m_lastArmed > kSvgJsWatchdogIdleAfter) {
                continue;
            }
            wakeAt = std::min(wakeAt, watchdog->m_nextSample);
            if (armed && watchdog->m_firedEntry != watchdog->m_armedEntry) {
                wakeAt = std::min(wakeAt, watchdog->m_deadline);
            }
        }
        m_plannedWake = wakeAt;
        if (wakeAt == Clock::time_point::max()) {
            m_sleeping = true;
            m_wake.wait(lock);
            m_sleeping = false;
            continue;
        }
        m_wake.wait_until(lock, wakeAt);
        m_plannedWake = Clock::time_point::min();

        // A copy: the list may change while a reading runs without the lock.
        const std::vector<SvgJsWatchdog *> watchdogs = m_watchdogs;
        for (SvgJsWatchdog *watchdog : watchdogs) {
            if (!registered(watchdog)) {
                continue;
            }
            const auto at = Clock::now();
            const quint64 entry = watchdog->m_armedEntry;
            if (entry != 0) {
                watchdog->m_lastArmed = at;
                if (watchdog->m_firedEntry != entry && at >= watchdog->m_deadline) {
                    watchdog->interruptLocked(SvgJsWatchdog::Reason::time);
                    continue;
                }
            }
            if (at < watchdog->m_nextSample
                || (entry == 0 && at - watchdog->m_lastArmed > kSvgJsWatchdogIdleAfter)) {
                continue;
            }
            watchdog->m_nextSample = at + watchdog->m_sampleInterval;
            // Reading /proc takes a while; the entry may end meanwhile, so it is checked again.
            m_reading = watchdog;
            lock.unlock();
            const qint64 resident = watchdog->m_memory.residentBytes();
            watchdog->m_lastResident.store(resident);
            lock.lock();
            m_reading = nullptr;
            m_readDone.notify_all();
            if (entry == 0 || watchdog->m_armedEntry != entry || watchdog->m_firedEntry == entry
                || resident < 0) {
                continue;
            }
            if (watchdog->m_entryResidentStart < 0) {
                watchdog->m_entryResidentStart = resident;
            } else if (resident - watchdog->m_entryResidentStart > watchdog->m_memoryLimit) {
                watchdog->interruptLocked(SvgJsWatchdog::Reason::memory);
            }
        }
    }
}

SvgJsWatchdog::SvgJsWatchdog(const MkResidentMemory &memory,
                             std::chrono::milliseconds sampleInterval, Interrupter interrupter)
    : m_memory(memory),
      m_sampleInterval(sampleInterval),
      m_interrupter(std::move(interrupter)),
      m_thread(SvgJsWatchdogThread::instance())
{
    m_lastResident.store(m_memory.residentBytes());
    m_nextSample = std::chrono::steady_clock::now();
    m_lastArmed = m_nextSample;
    m_thread.add(this);
}

SvgJsWatchdog::~SvgJsWatchdog()
{
    m_thread.remove(this);
}

quint64 SvgJsWatchdog::arm(std::chrono::milliseconds timeLimit, qint64 memoryLimit)
{
    bool wake = false;
    quint64 entry = 0;
    {
        const std::lock_guard lock(m_thread.mutex());
        const auto now = std::chrono::steady_clock::now();
        entry = ++m_nextEntry;
        m_armedEntry = entry;
        m_deadline = now + timeLimit;
        m_lastArmed = now;
        m_memoryLimit = memoryLimit;
        // The first reading inside the entry is its baseline: a reading from before it may be
        // stale by the growth of other work.
        m_entryResidentStart = -1;
        wake = m_thread.needsWakeBy(std::min(m_deadline, m_nextSample));
    }
    // A thread that will look soon enough sees the entry then; waking it on every entry would
    // cost more than most entries.
    if (wake) {
        m_thread.wake();
    }
    return entry;
}

SvgJsWatchdog::Reason SvgJsWatchdog::disarm(quint64 entry)
{
    const std::lock_guard lock(m_thread.mutex());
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
