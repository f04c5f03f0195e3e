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
    // `laidOutHeight` and `laidOutWidth` answer the box's size, or none while it is not laid
    // out.
    void attach(std::function<std::optional<double>()> laidOutHeight,
                std::function<std::optional<double>()> laidOutWidth = nullptr)
    {
        m_laidOutHeight = std::move(laidOutHeight);
        m_laidOutWidth = std::move(laidOutWidth);
    }
    void detach()
    {
        m_laidOutHeight = nullptr;
        m_laidOutWidth = nullptr;
    }

    std::optional<double> laidOutHeight() const
    {
        return m_laidOutHeight ? m_laidOutHeight() : std::nullopt;
    }
    std::optional<double> laidOutWidth() const
    {
        return m_laidOutWidth ? m_laidOutWidth() : std::nullopt;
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
    std::function<std::optional<double>()> m_laidOutWidth;
    LayoutRoots m_layoutRoots;
};
