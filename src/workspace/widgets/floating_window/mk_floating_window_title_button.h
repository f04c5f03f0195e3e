#pragma once

#include <QToolButton>

#include <functional>

// The small icon button of a floating window's title bar: exactly 40 by 40, without padding,
// with a Material glyph tinted in the theme's text colour. Without an action it is disabled.
class MkFloatingWindowTitleButton : public QToolButton
{
    Q_OBJECT

public:
    static constexpr int kSide = 40;

    struct Inputs
    {
        // A Material glyph name.
        QString icon;
        QString tooltip;
        std::function<void()> onPressed;
        int iconSize = 24;
    };

    explicit MkFloatingWindowTitleButton(QWidget *parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refreshLook();

    Inputs m_inputs;
};

// The title button that maximises a floating window, or restores it while it is maximised.
class MkFloatingWindowMaximizeButton final : public MkFloatingWindowTitleButton
{
    Q_OBJECT

public:
    static constexpr int kIconSize = 18;

    explicit MkFloatingWindowMaximizeButton(QWidget *parent = nullptr);

    void setState(bool isMaximized, std::function<void()> onToggle);
    bool isMaximized() const { return m_isMaximized; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refreshState();

    bool m_isMaximized = false;
    std::function<void()> m_onToggle;
};
