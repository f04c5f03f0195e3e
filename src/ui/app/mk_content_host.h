#pragma once

#include <QWidget>

// A widget that shows exactly one child filling it: the root views swap their whole content
// (a progress screen for the application, an error page for the workspace page) through it.
class MkContentHost : public QWidget
{
    Q_OBJECT

public:
    explicit MkContentHost(QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }

    // Shows `content` (taking ownership) instead of the current one, which is hidden at once
    // and deleted from the event loop: it may be the caller further up the stack.
    void setContent(QWidget *content);

private:
    QWidget *m_content = nullptr;
};
