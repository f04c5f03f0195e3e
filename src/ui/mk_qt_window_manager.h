#pragma once

#include "platform/window/mk_window_manager.h"

#include <QPointer>
#include <QWidget>

// The window manager over the program's top-level widget: focus and minimise changes become
// the manager's signals, and while close is prevented the close button only asks.
class MkQtWindowManager final : public MkWindowManager
{
    Q_OBJECT

public:
    explicit MkQtWindowManager(QWidget &window, QObject *parent = nullptr);
    ~MkQtWindowManager() override;

    QCoro::Task<bool> isFocused() override;
    QCoro::Task<bool> isMinimized() override;
    void setPreventClose(bool prevent) override { m_preventClose = prevent; }
    void close() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
    bool m_preventClose = false;
    bool m_wasMinimized = false;
};
