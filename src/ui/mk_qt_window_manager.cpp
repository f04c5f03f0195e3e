/*
 * Watches one top-level widget through an event filter and turns its events into the manager's
 * signals. The events go on to the widget, except a Close while m_preventClose is set: that one is
 * swallowed and becomes closeRequested().
 */
#include "ui/mk_qt_window_manager.h"

#include <QEvent>

MkQtWindowManager::MkQtWindowManager(QWidget &window, QObject *parent)
    : MkWindowManager(parent), m_window(&window), m_wasMinimized(window.isMinimized())
{
    window.installEventFilter(this);
}

MkQtWindowManager::~MkQtWindowManager()
{
    if (m_window) {
        m_window->removeEventFilter(this);
    }
}

QCoro::Task<bool> MkQtWindowManager::isFocused()
{
    co_return m_window && m_window->isActiveWindow();
}

QCoro::Task<bool> MkQtWindowManager::isMinimized()
{
    co_return m_window && m_window->isMinimized();
}

// The flag is cleared first because the window's Close event passes through eventFilter(), which
// would otherwise refuse it. It stays cleared until setPreventClose() sets it again.
void MkQtWindowManager::close()
{
    if (m_window) {
        m_preventClose = false;
        m_window->close();
    }
}

bool MkQtWindowManager::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window) {
        return false;
    }
    switch (event->type()) {
    case QEvent::Close:
        if (m_preventClose) {
            event->ignore();
            // After the event: a close() made while Qt still handles this one is dropped, so an
            // exit sequence that finishes at once could never close the window.
            QMetaObject::invokeMethod(
                this, [this] { Q_EMIT closeRequested(); }, Qt::QueuedConnection);
            return true;
        }
        break;
    case QEvent::WindowStateChange: {
        const bool minimized = m_window->isMinimized();
        // Maximising and full screen raise this event too, so only a real flip of the minimised
        // state is signalled.
        if (minimized != m_wasMinimized) {
            m_wasMinimized = minimized;
            if (minimized) {
                Q_EMIT this->minimized();
            } else {
                Q_EMIT restored();
            }
        }
        break;
    }
    case QEvent::WindowActivate:
        Q_EMIT focused();
        break;
    case QEvent::WindowDeactivate:
        Q_EMIT blurred();
        break;
    default:
        break;
    }
    return false;
}
