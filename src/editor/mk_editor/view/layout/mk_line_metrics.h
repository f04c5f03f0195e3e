#pragma once

// One visual row of a laid-out text, in the text's local coordinates: its baseline's y, the
// heights above and below it, and where its text starts and how wide it is.
struct MkLineMetrics
{
    double ascent = 0;
    double descent = 0;
    double baseline = 0;
    double left = 0;
    double width = 0;

    double top() const { return baseline - ascent; }
    double bottom() const { return baseline + descent; }
    double height() const { return ascent + descent; }

    bool operator==(const MkLineMetrics &) const = default;
};
