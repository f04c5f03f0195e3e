#pragma once

#include <QObject>

// The keyboard focus of one document. The editor widget that shows the document serves it:
// it takes the focus when asked and reports whether it has it.
class MkDocumentFocusNode : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool hasFocus() const { return m_hasFocus; }
    void setHasFocus(bool hasFocus) { m_hasFocus = hasFocus; }
    void requestFocus() { Q_EMIT focusRequested(); }

Q_SIGNALS:
    void focusRequested();

private:
    bool m_hasFocus = false;
};
