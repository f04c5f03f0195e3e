#pragma once

// Padding or margin in logical pixels, given as left, top, right, bottom.
struct MkEdgeInsets {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    static MkEdgeInsets all(double value) { return {value, value, value, value}; }

    MkEdgeInsets scale(double factor) const;
    MkEdgeInsets lerp(const MkEdgeInsets &other, double t) const;

    bool operator==(const MkEdgeInsets &) const = default;
};
