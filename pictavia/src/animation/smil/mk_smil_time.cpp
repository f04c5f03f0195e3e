/*
 * Scales microsecond durations without leaving the range of the indefinite time, and prints them
 * as clock text.
 */
#include "pictavia/src/animation/smil/mk_smil_time.h"

#include <cmath>

SmilDuration smilScaledDuration(SmilDuration duration, double factor)
{
    const double product = std::round(double(duration) * factor);
    // Tested first: NaN fails both comparisons below and would reach the integer cast, which is
    // undefined for it.
    if (std::isnan(product)) {
        return 0;
    }
    // The limits are applied before the cast, since a double too large for the integer type cannot
    // be converted.
    if (product >= double(kSmilIndefiniteTime)) {
        return kSmilIndefiniteTime;
    }
    if (product <= -double(kSmilIndefiniteTime)) {
        return -kSmilIndefiniteTime;
    }
    return SmilDuration(product);
}

QString smilDurationText(SmilDuration duration)
{
    // The magnitude of the most negative count does not fit a signed count: take it unsigned.
    const bool negative = duration < 0;
    const quint64 magnitude = negative ? 0 - quint64(duration) : quint64(duration);
    const quint64 microseconds = magnitude % 1'000'000;
    const quint64 totalSeconds = magnitude / 1'000'000;
    const quint64 seconds = totalSeconds % 60;
    const quint64 minutes = totalSeconds / 60 % 60;
    // Hours are not wrapped into days: 90'061'500'000 microseconds print as "25:01:01.500000".
    const quint64 hours = totalSeconds / 3600;
    const auto padded = [](quint64 value, int width) {
        return QString::number(value).rightJustified(width, QLatin1Char('0'));
    };
    return (negative ? QStringLiteral("-") : QString()) + QString::number(hours) + QLatin1Char(':')
           + padded(minutes, 2) + QLatin1Char(':') + padded(seconds, 2) + QLatin1Char('.')
           + padded(microseconds, 6);
}
