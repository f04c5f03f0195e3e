#include "pictavia/src/animation/script/mk_svg_js_watchdog.h"

#include "platform/memory/mk_resident_memory.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#ifdef Q_OS_LINUX
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace {

// After this long without an armed entry a watchdog's memory is no longer read, and with no
// watchdog left to read the thread sleeps until the next entry, so idle pictures cost nothing.
constexpr std::chrono::milliseconds kSvgJsWatchdogIdleAfter{1000};

using SvgJsClock = std::chrono::steady_clock;

// What the watching thread sleeps on. On Linux a kernel timer wakes it, so arming an entry only
// sets the timer and an entry that ends before the timer never runs the thread: a thread that
// runs while the engine unmaps its memory makes every unmapping interrupt the thread's processor
// too. Elsewhere a condition variable is woken whenever the planned time changes.
class SvgJsWatchdogWaiter
{
public:
    SvgJsWatchdogWaiter()
    {
#ifdef Q_OS_LINUX
        m_timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
#endif
    }

    // With the lock held: the thread must look again at `at` (max: nothing to look at).
    void wakeAt(SvgJsClock::time_point at)
    {
        if (at == m_planned) {
            return;
        }
        m_planned = at;
#ifdef Q_OS_LINUX
        if (m_timer >= 0) {
            itimerspec spec{};
            if (at != SvgJsClock::time_point::max()) {
                // The steady clock is the monotonic clock; a time already past fires at once.
                const auto ns = std::max<std::int64_t>(
                    1, std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch())
                           .count());
                spec.it_value.tv_sec = time_t(ns / 1000000000);
                spec.it_value.tv_nsec = long(ns % 1000000000);
            }
            timerfd_settime(m_timer, TFD_TIMER_ABSTIME, &spec, nullptr);
            return;
        }
#endif
        m_changed.notify_one();
    }

    // With the lock held: sleeps until the planned time or, on the fallback, a change of it.
    void wait(std::unique_lock<std::mutex> &lock)
    {
#ifdef Q_OS_LINUX
        if (m_timer >= 0) {
            lock.unlock();
            std::uint64_t expirations = 0;
            pollfd ready{m_timer, POLLIN, 0};
            while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
            }
            // Clears the expiry; nothing is lost when another read already did.
            const ssize_t ignored = ::read(m_timer, &expirations, sizeof expirations);
            Q_UNUSED(ignored);
            lock.lock();
            // Looked now: the next plan sets the timer again even to the same time.
            m_planned = SvgJsClock::time_point::min();
            return;
        }
#endif
        const SvgJsClock::time_point planned = m_planned;
        if (planned == SvgJsClock::time_point::max()) {
            m_changed.wait(lock);
        } else {
            m_changed.wait_until(lock, planned);
        }
        m_planned = SvgJsClock::time_point::min();
    }

private:
    std::condition_variable m_changed;
    SvgJsClock::time_point m_planned = SvgJsClock::time_point::min();
#ifdef Q_OS_LINUX
    int m_timer = -1;
#endif
};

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
        replanLocked();
    }

    // Waits while the thread reads the watchdog's memory, so no reading outlives it.
    void remove(SvgJsWatchdog *watchdog)
    {
        std::unique_lock lock(m_mutex);
        m_readDone.wait(lock, [this, watchdog] { return m_reading != watchdog; });
        m_watchdogs.erase(std::remove(m_watchdogs.begin(), m_watchdogs.end(), watchdog),
                          m_watchdogs.end());
        // A time planned for it alone would run the thread for nothing.
        replanLocked();
    }

    std::mutex &mutex() { return m_mutex; }

    // With the lock held: a watchdog's times changed; an awake thread plans after its round.
    void replanLocked()
    {
        if (!m_awake) {
            planLocked(SvgJsClock::now());
        }
    }

private:
    SvgJsWatchdogThread() : m_thread([this] { run(); }) {}

    void run();
    // With the lock held: sets the waiter to the earliest time a watchdog needs a look.
    void planLocked(SvgJsClock::time_point now);
    bool registered(const SvgJsWatchdog *watchdog) const
    {
        return std::find(m_watchdogs.begin(), m_watchdogs.end(), watchdog) != m_watchdogs.end();
    }

    std::mutex m_mutex;
    std::condition_variable m_readDone;
    SvgJsWatchdogWaiter m_waiter;
    std::vector<SvgJsWatchdog *> m_watchdogs;
    const SvgJsWatchdog *m_reading = nullptr;
    bool m_awake = true;
    std::thread m_thread;
};

void SvgJsWatchdogThread::planLocked(SvgJsClock::time_point now)
{
    auto wakeAt = SvgJsClock::time_point::max();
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
    m_waiter.wakeAt(wakeAt);
}

void SvgJsWatchdogThread::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        planLocked(SvgJsClock::now());
        m_awake = false;
        m_waiter.wait(lock);
        m_awake = true;

        // A copy: the list may change while a reading runs without the lock.
        const std::vector<SvgJsWatchdog *> watchdogs = m_watchdogs;
        for (SvgJsWatchdog *watchdog : watchdogs) {
            if (!registered(watchdog)) {
                continue;
            }
            const auto at = SvgJsClock::now();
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
    // This reading stands for the first interval; the thread reads from then on.
    m_lastResident.store(m_memory.residentBytes());
    m_lastArmed = std::chrono::steady_clock::now();
    m_nextSample = m_lastArmed + m_sampleInterval;
    m_thread.add(this);
}

SvgJsWatchdog::~SvgJsWatchdog()
{
    m_thread.remove(this);
}

quint64 SvgJsWatchdog::arm(std::chrono::milliseconds timeLimit, qint64 memoryLimit)
{
    const std::lock_guard lock(m_thread.mutex());
    const auto now = std::chrono::steady_clock::now();
    const quint64 entry = ++m_nextEntry;
    m_armedEntry = entry;
    m_deadline = now + timeLimit;
    m_lastArmed = now;
    m_memoryLimit = memoryLimit;
    // The first reading inside the entry is its baseline: a reading from before it may be
    // stale by the growth of other work. After a pause it comes one interval into the entry, so
    // the many entries shorter than that never run the watching thread.
    m_entryResidentStart = -1;
    if (m_nextSample < now) {
        m_nextSample = now + m_sampleInterval;
    }
    m_thread.replanLocked();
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
