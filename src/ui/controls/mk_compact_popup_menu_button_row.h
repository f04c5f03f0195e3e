#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidgetAction>

#include <optional>
#include <utility>

inline constexpr int kMkCompactPopupMenuButtonSize = 32;
inline constexpr int kMkCompactPopupMenuIconSize = 18;

// One button of a compact row: pressing it makes the menu return `value`.
template <typename T>
struct MkPopupMenuButtonAction {
    T value;
    QString tooltip;
    std::optional<QIcon> icon;    // shown when there is no label
    std::optional<QString> label; // a few characters instead of the icon, such as "</>"
    bool enabled = true;
};

// A 32 x 32 button of a compact row: the icon at 18 pixels, or the label in a monospace
// font of 12 pixels at weight 600, in the icon colour or, when disabled, the disabled colour.
class MkCompactPopupMenuButton final : public QAbstractButton {
    Q_OBJECT

public:
    MkCompactPopupMenuButton(const std::optional<QIcon> &icon, const std::optional<QString> &label, QWidget *parent);

    QSize sizeHint() const override;

    // The colour the label or icon is drawn in now.
    QColor contentColor() const;

    // The font of the label.
    QFont labelFont() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QIcon> m_icon;
    std::optional<QString> m_label;
};

// The untyped part of MkCompactPopupMenuButtonRow: a menu entry holding a row of buttons,
// 32 pixels high and as wide as its buttons.
class MkCompactPopupMenuButtonRowAction : public QWidgetAction {
    Q_OBJECT

public:
    struct Button {
        QVariant value;
        QString tooltip;
        std::optional<QIcon> icon;
        std::optional<QString> label;
        bool enabled = true;
    };

    MkCompactPopupMenuButtonRowAction(const QList<Button> &buttons, QObject *parent);

    // The row's buttons in order.
    QList<MkCompactPopupMenuButton *> buttons() const;

private:
    QList<MkCompactPopupMenuButton *> m_buttons;
};

// A popup menu entry made of small icon buttons; the menu returns the value of the button
// pressed (read it with MkPopupMenu::execAs<T>). Add it to an MkPopupMenu with addAction().
template <typename T>
class MkCompactPopupMenuButtonRow final : public MkCompactPopupMenuButtonRowAction {
public:
    MkCompactPopupMenuButtonRow(QList<MkPopupMenuButtonAction<T>> actions, QObject *parent)
        : MkCompactPopupMenuButtonRowAction(untyped(actions), parent)
        , m_actions(std::move(actions))
    {
    }

    const QList<MkPopupMenuButtonAction<T>> &actions() const { return m_actions; }

private:
    static QList<Button> untyped(const QList<MkPopupMenuButtonAction<T>> &actions)
    {
        QList<Button> result;
        for (const MkPopupMenuButtonAction<T> &action : actions) {
            result.append(Button{QVariant::fromValue(action.value), action.tooltip, action.icon, action.label,
                action.enabled});
        }
        return result;
    }

    QList<MkPopupMenuButtonAction<T>> m_actions;
};
