#pragma once

#include "editor/mk_editor/view/render/mk_render_box.h"

#include <memory>

// Holds one cell's content. While the content is concealed it keeps its size in the layout but
// is neither painted nor hit, so the editor can place no caret in it.
class MkTableCellContentBox : public MkRenderBox
{
public:
    void setChild(std::shared_ptr<MkRenderBox> child) { m_child.set(std::move(child)); }
    MkRenderBox *child() const { return m_child.get(); }
    void setContentVisible(bool visible);
    bool isContentVisible() const { return m_visible; }

    void visitChildren(const std::function<void(MkRenderObject &)> &visitor) const override;
    void paint(QPainter &painter, QPointF offset) override;

protected:
    void performLayout() override;
    bool hitTestChildren(MkHitTestResult &result, QPointF position) override;

private:
    MkRenderChild<MkRenderBox> m_child{*this};
    bool m_visible = true;
};
