#pragma once

#include "editor/mk_editor/view/render/mk_render_proxy_box.h"

// Holds one cell's content. While the content is concealed it keeps its size in the layout but
// is neither painted nor hit, so the editor can place no caret in it.
class MkTableCellContentBox : public MkRenderProxyBox
{
public:
    void setContentVisible(bool visible);
    bool isContentVisible() const { return m_visible; }

    void paint(QPainter &painter, QPointF offset) override;

protected:
    bool hitTestChildren(MkHitTestResult &result, QPointF position) override;

private:
    bool m_visible = true;
};
