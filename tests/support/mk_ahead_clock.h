#pragma once

#include "foundation/mk_time.h"

#include <chrono>

// The system's clock moved on by a fixed amount: a process that starts as if a wait had already
// passed, so a test need not sleep through a timeout that only the clock decides.
class MkAheadClock : public MkClock
{
public:
    explicit MkAheadClock(std::chrono::microseconds ahead) : m_ahead(ahead.count()) {}

    MkDateTime now() const override { return MkClock::system().now().addMicroseconds(m_ahead); }
    qint64 monotonicMicroseconds() const override
    {
        return MkClock::system().monotonicMicroseconds() + m_ahead;
    }

private:
    qint64 m_ahead;
};
