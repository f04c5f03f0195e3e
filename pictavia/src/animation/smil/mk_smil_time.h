#pragma once

#include <QString>
#include <QtGlobal>

// Animation times and durations: signed counts of microseconds.
using SmilDuration = qint64;

// The one time that is never reached (100 × 365 days): an unresolved begin, an unbounded active or
// total duration. The timeline recognises it by exact equality, so nothing else may stand in.
inline constexpr SmilDuration kSmilIndefiniteTime = 3'153'600'000LL * 1'000'000LL;

inline constexpr SmilDuration kSmilMicrosecondsPerMillisecond = 1'000;
inline constexpr SmilDuration kSmilMicrosecondsPerSecond = 1'000'000;

// A duration times a factor, rounded to the nearest microsecond with halves away from zero. A
// product past the indefinite time in either direction is the indefinite time (negated for a
// negative product), so a huge repeat count never overflows; NaN gives 0.
SmilDuration smilScaledDuration(SmilDuration duration, double factor);

// "0:00:02.000000", "-0:00:00.500000": hours, minutes, seconds and microseconds.
QString smilDurationText(SmilDuration duration);
