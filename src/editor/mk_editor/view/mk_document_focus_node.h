#pragma once

#include <QObject>

#include <utility>

// The keyboard focus of one document. The editor widget that shows the document serves it:
// it takes the focus when asked and reports whether it has it. A request made while no widget
// shows the document (a note just opened) waits for the widget that comes to show it.
class MkDocumentFocusNode : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool hasFocus() const { return m_hasFocus; }
    void setHasFocus(bool hasFocus)
    {
        m_hasFocus = hasFocus;
        if (hasFocus) {
            m_requestPending = false;
        }
    }
    void requestFocus()
    {
        m_requestPending = true;
        Q_EMIT focusRequested();
    }
    // Whether a request is still waiting for a widget; taking it answers it.
    bool takeFocusRequest() { return std::exchange(m_requestPending, false); }

Q_SIGNALS:
    void focusRequested();

private:
    bool m_hasFocus = false;
    bool m_requestPending = false;
};
