/*
 * Gates the painting and hit testing of a cell's content on one flag; layout does not look at the
 * flag, so a change asks only for a repaint.
 */
#include "editor/mk_editor/view/node_view/table/mk_table_cell_content_box.h"

void MkTableCellContentBox::setContentVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    markNeedsPaint();
}

void MkTableCellContentBox::paint(QPainter &painter, QPointF offset)
{
    if (m_visible)
        MkRenderProxyBox::paint(painter, offset);
}

bool MkTableCellContentBox::hitTestChildren(MkHitTestResult &result, QPointF position)
{
    return m_visible && MkRenderProxyBox::hitTestChildren(result, position);
}
