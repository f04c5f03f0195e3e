#pragma once

#include "editor/mk_editor/view/render/mk_render_sliver.h"

#include <memory>

// A scroll segment around one other segment: by default it passes the constraints in and the
// child's geometry out unchanged, and paints and hit-tests the child at its own origin.
// Segments that adjust either side (insets, anchoring) derive from it.
class MkRenderProxySliver : public MkRenderSliver
{
public:
    explicit MkRenderProxySliver(std::shared_ptr<MkRenderSliver> child = nullptr);

    MkRenderSliver *child() const { return m_child.get(); }
    void setChild(std::shared_ptr<MkRenderSliver> child) { m_child.set(std::move(child)); }

    void visitChildren(const std::function<void(MkRenderObject &)> &visitor) const override;
    void paint(QPainter &painter, QPointF offset) override;

protected:
    void performLayout() override;
    bool hitTestChildren(MkHitTestResult &result, QPointF position) override;

private:
    MkRenderChild<MkRenderSliver> m_child{*this};
};
