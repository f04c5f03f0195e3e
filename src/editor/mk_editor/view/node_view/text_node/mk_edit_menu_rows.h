#pragma once

#include "editor/mk_editor/view/mk_editor_menu_entry.h"

#include <QString>

#include <optional>

class AppLocalizations;

// The rows of small buttons that the edit-mode context menu shows instead of one line per
// action. Each is a value built by the menu, which decides what is enabled; `entry` gives the
// menu entry with the catalogue's tooltips. A value that is none leaves its button out.

// Cut, copy, paste and paste as plain text.
struct MkEditClipboardMenuRow
{
    bool cutEnabled = false;
    bool copyEnabled = false;
    bool pasteEnabled = false;
    std::optional<QString> cutValue;
    std::optional<QString> copyValue;
    std::optional<QString> pasteValue;
    std::optional<QString> pastePlainTextValue;

    MkEditorMenuEntry entry(const AppLocalizations &localizations) const;
};

// Italic, bold, code ("</>") and link, all under one enabled flag.
struct MkEditSelectionFormatMenuRow
{
    bool enabled = false;
    std::optional<QString> italicValue;
    std::optional<QString> boldValue;
    std::optional<QString> codeValue;
    std::optional<QString> linkValue;

    MkEditorMenuEntry entry(const AppLocalizations &localizations) const;
};

// The three list types, then decrease and increase of the item's level.
struct MkEditSelectionListMenuRow
{
    bool listTypesEnabled = false;
    std::optional<QString> unorderedValue;
    std::optional<QString> orderedValue;
    std::optional<QString> taskValue;
    bool decreaseEnabled = false;
    std::optional<QString> decreaseValue;
    bool increaseEnabled = false;
    std::optional<QString> increaseValue;

    MkEditorMenuEntry entry(const AppLocalizations &localizations) const;
};

// Two rows of table actions: columns and rows, then moves and copying the table.
struct MkEditTableActionsMenuEntry
{
    bool enabled = false;
    std::optional<QString> insertColumnLeftValue;
    std::optional<QString> insertColumnRightValue;
    std::optional<QString> deleteRowValue;
    std::optional<QString> deleteColumnValue;
    std::optional<QString> moveRowUpValue;
    std::optional<QString> moveRowDownValue;
    std::optional<QString> moveColumnLeftValue;
    std::optional<QString> moveColumnRightValue;
    std::optional<QString> copyTableValue;

    MkEditorMenuEntry entry(const AppLocalizations &localizations) const;
};

// Two rows: table and code block (the row may be empty), then the four media insertions.
struct MkEditInsertionActionsMenuEntry
{
    bool codeBlockEnabled = false;
    bool tableEnabled = false;
    bool mediaEnabled = false;
    std::optional<QString> tableValue;
    std::optional<QString> codeBlockValue;
    std::optional<QString> imageValue;
    std::optional<QString> imageFromUrlValue;
    std::optional<QString> audioValue;
    std::optional<QString> recordAudioValue;

    MkEditorMenuEntry entry(const AppLocalizations &localizations) const;
};
