/*
 * Turns linear progress into a staircase, with both ends pinned before any step is computed.
 */
#include "pictavia/src/animation/smil/mk_step_timing.h"

#include <cmath>

double StepTiming::transform(double x) const
{
    if (x >= 1) {
        return 1;
    }
    if (x <= 0) {
        return 0;
    }
    if (steps < 1) {
        return x;
    }
    const double count = steps;
    // With 4 steps, 0.3 gives 0.25, or 0.5 with `jumpStart`.
    const double stepped = std::floor(x * count) / count;
    return jumpStart ? stepped + 1 / count : stepped;
}
