#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <functional>

class MkResidentMemory;
class SvgJsWatchdogThread;

// Watches one script engine: each entry into the engine is armed with a deadline and a memory
// allowance, and the watchdog interrupts the engine when the entry runs past either. An interrupt
// belongs to the entry that was armed when it was decided, and disarming clears it under the same
// lock, so it can never land on a later entry. The watching runs on one thread shared by every
// watchdog of the process, so a picture's engine costs no thread of its own.
class SvgJsWatchdog
{
public:
    enum class Reason { none, time, memory };
    // Sets or clears the engine's interrupt flag; called from the watching thread while an entry
    // is armed, and from disarm.
    using Interrupter = std::function<void(bool interrupted)>;

    SvgJsWatchdog(const MkResidentMemory &memory, std::chrono::milliseconds sampleInterval,
                  Interrupter interrupter);
    ~SvgJsWatchdog();
    SvgJsWatchdog(const SvgJsWatchdog &) = delete;
    SvgJsWatchdog &operator=(const SvgJsWatchdog &) = delete;

    // Starts watching an entry that may run for `timeLimit` and grow resident memory by
    // `memoryLimit` bytes; gives the entry's number.
    quint64 arm(std::chrono::milliseconds timeLimit, qint64 memoryLimit);
    // Ends the entry; why it was interrupted, or none.
    Reason disarm(quint64 entry);
    // The latest resident size the watchdog read; -1 before the first reading.
    qint64 lastResidentBytes() const { return m_lastResident.load(); }
    // A fresher reading taken by the caller, so the next check starts from it.
    void noteResidentBytes(qint64 bytes) { m_lastResident.store(bytes); }

private:
    friend class SvgJsWatchdogThread;

    void interruptLocked(Reason reason);

    const MkResidentMemory &m_memory;
    const std::chrono::milliseconds m_sampleInterval;
    const Interrupter m_interrupter;
    SvgJsWatchdogThread &m_thread;

    // Guarded by the watching thread's lock.
    quint64 m_nextEntry = 0;
    quint64 m_armedEntry = 0; // 0: nothing armed
    std::chrono::steady_clock::time_point m_deadline;
    std::chrono::steady_clock::time_point m_nextSample;
    std::chrono::steady_clock::time_point m_lastArmed;
    qint64 m_memoryLimit = 0;
    qint64 m_entryResidentStart = -1;
    quint64 m_firedEntry = 0;
    Reason m_firedReason = Reason::none;

    std::atomic<qint64> m_lastResident{-1};
};
