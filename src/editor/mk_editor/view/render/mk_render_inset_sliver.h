#pragma once

#include "editor/mk_editor/view/render/mk_render_proxy_sliver.h"

// Empty space before and after one child segment along the scroll axis (the scroll view's
// content insets): the child scrolls, paints and takes hits below the leading inset.
class MkRenderInsetSliver : public MkRenderProxySliver
{
public:
    MkRenderInsetSliver(qreal top = 0, qreal bottom = 0,
                        std::shared_ptr<MkRenderSliver> child = nullptr);

    qreal top() const { return m_top; }
    qreal bottom() const { return m_bottom; }
    // Lays the segment out again when either changes.
    void setInsets(qreal top, qreal bottom);

protected:
    void performLayout() override;

private:
    qreal m_top;
    qreal m_bottom;
};
