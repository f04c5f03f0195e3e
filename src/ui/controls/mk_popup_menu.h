#pragma once

#include <QMenu>
#include <QVariant>

#include <optional>

class QLabel;
class QWidgetAction;

inline constexpr int kMkPopupMenuItemHeight = 32;
inline constexpr int kMkPopupMenuDividerHeight = 16;
inline constexpr int kMkPopupMenuCheckSlotWidth = 18;
inline constexpr int kMkPopupMenuCheckMarkSize = 16;
inline constexpr int kMkPopupMenuCheckGap = 8;

// A popup menu whose entries carry values: showing it returns the value of the chosen entry,
// or none when it was dismissed. Its colours and fonts come from the view context of the
// widget it was created for.
class MkPopupMenu : public QMenu {
    Q_OBJECT

public:
    explicit MkPopupMenu(QWidget *parent = nullptr);

    // Shows the menu at the global point and waits for a choice. It opens without animation
    // where animations are off (MkMotion).
    std::optional<QVariant> execAt(const QPoint &globalPosition);

    template <typename T>
    std::optional<T> execAs(const QPoint &globalPosition)
    {
        const std::optional<QVariant> value = execAt(globalPosition);
        if (!value) {
            return std::nullopt;
        }
        return value->value<T>();
    }

    // Closes the menu with this value as its result; entries that are not plain actions (the
    // compact button row) choose through it.
    void select(const QVariant &value);

    // The value chosen the last time the menu was shown, if any.
    std::optional<QVariant> selectedValue() const { return m_selected; }

    // Marks an entry that only hosts controls of its own (the compact button row): the menu
    // never triggers it, so a click beside its buttons or Return on it leaves the menu open.
    static void markInert(QAction *action);

Q_SIGNALS:
    void valueSelected(const QVariant &value);

protected:
    void showEvent(QShowEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::optional<QVariant> m_selected;
};

// The content of one entry: the label as plain text in a row 32 pixels high, after an
// 18-pixel check slot and an 8-pixel gap for checked entries. Painted highlighted while its
// entry is the menu's active one. The menu handles the pointer and the keys.
class MkPopupMenuItemView final : public QWidget {
    Q_OBJECT

public:
    MkPopupMenuItemView(const QString &label, std::optional<bool> checked, QWidget *themeSource);

    void setAction(QAction *action) { m_action = action; }

    QLabel *label() const { return m_label; }
    QWidget *checkSlot() const { return m_checkSlot; }
    QWidget *checkMark() const { return m_checkMark; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateLabelColor();

    QAction *m_action = nullptr;
    QLabel *m_label;
    QWidget *m_checkSlot = nullptr;
    QWidget *m_checkMark = nullptr;
};

// Adds an entry with the value, 32 pixels high, showing the label as plain text.
QWidgetAction *mkPopupMenuItem(MkPopupMenu *menu, const QString &label, const QVariant &value, bool enabled = true);

// Adds a divider: a 16-pixel row with a thin line across its middle, never chosen.
QWidgetAction *mkPopupMenuDivider(MkPopupMenu *menu);

// Adds an entry with the value whose row holds an 18-pixel slot with a 16-pixel check mark
// when checked (empty otherwise), an 8-pixel gap, then the label.
QWidgetAction *mkCheckedPopupMenuItem(MkPopupMenu *menu, const QVariant &value, const QString &label, bool checked);
