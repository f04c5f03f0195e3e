#pragma once

// A step curve of CSS steps(): `steps` equal jumps, the first at once when `jumpStart` (the
// position "start"), else at the end of the first step.
struct StepTiming
{
    int steps = 1;
    bool jumpStart = false;

    // 0 and 1 at the ends; between them floor(x × steps) / steps, one step more with
    // `jumpStart`. Fewer than one step has no steps to take: the input comes back unchanged.
    double transform(double x) const;

    bool operator==(const StepTiming &) const = default;
};
