#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MkRenderSliver;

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

    // The scroll view's own layout objects (its segments), which the document marks for layout;
    // none until the surface attaches them.
    using LayoutRoots = std::function<std::vector<std::shared_ptr<MkRenderSliver>>()>;
    void attachLayoutRoots(LayoutRoots roots) { m_layoutRoots = std::move(roots); }
    void detachLayoutRoots() { m_layoutRoots = nullptr; }
    std::vector<std::shared_ptr<MkRenderSliver>> layoutRoots() const
    {
        return m_layoutRoots ? m_layoutRoots() : std::vector<std::shared_ptr<MkRenderSliver>>{};
    }

private:
    std::function<std::optional<double>()> m_laidOutHeight;
    LayoutRoots m_layoutRoots;
};
