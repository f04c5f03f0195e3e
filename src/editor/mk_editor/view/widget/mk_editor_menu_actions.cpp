/*
 * Builds the actions of a popup menu from plain menu entries, choosing the kind of action by the
 * entry's kind. Buttons pass through one conversion that settles on a label, a theme icon or a
 * fallback character, whether they end up in a single compact row or in the two-row block. The
 * single row is handed over as one ready-made action, while the two-row block is put together from
 * widgets here and wires its own clicks to the menu that contains it.
 */
#include "editor/mk_editor/view/widget/mk_editor_menu_actions.h"

#include "ui/controls/mk_compact_popup_menu_button_row.h"
#include "ui/controls/mk_popup_menu.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

using Face = MkEditorMenuButtonFace;

// Pairs an icon name for the platform's theme with the text that stands in for it.
struct FacePicture
{
    const char *themeName;
    // Drawn as text where the platform's theme has no such icon.
    QString fallback;
};

FacePicture pictureOf(Face face)
{
    switch (face) {
    // A text button has no picture. The conversion below uses its own label and returns before it
    // looks here.
    case Face::text:
        return {"", QString()};
    case Face::cut:
        return {"edit-cut", QStringLiteral("\u2702")};
    case Face::copy:
        return {"edit-copy", QStringLiteral("\u2398")};
    case Face::paste:
        return {"edit-paste", QStringLiteral("\u2399")};
    case Face::pastePlainText:
        return {"edit-paste-plain", QStringLiteral("T")};
    case Face::italic:
        return {"format-text-italic", QStringLiteral("I")};
    case Face::bold:
        return {"format-text-bold", QStringLiteral("B")};
    case Face::link:
        return {"insert-link", QStringLiteral("\u221E")};
    case Face::unorderedList:
        return {"format-list-unordered", QStringLiteral("\u2022")};
    case Face::orderedList:
        return {"format-list-ordered", QStringLiteral("1.")};
    case Face::taskList:
        return {"checkbox", QStringLiteral("\u2611")};
    case Face::decreaseIndent:
        return {"format-indent-less", QStringLiteral("\u21E4")};
    case Face::increaseIndent:
        return {"format-indent-more", QStringLiteral("\u21E5")};
    case Face::quiz:
        return {"help-about", QStringLiteral("?")};
    case Face::checkCircle:
        return {"emblem-ok", QStringLiteral("\u2713")};
    case Face::alignLeft:
        return {"format-justify-left", QStringLiteral("\u21E0")};
    case Face::alignRight:
        return {"format-justify-right", QStringLiteral("\u21E2")};
    case Face::tableRows:
        return {"edit-table-delete-row", QStringLiteral("\u2261")};
    case Face::tableColumn:
        return {"edit-table-delete-column", QStringLiteral("\u2551")};
    case Face::arrowUp:
        return {"go-up", QStringLiteral("\u2191")};
    case Face::arrowDown:
        return {"go-down", QStringLiteral("\u2193")};
    case Face::arrowLeft:
        return {"go-previous", QStringLiteral("\u2190")};
    case Face::arrowRight:
        return {"go-next", QStringLiteral("\u2192")};
    case Face::table:
        return {"insert-table", QStringLiteral("\u25A6")};
    case Face::terminal:
        return {"utilities-terminal", QStringLiteral(">_")};
    case Face::image:
        return {"insert-image", QStringLiteral("\u25A3")};
    case Face::audioFile:
        return {"audio-x-generic", QStringLiteral("\u266A")};
    case Face::microphone:
        return {"audio-input-microphone", QStringLiteral("\u25CF")};
    }
    // Reached only for a value that matches no case; the empty name and fallback then give a
    // button without a picture.
    return {"", QString()};
}

