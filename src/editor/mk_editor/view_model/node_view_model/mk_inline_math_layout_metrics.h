#pragma once

#include <QHashFunctions>
#include <QSizeF>

// The measured room of a rendered formula: its size and the distance from its top to the text
// baseline, in logical pixels.
struct MkInlineMathLayoutMetrics
{
    QSizeF size;
    double baseline = 0.0;

    // A NaN never equals anything.
    bool operator==(const MkInlineMathLayoutMetrics &other) const
    {
        return size.width() == other.size.width() && size.height() == other.size.height()
            && baseline == other.baseline;
    }
};

inline size_t qHash(const MkInlineMathLayoutMetrics &metrics, size_t seed = 0)
{
    return qHashMulti(seed, metrics.size.width(), metrics.size.height(), metrics.baseline);
}
