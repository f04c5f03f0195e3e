#pragma once

#include <chrono>

// Durations of a component's entrance and exit animations; both zero mean "no animation".
struct MkAnimationStyle {
    std::chrono::milliseconds duration{0};
    std::chrono::milliseconds reverseDuration{0};

    static MkAnimationStyle noAnimation() { return {}; }

    bool operator==(const MkAnimationStyle &) const = default;
};
