#include "editor/mk_editor/view/node_view/table/mk_table_cell_content_box.h"

void MkTableCellContentBox::setContentVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    markNeedsPaint();
}

void MkTableCellContentBox::visitChildren(const std::function<void(MkRenderObject &)> &visitor) const
{
    if (m_child)
        visitor(*m_child.get());
}

void MkTableCellContentBox::performLayout()
{
    const MkBoxConstraints &limits = constraints();
    if (!m_child) {
        setSize(limits.smallest());
        return;
    }
    const QSizeF size = m_child->layout(limits);
    m_child->setOffset({});
    setSize(limits.constrain(size));
}

void MkTableCellContentBox::paint(QPainter &painter, QPointF offset)
{
    if (m_visible && m_child)
        paintChild(*m_child.get(), painter, offset);
}

bool MkTableCellContentBox::hitTestChildren(MkHitTestResult &result, QPointF position)
{
    return m_visible && m_child && hitTestChild(*m_child.get(), result, position);
}
