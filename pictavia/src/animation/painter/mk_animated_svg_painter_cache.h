#pragma once

#include <optional>

// The painter's caches of gradient shaders, pattern tiles and laid-out paragraphs, kept across
// its paints. Its entries join with the painters of those kinds.
class RenderCache
{
public:
    // Called at the start of every paint with the frame's time.
    void prepareFrame(std::optional<double> currentTime, bool hasAnimations);
};
