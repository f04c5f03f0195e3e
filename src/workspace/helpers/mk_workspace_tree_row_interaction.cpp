/*
 * Wraps a row's child widget and turns a press and release of the same button inside the row into
 * a tap. The press handler records the button, and the release handler compares against it, clears
 * it and then runs the matching action.
 */
#include "workspace/helpers/mk_workspace_tree_row_interaction.h"

#include <QMouseEvent>
#include <QVBoxLayout>

WorkspaceTreeRowInteraction::WorkspaceTreeRowInteraction(QWidget *child, TapAction onTap,
                                                         SecondaryTapAction onSecondaryTap,
                                                         QWidget *parent)
    : QWidget(parent), m_child(child), m_onTap(std::move(onTap)),
      m_onSecondaryTap(std::move(onSecondaryTap))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child != nullptr) {
        layout->addWidget(child);
    }
}

bool WorkspaceTreeRowInteraction::takes(Qt::MouseButton button) const
{
    return (button == Qt::LeftButton && m_onTap) || (button == Qt::RightButton && m_onSecondaryTap);
}

void WorkspaceTreeRowInteraction::mousePressEvent(QMouseEvent *event)
{
    if (!takes(event->button())) {
        // Forgets an earlier press, so that its release no longer counts as a tap.
        m_pressed = Qt::NoButton;
        event->ignore();
        return;
    }
    m_pressed = event->button();
    event->accept();
}

void WorkspaceTreeRowInteraction::mouseReleaseEvent(QMouseEvent *event)
{
    const Qt::MouseButton button = event->button();
    // Compared before the reset below; a release dragged outside the row fails the bounds test.
    const bool tapped = button == m_pressed && rect().contains(event->position().toPoint());
    m_pressed = Qt::NoButton;
    // Checked again because a setter can clear the action between press and release, and the calls
    // below need a non-empty one.
    if (!takes(button)) {
        event->ignore();
        return;
    }
    event->accept();
    if (!tapped) {
        return;
    }
    if (button == Qt::LeftButton) {
        m_onTap();
    } else {
        m_onSecondaryTap(event->globalPosition().toPoint());
    }
}
