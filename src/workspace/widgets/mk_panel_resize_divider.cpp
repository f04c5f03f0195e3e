/*
 * Turns left-button drags on a narrow strip into resize callbacks and paints the strip. A press
 * stores the pointer's global x in m_dragX, each move reports the step since the stored x and
 * replaces it, and release, hiding or cancelDrag() ends the drag through one path. Nothing is
 * resized here: that is left to the receiver of onDragUpdate.
 */
#include "workspace/widgets/mk_panel_resize_divider.h"

#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QMouseEvent>
#include <QPainter>

PanelResizeDivider::PanelResizeDivider(QWidget *parent) : QWidget(parent)
{
    setFixedWidth(kWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setCursor(Qt::SplitHCursor);
    setAttribute(Qt::WA_Hover);
}

void PanelResizeDivider::setInputs(Inputs inputs)
{
    // Compared before and after the swap, so that a rebuild which only replaces callbacks causes
    // no repaint.
    const bool highlighted = isHighlighted();
    const Qt::Alignment alignment = m_inputs.lineAlignment;
    m_inputs = std::move(inputs);
    if (highlighted != isHighlighted() || alignment != m_inputs.lineAlignment) {
        update();
    }
}

void PanelResizeDivider::cancelDrag()
{
    if (!m_dragX) {
        return;
    }
    // Cleared before the callback, so an onDragEnd that hides the divider finds no drag and the
    // end is reported once.
    m_dragX.reset();
    if (m_inputs.onDragEnd) {
        m_inputs.onDragEnd();
    }
}

void PanelResizeDivider::paintEvent(QPaintEvent *)
{
    const AppColors colors = MkViewContext::themeOf(this).appColors();
    QPainter painter(this);
    painter.fillRect(rect(), mkColor(isHighlighted() ? colors.dividerHoverBackground
                                                     : colors.dividerBackground));
    const int lineX = m_inputs.lineAlignment.testFlag(Qt::AlignLeft) ? 0 : width() - 1;
    painter.fillRect(QRect(lineX, 0, 1, height()), mkColor(colors.dividerLine));
}

void PanelResizeDivider::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void PanelResizeDivider::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void PanelResizeDivider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_dragX) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    m_dragX = event->globalPosition().x();
    if (m_inputs.onDragStart) {
        m_inputs.onDragStart();
    }
}

void PanelResizeDivider::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragX) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    const double x = event->globalPosition().x();
    // Global x is used because the strip itself moves as the panel resizes. A press at 100
    // followed by moves to 104 and 101 reports 4, then -3, so the receiver has to add up the
    // steps.
    const double delta = x - *m_dragX;
    m_dragX = x;
    if (delta != 0 && m_inputs.onDragUpdate) {
        m_inputs.onDragUpdate(delta);
    }
}

void PanelResizeDivider::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_dragX) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    cancelDrag();
}

void PanelResizeDivider::hideEvent(QHideEvent *event)
{
    // A drag that loses its divider is cancelled: the resize must not stay on.
    cancelDrag();
    QWidget::hideEvent(event);
}
