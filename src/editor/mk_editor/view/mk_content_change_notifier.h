#pragma once

#include <QObject>

#include <functional>

// A change notifier of its own: the document view keeps one per section and per top block that
// a section view listens to, and one for overlays. Deleting it ends every connection to it.
class MkContentChangeNotifier : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    void notifyListeners() { Q_EMIT changed(); }
    bool hasListeners() const;
    // Called when a listener disconnects. It runs inside the disconnection, under Qt's lock of
    // the connection, so it may only note the notifier: asking hasListeners() or deleting the
    // notifier waits until later.
    void setOnListenerLeft(std::function<void()> onListenerLeft)
    {
        m_onListenerLeft = std::move(onListenerLeft);
    }

Q_SIGNALS:
    void changed();

protected:
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    std::function<void()> m_onListenerLeft;
};
