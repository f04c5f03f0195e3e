#pragma once

#include <QtGlobal>

#include <chrono>

// How far a picture's scripts may go before the bridge stops them. Without bounds any picture
// could freeze or exhaust the program, so every entry into the engine is timed and watched.
struct SvgJsScriptLimits
{
    static constexpr qint64 kMebibyte = 1024 * 1024;

    // Each inline script.
    std::chrono::milliseconds scriptEntry{500};
    // The program's own scripts, the preamble and the shim, run once per bridge. They are not the
    // picture's, so a loaded machine must not stop them at a picture's limit, and their time
    // does not count against the budget; the allowance still ends an entry that never returns.
    std::chrono::milliseconds programEntry{10000};
    // A listener, timer, frame callback, inline handler or promise-job drain.
    std::chrono::milliseconds callbackEntry{100};
    // Script time of one bridge within any window.
    std::chrono::milliseconds budget{1000};
    std::chrono::milliseconds budgetWindow{2000};
    // Resident growth within one entry, and since the bridge was made (after a collection).
    qint64 entryMemoryGrowth = 64 * kMebibyte;
    qint64 bridgeMemoryGrowth = 128 * kMebibyte;
    // How often the watchdog reads resident memory during an entry.
    std::chrono::milliseconds memorySampleInterval{5};
    // Lengths past this make the capped built-ins raise a RangeError.
    qint64 builtinLength = qint64(1) << 24;
    int maxTimers = 1000;
};
