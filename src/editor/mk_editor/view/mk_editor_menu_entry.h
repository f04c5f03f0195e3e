#pragma once

#include <QList>
#include <QString>

#include <optional>

// What a small menu button shows: the role of its icon (the window picks the picture), or a
// few characters of text for `text`.
enum class MkEditorMenuButtonFace
{
    text,
    cut,
    copy,
    paste,
    pastePlainText,
    italic,
    bold,
    link,
    unorderedList,
    orderedList,
    taskList,
    decreaseIndent,
    increaseIndent,
    quiz,
    checkCircle,
    alignLeft,
    alignRight,
    tableRows,
    tableColumn,
    arrowUp,
    arrowDown,
    arrowLeft,
    arrowRight,
    table,
    terminal,
    image,
    audioFile,
    microphone,
};

// One button of a button row: pressing it, when enabled, chooses its value.
struct MkEditorMenuButton
{
    QString value;
    QString tooltip;
    MkEditorMenuButtonFace face = MkEditorMenuButtonFace::text;
    // The text of a `text` face, such as "</>" or "H1".
    QString label;
    bool enabled = true;

    bool operator==(const MkEditorMenuButton &) const = default;
};

// One entry of a menu that a node view asks its window to show: an item that answers its value
// when chosen, a divider, a row of small buttons (32 px high) or a block of two such rows
// (64 px). Node views cannot make widgets, so they describe a menu as an ordered list of these
// and the view host turns it into the window's popup menu.
struct MkEditorMenuEntry
{
    enum class Kind
    {
        item,
        divider,
        buttonRow,
        twoRowEntry,
    };

    Kind kind = Kind::item;
    // None for an item that only shows its label (a heading such as the misspelled word).
    std::optional<QString> value;
    QString label;
    bool enabled = true;
    // The buttons of a button row (one row) or of a two-row entry (two rows, aligned left).
    QList<QList<MkEditorMenuButton>> rows;
    // An item with a check mark slot: shown checked or not; none for a plain item.
    std::optional<bool> checked;

    static MkEditorMenuEntry item(QString value, QString label, bool enabled = true)
    {
        return {Kind::item, std::move(value), std::move(label), enabled, {}, std::nullopt};
    }
    // A disabled item without a value.
    static MkEditorMenuEntry caption(QString label)
    {
        return {Kind::item, std::nullopt, std::move(label), false, {}, std::nullopt};
    }
    static MkEditorMenuEntry divider()
    {
        return {Kind::divider, std::nullopt, QString(), false, {}, std::nullopt};
    }
    static MkEditorMenuEntry buttonRow(QList<MkEditorMenuButton> buttons)
    {
        return {Kind::buttonRow, std::nullopt, QString(), true, {std::move(buttons)}, std::nullopt};
    }
    static MkEditorMenuEntry twoRowEntry(QList<MkEditorMenuButton> first,
                                         QList<MkEditorMenuButton> second)
    {
        return {Kind::twoRowEntry, std::nullopt, QString(), true, {std::move(first), std::move(second)},
                std::nullopt};
    }

    bool isDivider() const { return kind == Kind::divider; }

    bool operator==(const MkEditorMenuEntry &) const = default;
};

using MkEditorMenuEntries = QList<MkEditorMenuEntry>;
