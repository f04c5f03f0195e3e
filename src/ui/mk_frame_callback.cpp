#include "ui/mk_frame_callback.h"

#include "logging/mk_app_log_catch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

class FrameWatcher final : public QObject
{
public:
    FrameWatcher(QWidget *widget, std::function<void()> callback)
        : QObject(widget)
        , m_widget(widget)
        , m_callback(std::move(callback))
    {
        // A container without a background of its own receives no paint event: any widget
        // painted inside it counts as its frame.
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_fired && m_widget && isInside(watched)) {
            m_fired = true;
            // The frame is finished once the paint event has been handled and flushed.
            QTimer::singleShot(0, m_widget, mkCatchingAndLogging(QStringLiteral("app"),
                QStringLiteral("Frame callback failed"), std::move(m_callback)));
            deleteLater();
        }
        return false;
    }

private:
    bool isInside(QObject *watched) const
    {
        auto *painted = qobject_cast<QWidget *>(watched);
        return painted != nullptr && (painted == m_widget || m_widget->isAncestorOf(painted));
    }

    QPointer<QWidget> m_widget;
    std::function<void()> m_callback;
    bool m_fired = false;
};

} // namespace

void mkAfterNextFrame(QWidget *widget, std::function<void()> callback)
{
    if (widget == nullptr) {
        return;
    }
    new FrameWatcher(widget, std::move(callback)); // owned by the widget
    widget->update();
}
