#pragma once

#include <QObject>

#include <QCoroTask>

// The desktop window of the workspace as the lifecycle sees it: its focus and minimised state,
// its events, and a close that the program can intercept to ask about unsaved notes first.
class MkWindowManager : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QCoro::Task<bool> isFocused() = 0;
    virtual QCoro::Task<bool> isMinimized() = 0;
    // While set, the window's close button only reports `closeRequested`.
    virtual void setPreventClose(bool prevent) = 0;
    virtual void close() = 0;

Q_SIGNALS:
    void restored();
    void minimized();
    void blurred();
    void focused();
    void closeRequested();
};

// A window for tests: its state is set directly and its events are sent by hand.
class MkFakeWindowManager final : public MkWindowManager
{
    Q_OBJECT

public:
    using MkWindowManager::MkWindowManager;

    QCoro::Task<bool> isFocused() override;
    QCoro::Task<bool> isMinimized() override;
    void setPreventClose(bool prevent) override { m_preventClose = prevent; }
    void close() override { ++m_closeCount; }

    bool preventsClose() const { return m_preventClose; }
    int closeCount() const { return m_closeCount; }
    void setState(bool focused, bool minimized)
    {
        m_focused = focused;
        m_minimized = minimized;
    }

private:
    bool m_focused = true;
    bool m_minimized = false;
    bool m_preventClose = false;
    int m_closeCount = 0;
};
