/*
 * Relays maximise requests one way and the resulting flag the other: toggleMaximized() only runs
 * the stored callback, and the flag changes when the owner calls setMaximized() afterwards.
 */
#include "workspace/widgets/floating_window/mk_floating_window_controls_scope.h"

MkFloatingWindowControlsScope::MkFloatingWindowControlsScope(
    std::function<void()> onToggleMaximized, QObject *parent)
    : QObject(parent), m_onToggleMaximized(std::move(onToggleMaximized))
{
}

void MkFloatingWindowControlsScope::toggleMaximized() const
{
    if (m_onToggleMaximized) {
        m_onToggleMaximized();
    }
}

void MkFloatingWindowControlsScope::setMaximized(bool isMaximized)
{
    if (m_isMaximized == isMaximized) {
        return;
    }
    m_isMaximized = isMaximized;
    Q_EMIT changed();
}
