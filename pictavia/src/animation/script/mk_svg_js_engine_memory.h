#pragma once

#include "platform/memory/mk_resident_memory.h"

#include <atomic>

// The memory a picture's engine has made resident: the pages that the engine's thread touched
// for the first time while it ran in the engine (its page faults), summed over the entries. The
// engine's heap, its strings and buffers all come to memory that way, while other threads'
// allocations fault on their own threads and what they free elsewhere takes nothing off. Pages
// the engine gives back and takes again count again, so the figure only grows.
class SvgJsEngineMemory final : public MkResidentMemory
{
public:
    // The calling thread is the engine's.
    SvgJsEngineMemory();

    // Around each outermost entry into the engine, on the engine's thread.
    void enter();
    void leave();

    // The bytes so far, the running entry's included; from any thread.
    qint64 residentBytes() const override;

    // The page faults of a thread of this process so far; -1 when the system gives no figure.
    static qint64 threadPageFaults(qint64 threadId);
    // The calling thread's.
    static qint64 ownPageFaults();

private:
    const qint64 m_thread;
    const qint64 m_pageSize;
    // Written by the engine's thread alone; readers retry while `m_sequence` is odd or moved.
    std::atomic<quint64> m_sequence{0};
    std::atomic<qint64> m_settledFaults{0};
    std::atomic<qint64> m_faultsAtEntry{-1}; // -1: outside the engine
};
