#pragma once

#include <functional>
#include <optional>

// The scroll view's viewport box as the scroll controllers see it: whether it is laid out and
// its height. The surface that shows the document attaches it; its global top is 0, since
// global coordinates are the scroll view's own.
class MkScrollViewportKey
{
public:
    // `laidOutHeight` answers the box's height, or none while it is not laid out.
    void attach(std::function<std::optional<double>()> laidOutHeight)
    {
        m_laidOutHeight = std::move(laidOutHeight);
    }
    void detach() { m_laidOutHeight = nullptr; }

    std::optional<double> laidOutHeight() const
    {
        return m_laidOutHeight ? m_laidOutHeight() : std::nullopt;
    }
    double globalTop() const { return 0; }

private:
    std::function<std::optional<double>()> m_laidOutHeight;
};
