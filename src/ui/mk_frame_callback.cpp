#include "ui/mk_frame_callback.h"

#include "logging/mk_app_log_catch.h"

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
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint && !m_fired) {
            m_fired = true;
            // The frame is finished once the paint event has been handled and flushed.
            QTimer::singleShot(0, m_widget, mkCatchingAndLogging(QStringLiteral("app"),
                QStringLiteral("Frame callback failed"), std::move(m_callback)));
            deleteLater();
        }
        return false;
    }

private:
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
