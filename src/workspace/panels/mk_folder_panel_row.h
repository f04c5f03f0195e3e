#pragma once

#include <QColor>
#include <QIcon>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <optional>

class QAbstractItemView;
struct MkThemeData;

// One row of a folder panel (local or cloud), drawn as the delegate of the panel's list view so a
// folder of tens of thousands of entries builds no widget per row. A row is 36 px high: a 28 px
// line inset 12 px at the sides, holding a 16 px icon slot, an 8 px gap and the label cut with an
// ellipsis. The model gives the label (display role), the Material glyph's name and the flags in
// the roles below; the view's selection says which row is selected.
class MkFolderPanelRow final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int kHeight = 36;
    static constexpr int kInset = 12;
    static constexpr int kIconSize = 16;
    static constexpr int kIconGap = 8;
    static constexpr QRgb kSelectedBackground = 0xFFE0E0E0;
    static constexpr QRgb kHoveredColor = 0xFF2196F3;

    enum Role {
        // The Material glyph's name (QString), drawn outlined.
        iconNameRole = Qt::UserRole + 40,
        // The entry cannot be opened here: dimmed, no hover feedback, no pointing hand.
        unavailableRole,
        // A softer colour unless selected.
        mutedRole,
        // An operation runs on the entry: a spinner replaces the icon.
        busyRole,
        // A tap does something; only then does hovering count.
        clickableRole,
        // Drawn selected (the folder panel's own selection).
        selectedRole,
    };

    struct State
    {
        bool selected = false;
        bool hovered = false;
        bool unavailable = false;
        bool muted = false;
        bool busy = false;
        bool clickable = false;
    };

    // The colours a row is drawn in; an invalid colour is the default one.
    struct Look
    {
        QColor background;
        QColor iconColor;
        QColor labelColor;
        bool underlined = false;
        bool spinner = false;
    };

    explicit MkFolderPanelRow(QObject *parent = nullptr);

    // Hovering counts only on a clickable row that is not unavailable.
    static Look lookFor(const State &state, const MkThemeData &theme);
    static State stateOf(const QModelIndex &index, bool hovered);

    // Draws the rows of the view, follows the pointer for hovering and the cursor, and keeps
    // the rows 36 px high.
    void attach(QAbstractItemView *view);
    // Stops following the view's pointer; its owner calls this before the view goes.
    void detach();
    // The row under the pointer, if any.
    const QPersistentModelIndex &hoveredIndex() const { return m_hovered; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setHovered(const QModelIndex &index);

    QAbstractItemView *m_view = nullptr;
    QPersistentModelIndex m_hovered;
};
