/*
 * Shows a builder-made label at the left of a row and limits hover and tap to the label's
 * rectangle. Mouse moves and leaving update the hovered flag, and a change of that flag rebuilds
 * the label. A tap is a left press on the label followed by a left release on it; the press result
 * is kept in between.
 */
#include "workspace/helpers/mk_workspace_tree_row_label_target.h"

#include <QHBoxLayout>
#include <QMouseEvent>

WorkspaceTreeRowLabelTarget::WorkspaceTreeRowLabelTarget(std::function<void()> onTap,
                                                         Builder builder, QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap)), m_builder(std::move(builder))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch takes the spare width; labels are inserted before it at index 0.
    layout->addStretch(1);
    // Moves reach the target without a pressed button, so hovering follows the label's area.
    setMouseTracking(true);
    rebuildLabel();
}

bool WorkspaceTreeRowLabelTarget::overLabel(const QPoint &position) const
{
    // The label's geometry is in this widget's coordinates, as are the event positions passed in.
    return m_label != nullptr && m_label->geometry().contains(position);
}

void WorkspaceTreeRowLabelTarget::rebuildLabel()
{
    auto *layout = static_cast<QHBoxLayout *>(this->layout());
    QWidget *next = m_builder ? m_builder(this, m_hovered) : nullptr;
    if (m_label != nullptr) {
        layout->removeWidget(m_label);
        m_label->hide();
        // Deletion waits for the event loop, while removing and hiding take the old label out of
        // view at once.
        m_label->deleteLater();
    }
    m_label = next;
    if (m_label == nullptr) {
        return;
    }
    // The target decides by geometry, so the label never takes the pointer itself.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setParent(this);
    layout->insertWidget(0, m_label, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // A child added to a parent that is already visible stays hidden until it is shown.
    m_label->show();
}

void WorkspaceTreeRowLabelTarget::setHovered(bool hovered)
{
    // Moves arrive in a stream; without this test each one would rebuild the label.
    if (hovered == m_hovered) {
        return;
    }
    m_hovered = hovered;
    if (hovered) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
    rebuildLabel();
}

void WorkspaceTreeRowLabelTarget::mouseMoveEvent(QMouseEvent *event)
{
    setHovered(overLabel(event->position().toPoint()));
    event->ignore();
}

void WorkspaceTreeRowLabelTarget::leaveEvent(QEvent *event)
{
    // No further move arrives once the pointer is outside, so the hover has to be cleared here.
    setHovered(false);
    QWidget::leaveEvent(event);
}

void WorkspaceTreeRowLabelTarget::mousePressEvent(QMouseEvent *event)
{
    m_pressedOnLabel = event->button() == Qt::LeftButton && overLabel(event->position().toPoint());
    if (!m_pressedOnLabel) {
        event->ignore();
        return;
    }
    event->accept();
}

void WorkspaceTreeRowLabelTarget::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressedOnLabel || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressedOnLabel = false;
    event->accept();
    // A press on the label released beside it is consumed but runs nothing.
    if (overLabel(event->position().toPoint()) && m_onTap) {
        m_onTap();
    }
}
