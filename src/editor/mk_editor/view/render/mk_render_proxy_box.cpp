/*
 * Passes layout, painting and hit testing on to at most one child box, which is laid out at this
 * box's own constraints and kept at its origin.
 */
#include "editor/mk_editor/view/render/mk_render_proxy_box.h"

MkRenderProxyBox::MkRenderProxyBox(std::shared_ptr<MkRenderBox> child)
{
    m_child.set(std::move(child));
}

void MkRenderProxyBox::visitChildren(const std::function<void(MkRenderObject &)> &visitor) const
{
    if (m_child)
        visitor(*m_child.get());
}

void MkRenderProxyBox::performLayout()
{
    const MkBoxConstraints &limits = constraints();
    if (!m_child) {
        setSize(limits.smallest());
        return;
    }
    const QSizeF size = m_child->layout(limits);
    m_child->setOffset({});
    // Constrained once more, so a child that reports a size outside the limits can't push this box
    // outside them.
    setSize(limits.constrain(size));
}

void MkRenderProxyBox::paint(QPainter &painter, QPointF offset)
{
    if (m_child)
        paintChild(*m_child.get(), painter, offset);
}

bool MkRenderProxyBox::hitTestChildren(MkHitTestResult &result, QPointF position)
{
    return m_child && hitTestChild(*m_child.get(), result, position);
}
