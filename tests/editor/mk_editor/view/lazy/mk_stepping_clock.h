#pragma once

#include "foundation/mk_time.h"

// A stopwatch that moves a fixed step at every reading, so a time-sliced loop covers a known
// number of steps without any sleeping.
class MkSteppingClock : public MkClock
{
public:
    explicit MkSteppingClock(qint64 step) : m_step(step) {}
    MkDateTime now() const override { return MkDateTime::fromMicrosecondsSinceEpoch(0, true); }
    qint64 monotonicMicroseconds() const override { return m_reading += m_step; }

private:
    qint64 m_step;
    mutable qint64 m_reading = 0;
};
