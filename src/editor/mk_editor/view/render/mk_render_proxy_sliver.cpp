/*
 * Hands its constraints to one child segment and reports the child's geometry as its own, scroll
 * correction included; without a child it reports zero geometry.
 */
#include "editor/mk_editor/view/render/mk_render_proxy_sliver.h"

MkRenderProxySliver::MkRenderProxySliver(std::shared_ptr<MkRenderSliver> child)
{
    setChild(std::move(child));
}

void MkRenderProxySliver::visitChildren(const std::function<void(MkRenderObject &)> &visitor) const
{
    if (m_child)
        visitor(*m_child.get());
}

void MkRenderProxySliver::paint(QPainter &painter, QPointF offset)
{
    // `hasGeometry()` has to come first, because `geometry()` throws for a child that was never
    // laid out.
    if (m_child && m_child->hasGeometry() && m_child->geometry().visible)
        m_child->paint(painter, offset + m_child->offset());
}

void MkRenderProxySliver::performLayout()
{
    if (!m_child) {
        setGeometry(MkSliverGeometry::zero());
        return;
    }
    setGeometry(m_child->layout(constraints()));
    m_child->setOffset({});
}

bool MkRenderProxySliver::hitTestChildren(MkHitTestResult &result, QPointF position)
{
    return m_child && m_child->hitTest(result, position - m_child->offset());
}
