#pragma once

#include "workspace/controller/mk_workspace_return_target.h"

#include <QWidget>

#include <functional>

class MkElidedLabel;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

// The 40-pixel bar above a document opened from another view, such as the agenda: a button that
// leads back to it, the target's subtitle, and a button that dismisses the shortcut.
class WorkspaceReturnBar final : public QWidget
{
    Q_OBJECT

public:
    struct Inputs
    {
        WorkspaceReturnTarget target;
        std::function<void()> onDismiss;
    };

    static constexpr int kHeight = 40;
    static constexpr int kArrowIconSize = 18;
    static constexpr int kTargetIconSize = 16;
    static constexpr int kCloseIconSize = 18;

    explicit WorkspaceReturnBar(QWidget *parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    QPushButton *returnButton() const { return m_returnButton; }
    QLabel *targetLabel() const { return m_label; }
    QWidget *separator() const { return m_separator; }
    MkElidedLabel *subtitleLabel() const { return m_subtitle; }
    QToolButton *closeButton() const { return m_closeButton; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refreshLook();

    Inputs m_inputs;
    QHBoxLayout *m_layout;
    QPushButton *m_returnButton;
    QLabel *m_arrowIcon;
    QLabel *m_targetIcon;
    QLabel *m_label;
    QWidget *m_separator;
    MkElidedLabel *m_subtitle;
    QWidget *m_gap;
    QToolButton *m_closeButton;
    bool m_refreshing = false;
};
