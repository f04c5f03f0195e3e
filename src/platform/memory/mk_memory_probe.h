#pragma once

#include <QtGlobal>

// Memory figures of this process (Linux): resident size and its peak from /proc, and the bytes
// that the heap has handed out; and the return of the heap's free pages to the system. Peaks are
// meaningful only in a fresh process, where freed memory of earlier work cannot be reused.
class MkMemoryProbe
{
public:
    // VmRSS.
    static qint64 residentBytes();
    // VmHWM: the resident peak since the process started or since the last resetPeak.
    static qint64 peakResidentBytes();
    // Sets the resident peak to the current resident size; false where the kernel refuses.
    static bool resetPeak();
    // Bytes in use on the heap, mapped chunks included (mallinfo2).
    static qint64 heapInUseBytes();
    // Gives the free pages of every heap arena back to the system. The allocator keeps what a
    // finished job freed wherever a live block lies above it, so a worker thread that read a
    // huge note would leave its peak resident for the rest of the session.
    static void releaseFreeHeap();
};
