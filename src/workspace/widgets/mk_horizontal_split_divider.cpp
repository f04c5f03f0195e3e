/*
 * Turns mouse drags on a thin strip into start, movement and end callbacks, and paints the strip
 * according to its highlight. m_dragY holds a value exactly while a drag runs, and the mouse
 * handlers decide by it whether an event is theirs or goes to QWidget. The host does the resizing
 * and reports it back through `dragging`, which keeps the highlight on.
 */
#include "workspace/widgets/mk_horizontal_split_divider.h"

#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QMouseEvent>
#include <QPainter>

MkHorizontalSplitDivider::MkHorizontalSplitDivider(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(kThickness);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::SplitVCursor);
    setAttribute(Qt::WA_Hover);
}

void MkHorizontalSplitDivider::setInputs(Inputs inputs)
{
    const bool highlighted = isHighlighted();
    m_inputs = std::move(inputs);
    // With the pointer still over the strip, the end of a drag changes nothing visible and needs
    // no repaint.
    if (highlighted != isHighlighted()) {
        update();
    }
}

void MkHorizontalSplitDivider::paintEvent(QPaintEvent *)
{
    const AppColors colors = MkViewContext::themeOf(this).appColors();
    QPainter painter(this);
    painter.fillRect(rect(), mkColor(isHighlighted() ? colors.dividerHoverBackground
                                                     : colors.dividerBackground));
    // For a height of 6 this is (6 - 1) / 2 = 2, a one-pixel line in the third row.
    painter.fillRect(QRect(0, (height() - 1) / 2, width(), 1), mkColor(colors.dividerLine));
}

void MkHorizontalSplitDivider::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void MkHorizontalSplitDivider::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void MkHorizontalSplitDivider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_dragY) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // Global, because the divider itself moves during the drag and local positions would shift
    // with it.
    m_dragY = event->globalPosition().y();
    if (m_inputs.onDragStart) {
        m_inputs.onDragStart();
    }
}

void MkHorizontalSplitDivider::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragY) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    const double y = event->globalPosition().y();
    // Relative to the last event, not to the press: 300, 304, 301 reports +4 and then -3.
    const double delta = y - *m_dragY;
    m_dragY = y;
    if (delta != 0 && m_inputs.onDragUpdate) {
        m_inputs.onDragUpdate(delta);
    }
}

void MkHorizontalSplitDivider::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_dragY) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    endDrag();
}

void MkHorizontalSplitDivider::hideEvent(QHideEvent *event)
{
    // A drag that loses its divider is cancelled: the resize must not stay on.
    endDrag();
    QWidget::hideEvent(event);
}

void MkHorizontalSplitDivider::endDrag()
{
    if (!m_dragY) {
        return;
    }
    // Cleared before the callback: if the host hides the divider in onDragEnd, hideEvent calls
    // this again and returns early, so the end is reported once.
    m_dragY.reset();
    if (m_inputs.onDragEnd) {
        m_inputs.onDragEnd();
    }
}