// Fills either the label or the icon, not both: a text face keeps its own label, and any other
// face takes the theme's icon or, if the theme lacks it, the fallback character as its label.
MkCompactPopupMenuButtonRowAction::Button buttonOf(const MkEditorMenuButton &button)
{
    MkCompactPopupMenuButtonRowAction::Button result;
    result.value = button.value;
    result.tooltip = button.tooltip;
    result.enabled = button.enabled;
    if (button.face == Face::text) {
        result.label = button.label;
        return result;
    }
    const FacePicture picture = pictureOf(button.face);
    const QIcon icon = QIcon::fromTheme(QString::fromLatin1(picture.themeName));
    if (icon.isNull())
        result.label = picture.fallback;
    else
        result.icon = icon;
    return result;
}

// Climbs from the widget itself through its parents to the nearest popup menu, and returns null
// when there is none.
MkPopupMenu *popupMenuOf(QWidget *widget)
{
    for (QWidget *current = widget; current; current = current->parentWidget()) {
        if (auto *menu = qobject_cast<MkPopupMenu *>(current))
            return menu;
    }
    return nullptr;
}

// The 64 px block: two rows of compact buttons, aligned to the start.
QWidgetAction *addTwoRowEntry(MkPopupMenu *menu, const QList<QList<MkEditorMenuButton>> &rows)
{
    auto *action = new QWidgetAction(menu);
    // Has no parent yet; the action takes ownership when it becomes the default widget below.
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const QList<MkEditorMenuButton> &row : rows) {
        auto *line = new QWidget(block);
        line->setFixedHeight(kMkCompactPopupMenuButtonSize);
        auto *layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (const MkEditorMenuButton &entry : row) {
            const MkCompactPopupMenuButtonRowAction::Button face = buttonOf(entry);
            auto *button = new MkCompactPopupMenuButton(face.icon, face.label, line);
            button->setToolTip(face.tooltip);
            button->setEnabled(face.enabled);
            // A disabled button gets no connection at all. The value is copied into the handler,
            // so it does not depend on the entry list staying alive, and using the action as
            // context ends the connection when the action is destroyed.
            if (face.enabled) {
                QObject::connect(button, &QAbstractButton::clicked, action, [button, value = face.value] {
                    // The menu is looked up at the click, through the parents the button has by
                    // then; without one the click does nothing.
                    if (MkPopupMenu *owner = popupMenuOf(button))
                        owner->select(value);
                });
            }
            layout->addWidget(button);
        }
        // The stretch takes up the spare width, which keeps the buttons together at the start of
        // the row.
        layout->addStretch(1);
        column->addWidget(line);
    }
    // The height is always that of two rows, so the block does not shrink when fewer are given.
    block->setFixedHeight(2 * kMkCompactPopupMenuButtonSize);
    action->setDefaultWidget(block);
    MkPopupMenu::markInert(action);
    menu->addAction(action);
    return action;
}

} // namespace

void mkAddEditorMenuEntry(MkPopupMenu *menu, const MkEditorMenuEntry &entry)
{
    switch (entry.kind) {
    case MkEditorMenuEntry::Kind::divider:
        mkPopupMenuDivider(menu);
        return;
    case MkEditorMenuEntry::Kind::item:
        // A checkable item needs both a checked state and a value; if either is missing, the entry
        // becomes a plain item.
        if (entry.checked && entry.value) {
            mkCheckedPopupMenuItem(menu, *entry.value, entry.label, *entry.checked);
            return;
        }
        // An item without a value gets an empty variant and is disabled, even if the entry says
        // that it is enabled.
        mkPopupMenuItem(menu, entry.label, entry.value ? QVariant(*entry.value) : QVariant(),
                        entry.enabled && entry.value.has_value());
        return;
    case MkEditorMenuEntry::Kind::buttonRow: {
        QList<MkCompactPopupMenuButtonRowAction::Button> buttons;
        // Only the first row is used. With no rows at all, value(0) yields an empty list instead
        // of reading out of range, and the action gets no buttons.
        for (const MkEditorMenuButton &button : entry.rows.value(0))
            buttons.append(buttonOf(button));
        menu->addAction(new MkCompactPopupMenuButtonRowAction(buttons, menu));
        return;
    }
    case MkEditorMenuEntry::Kind::twoRowEntry:
        addTwoRowEntry(menu, entry.rows);
        return;
    }
}
