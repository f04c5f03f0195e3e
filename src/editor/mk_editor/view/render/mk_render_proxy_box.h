#pragma once

#include "editor/mk_editor/view/render/mk_render_box.h"

#include <memory>

// A box around one other box: by default it lays the child out at its own constraints, takes
// the child's size, and paints and hit-tests the child at its origin. Boxes that add something
// to one child (a report of where it lies, hiding it, handles over it) derive from it.
class MkRenderProxyBox : public MkRenderBox
{
public:
    explicit MkRenderProxyBox(std::shared_ptr<MkRenderBox> child = nullptr);

    MkRenderBox *child() const { return m_child.get(); }
    void setChild(std::shared_ptr<MkRenderBox> child) { m_child.set(std::move(child)); }

    void visitChildren(const std::function<void(MkRenderObject &)> &visitor) const override;
    void paint(QPainter &painter, QPointF offset) override;

protected:
    void performLayout() override;
    bool hitTestChildren(MkHitTestResult &result, QPointF position) override;

private:
    MkRenderChild<MkRenderBox> m_child{*this};
};
