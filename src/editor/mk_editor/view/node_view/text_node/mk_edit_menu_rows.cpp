/*
 * Builds the editor menu's button rows from small structs that hold an optional value and enabled
 * flags for their actions. Each entry() collects its buttons through addButton, in display order,
 * and wraps them as one row or as a pair of rows. The value is what identifies a button's action,
 * while tooltips come from the localizations passed in.
 */
#include "editor/mk_editor/view/node_view/text_node/mk_edit_menu_rows.h"

#include "l10n/mk_app_localizations.h"

namespace {

using Face = MkEditorMenuButtonFace;

// Absent and disabled are different: without a value the button is left out altogether, while
// enabled = false still adds it, marked as disabled. A row whose values are all missing ends up
// empty.
void addButton(QList<MkEditorMenuButton> &row, const std::optional<QString> &value,
               const QString &tooltip, Face face, bool enabled, const QString &label = {})
{
    if (value)
        row.append(MkEditorMenuButton{*value, tooltip, face, label, enabled});
}

} // namespace

MkEditorMenuEntry MkEditClipboardMenuRow::entry(const AppLocalizations &text) const
{
    QList<MkEditorMenuButton> row;
    addButton(row, cutValue, text.actionCut(), Face::cut, cutEnabled);
    addButton(row, copyValue, text.actionCopy(), Face::copy, copyEnabled);
    addButton(row, pasteValue, text.actionPaste(), Face::paste, pasteEnabled);
    // Shares the flag of the normal paste, so the two are enabled together, but has its own value
    // and can be left out separately.
    addButton(row, pastePlainTextValue, text.actionPastePlainText(), Face::pastePlainText,
              pasteEnabled);
    return MkEditorMenuEntry::buttonRow(row);
}

MkEditorMenuEntry MkEditSelectionFormatMenuRow::entry(const AppLocalizations &text) const
{
    QList<MkEditorMenuButton> row;
    addButton(row, italicValue, text.uiItalic(), Face::italic, enabled);
    addButton(row, boldValue, text.uiBold(), Face::bold, enabled);
    // The one button here that passes a label: its face is text, so the label supplies what is
    // shown.
    addButton(row, codeValue, text.uiCode(), Face::text, enabled, QStringLiteral("</>"));
    addButton(row, linkValue, text.uiLink(), Face::link, enabled);
    return MkEditorMenuEntry::buttonRow(row);
}

MkEditorMenuEntry MkEditSelectionListMenuRow::entry(const AppLocalizations &text) const
{
    QList<MkEditorMenuButton> row;
    addButton(row, unorderedValue, text.uiUnorderedList(), Face::unorderedList, listTypesEnabled);
    addButton(row, orderedValue, text.uiNumberedList(), Face::orderedList, listTypesEnabled);
    addButton(row, taskValue, text.uiTaskList(), Face::taskList, listTypesEnabled);
    // The level buttons have a flag each, apart from the list types, so one direction can be
    // disabled while the other stays usable.
    addButton(row, decreaseValue, text.uiDecreaseListItemLevel(), Face::decreaseIndent,
              decreaseEnabled);
    addButton(row, increaseValue, text.uiIncreaseListItemLevel(), Face::increaseIndent,
              increaseEnabled);
    return MkEditorMenuEntry::buttonRow(row);
}

// One flag governs both rows; single actions can only be dropped by leaving out their value.
MkEditorMenuEntry MkEditTableActionsMenuEntry::entry(const AppLocalizations &text) const
{
    QList<MkEditorMenuButton> first;
    addButton(first, insertColumnLeftValue, text.uiInsertColumnLeft(), Face::alignLeft, enabled);
    addButton(first, insertColumnRightValue, text.uiInsertColumnRight(), Face::alignRight, enabled);
    addButton(first, deleteRowValue, text.uiDeleteRow(), Face::tableRows, enabled);
    addButton(first, deleteColumnValue, text.uiDeleteColumn(), Face::tableColumn, enabled);
    QList<MkEditorMenuButton> second;
    addButton(second, moveRowUpValue, text.uiMoveRowUp(), Face::arrowUp, enabled);
    addButton(second, moveRowDownValue, text.uiMoveRowDown(), Face::arrowDown, enabled);
    addButton(second, moveColumnLeftValue, text.uiMoveColumnLeft(), Face::arrowLeft, enabled);
    addButton(second, moveColumnRightValue, text.uiMoveColumnRight(), Face::arrowRight, enabled);
    addButton(second, copyTableValue, text.uiCopyTable(), Face::copy, enabled);
    return MkEditorMenuEntry::twoRowEntry(first, second);
}

MkEditorMenuEntry MkEditInsertionActionsMenuEntry::entry(const AppLocalizations &text) const
{
    QList<MkEditorMenuButton> first;
    // Table and code block have separate flags, while the four media buttons of the second row
    // share one.
    addButton(first, tableValue, text.uiInsertTable(), Face::table, tableEnabled);
    addButton(first, codeBlockValue, text.uiInsertCodeBlock(), Face::terminal, codeBlockEnabled);
    QList<MkEditorMenuButton> second;
    addButton(second, imageValue, text.menuInsertImage(), Face::image, mediaEnabled);
    addButton(second, imageFromUrlValue, text.menuInsertImageFromUrl(), Face::link, mediaEnabled);
    addButton(second, audioValue, text.menuInsertAudio(), Face::audioFile, mediaEnabled);
    addButton(second, recordAudioValue, text.uiRecordAudio(), Face::microphone, mediaEnabled);
    return MkEditorMenuEntry::twoRowEntry(first, second);
}
