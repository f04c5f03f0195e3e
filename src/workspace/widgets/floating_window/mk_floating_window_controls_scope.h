#pragma once

#include <QObject>

#include <functional>

// The window controls that a floating window offers its content: whether it is maximised and
// the action that maximises or restores it. The overlay hands it to the content's builder only
// when the window has controls; views that show them listen to changed().
class MkFloatingWindowControlsScope final : public QObject
{
    Q_OBJECT

public:
    explicit MkFloatingWindowControlsScope(std::function<void()> onToggleMaximized,
                                           QObject *parent = nullptr);

    bool isMaximized() const { return m_isMaximized; }
    void toggleMaximized() const;
    const std::function<void()> &onToggleMaximized() const { return m_onToggleMaximized; }

    // Signals changed() only when the flag differs.
    void setMaximized(bool isMaximized);

Q_SIGNALS:
    void changed();

private:
    std::function<void()> m_onToggleMaximized;
    bool m_isMaximized = false;
};
