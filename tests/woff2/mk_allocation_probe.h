#pragma once

#include <cstddef>

// The largest single heap request made while a probe lives, so a test can show that a hostile
// file's claimed sizes were never allocated. Counts malloc, calloc and realloc of this process
// (glibc only; elsewhere largest() stays 0 and supported() is false).
class MkAllocationProbe
{
public:
    MkAllocationProbe();
    ~MkAllocationProbe();
    MkAllocationProbe(const MkAllocationProbe &) = delete;
    MkAllocationProbe &operator=(const MkAllocationProbe &) = delete;

    static bool supported();
    std::size_t largest() const;
};
