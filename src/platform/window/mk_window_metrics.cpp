/*
 * Reports a window's size and how much of its bottom the on-screen keyboard covers, asking Qt on
 * each call instead of caching. Qt's own signals are forwarded as changed(), which carries no
 * values, so listeners read them again. The fake stores its values and signals when one differs.
 */
#include "platform/window/mk_window_metrics.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QWindow>

#include <algorithm>

MkQtWindowMetrics::MkQtWindowMetrics(QWindow *window, QObject *parent)
    : MkWindowMetrics(parent)
{
    setWindow(window);
    if (QInputMethod *inputMethod = QGuiApplication::inputMethod()) {
        connect(inputMethod, &QInputMethod::keyboardRectangleChanged, this,
                &MkWindowMetrics::changed);
        connect(inputMethod, &QInputMethod::visibleChanged, this, &MkWindowMetrics::changed);
    }
}

void MkQtWindowMetrics::setWindow(QWindow *window)
{
    if (m_window == window) {
        return;
    }
    // The old window's connections go first, or its resizes would still signal changed().
    disconnect(m_widthConnection);
    disconnect(m_heightConnection);
    m_window = window;
    if (window != nullptr) {
        m_widthConnection = connect(window, &QWindow::widthChanged, this, &MkWindowMetrics::changed);
        m_heightConnection =
            connect(window, &QWindow::heightChanged, this, &MkWindowMetrics::changed);
    }
    Q_EMIT changed();
}

QSizeF MkQtWindowMetrics::size() const
{
    // The pointer clears itself when the window is destroyed; the size is then invalid.
    return m_window ? QSizeF(m_window->size()) : QSizeF();
}

double MkQtWindowMetrics::keyboardInset() const
{
    const QInputMethod *inputMethod = QGuiApplication::inputMethod();
    if (!m_window || inputMethod == nullptr || !inputMethod->isVisible()) {
        return 0;
    }
    // The rectangle is in window coordinates: whatever lies below its top is covered.
    const QRectF keyboard = inputMethod->keyboardRectangle();
    if (keyboard.isEmpty()) {
        return 0;
    }
    // With a height of 800, a keyboard top at 500 gives 300; a top at 900 gives -100, raised to 0.
    return std::clamp(m_window->height() - keyboard.top(), 0.0, double(m_window->height()));
}

void MkFakeWindowMetrics::setSize(QSizeF size)
{
    setMetrics(size, m_keyboardInset);
}

void MkFakeWindowMetrics::setKeyboardInset(double inset)
{
    setMetrics(m_size, inset);
}

void MkFakeWindowMetrics::setMetrics(QSizeF size, double keyboardInset)
{
    if (m_size == size && m_keyboardInset == keyboardInset) {
        return;
    }
    // Both values are stored before the single signal, so no listener sees a new size with an old
    // inset.
    m_size = size;
    m_keyboardInset = keyboardInset;
    Q_EMIT changed();
}

void MkFakeWindowMetrics::setViewBottomInset(double inset)
{
    if (m_viewBottomInset == inset) {
        return;
    }
    m_viewBottomInset = inset;
    Q_EMIT changed();
}
