/*
 * Builds the context menus of a text block for edit mode and view mode, shows them through the
 * host and carries out the choice. Each entry carries a string value; the host gives back the
 * chosen one, and the handler of the same mode turns it into a command, a document action, a
 * workspace request, a clipboard write or a call on the pointer handler. Both halves work from the
 * same MkTextContextMenuContext, whose optional callbacks also decide what is enabled. Because the
 * menu can stay open while the document changes, the handlers look up tables, actions and card
 * targets again instead of keeping those found while building.
 */
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_context_menu_interaction.h"

#include "editor/mk_editor/document/editing/mk_table_structure.h"
#include "editor/mk_editor/document/model/blocks/mk_code_body_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_quote_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/mk_doc_action_handle.h"
#include "editor/mk_editor/mk_document_workspace_request.h"
#include "editor/mk_editor/view/event/mk_editor_pointer_handler.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/mk_editor_view_host.h"
#include "editor/mk_editor/view/node_view/text_node/mk_edit_menu_rows.h"
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_view.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_paragraph_command.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_table_column_command.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_table_row_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_code_block_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_table_column_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_table_command.h"
#include "editor/mk_editor/view_model/commands/mk_copy_selection_command.h"
#include "editor/mk_editor/view_model/commands/mk_copy_table_command.h"
#include "editor/mk_editor/view_model/commands/mk_cut_selection_command.h"
#include "editor/mk_editor/view_model/commands/mk_lookup_word_command.h"
#include "editor/mk_editor/view_model/commands/mk_paste_text_command.h"
#include "editor/mk_editor/view_model/commands/mk_search_online_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_table_column_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_table_row_command.h"
#include "editor/mk_editor/view_model/commands/srs/mk_toggle_card_tag_command.h"
#include "editor/mk_editor/view_model/commands/srs/mk_toggle_todo_tag_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_change_level_commands.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_format_link_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_set_heading_level_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_set_list_type_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_toggle_inline_style_command.h"
#include "editor/mk_editor/view_model/helpers/mk_text_boundaries.h"
#include "foundation/mk_exceptions.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_logger.h"
#include "platform/clipboard/mk_clipboard.h"
#include "spell_check/mk_custom_dictionary_codec.h"

#include <map>

namespace {

using Id = MkDocActionId;

// These values are the only tie between a menu entry and its effect: the builders put them into
// entries and the handlers compare the chosen string with them. Each must differ from the others
// and from the link values of MkTextNodeLinkInteraction, which share the view mode menu. A new
// value needs an entry in a builder and a branch in the handler of that mode.
const QString kCut = QStringLiteral("__cut__");
const QString kCopy = QStringLiteral("__copy__");
const QString kPaste = QStringLiteral("__paste__");
const QString kPastePlainText = QStringLiteral("__paste_plain_text__");
const QString kItalic = QStringLiteral("__italic__");
const QString kBold = QStringLiteral("__bold__");
const QString kCode = QStringLiteral("__code__");
const QString kLink = QStringLiteral("__link__");
const QString kUnorderedList = QStringLiteral("__unordered_list__");
const QString kOrderedList = QStringLiteral("__ordered_list__");
const QString kTaskList = QStringLiteral("__task_list__");
const QString kDecreaseLevel = QStringLiteral("__decrease_list_level__");
const QString kIncreaseLevel = QStringLiteral("__increase_list_level__");
const QString kHeading1 = QStringLiteral("__heading_1__");
const QString kHeading2 = QStringLiteral("__heading_2__");
const QString kHeading3 = QStringLiteral("__heading_3__");
const QString kTurnToCard = QStringLiteral("__turn_to_card__");
const QString kTurnToTodo = QStringLiteral("__turn_to_todo__");
const QString kInsertTable = QStringLiteral("__insert_table__");
const QString kInsertCodeBlock = QStringLiteral("__insert_code_block__");
const QString kInsertImage = QStringLiteral("__insert_image__");
const QString kInsertImageFromUrl = QStringLiteral("__insert_image_from_url__");
const QString kInsertAudio = QStringLiteral("__insert_audio__");
const QString kRecordAudio = QStringLiteral("__record_audio__");
const QString kLookupWord = QStringLiteral("__lookup_word__");
const QString kOnlineSearch = QStringLiteral("__online_search__");
const QString kAddToDictionary = QStringLiteral("__add_to_dictionary__");
const QString kCopyCodeBlock = QStringLiteral("__copy_code_block__");
const QString kDeleteCodeBlock = QStringLiteral("__delete_code_block__");
const QString kView = QStringLiteral("__view__");
const QString kEdit = QStringLiteral("__edit__");
const QString kCopyTable = QStringLiteral("__copy_table__");
const QString kInsertColumnLeft = QStringLiteral("__insert_table_column_left__");
const QString kInsertColumnRight = QStringLiteral("__insert_table_column_right__");
const QString kDeleteRow = QStringLiteral("__delete_table_row__");
const QString kDeleteColumn = QStringLiteral("__delete_table_column__");
const QString kMoveRowUp = QStringLiteral("__move_table_row_up__");
const QString kMoveRowDown = QStringLiteral("__move_table_row_down__");
const QString kMoveColumnLeft = QStringLiteral("__move_table_column_left__");
const QString kMoveColumnRight = QStringLiteral("__move_table_column_right__");

// The document actions of one menu build, each resolved at most once.
class ActionLookup
{
public:
    // Keeps a reference to the context, so the lookup must not outlive it; editModeTrailingEntries
    // holds it as a local.
    explicit ActionLookup(const MkTextContextMenuContext &context) : m_context(context) {}

    // Without a resolver every action counts as offered, and the handler then runs the commands
    // directly. With one, a null handle means the action is not offered here.
    bool offered(Id id) { return !m_context.resolver || handle(id) != nullptr; }
    // Stricter than offered: the handle must exist and say that it is enabled. That question is
    // put to the handle on each call; only the handle itself is kept.
    bool enabled(Id id)
    {
        if (!m_context.resolver)
            return true;
        const std::shared_ptr<MkDocActionHandle> &bound = handle(id);
        return bound && bound->isEnabled();
    }
    // Gives the menu rows an optional value, empty for an action that is not offered.
    std::optional<QString> valueIfOffered(Id id, const QString &value)
    {
        return offered(id) ? std::optional<QString>(value) : std::nullopt;
    }

private:
    // Callers must have checked that there is a resolver, since calling an empty one throws. A
    // null result is stored too, so an action that is not offered is not resolved again. Heading
    // 1, for example, is asked about for the group, for its button and for its enabled state, yet
    // resolved once. The returned reference stays good through later lookups because std::map does
    // not move its elements.
    const std::shared_ptr<MkDocActionHandle> &handle(Id id)
    {
        auto found = m_handles.find(static_cast<int>(id));
        if (found == m_handles.end())
            found = m_handles.emplace(static_cast<int>(id),
                                      m_context.resolver(id, m_context.caretPosition))
                        .first;
        return found->second;
    }

    const MkTextContextMenuContext &m_context;
    std::map<int, std::shared_ptr<MkDocActionHandle>> m_handles;
};

// The outermost text block of a node: the first rich-text block whose parent is not one.
std::shared_ptr<MkRichTextNode> outermostTextBlock(const MkNode::Ptr &node)
{
    for (MkNode *current = node.get(); current; current = current->parent()) {
        auto *block = dynamic_cast<MkRichTextNode *>(current);
        // A rich-text block directly inside another one does not end the walk: with block A in
        // block B in a quote, a start in A gives B. At the root the parent is null, the cast gives
        // null, and the block counts as outermost.
        if (block && !dynamic_cast<MkRichTextNode *>(current->parent()))
            return std::static_pointer_cast<MkRichTextNode>(block->shared_from_this());
    }
    return nullptr;
}

// Starts at the parent, so the node itself is not tested, and looks at every level up to the root.
bool hasQuoteAncestor(const MkNode &node)
{
    for (const MkNode *current = node.parent(); current; current = current->parent()) {
        if (dynamic_cast<const MkQuoteNode *>(current))
            return true;
    }
    return false;
}

// Used both to enable the card button and to find the paragraph when it is chosen, so the two
// follow one rule: the outermost text block must be a paragraph with no quote around it. A null
// node gives null.
std::shared_ptr<MkParagraphNode> cardMenuTarget(const MkNode::Ptr &node)
{
    auto paragraph = std::dynamic_pointer_cast<MkParagraphNode>(outermostTextBlock(node));
    return paragraph && !hasQuoteAncestor(*paragraph) ? paragraph : nullptr;
}

// Finds the nearest list item, the node itself included, so in nested lists the level is that of
// the innermost item. Null when the node is null or in no list.
const MkListItemNode *listItemOf(const MkNode *node)
{
    for (const MkNode *current = node; current; current = current->parent()) {
        if (const auto *item = dynamic_cast<const MkListItemNode *>(current))
            return item;
    }
    return nullptr;
}

// Counts the node itself as well as its ancestors; a null node is in no paragraph. The heading
// buttons depend on this.
bool isInParagraph(const MkNode *node)
{
    for (const MkNode *current = node; current; current = current->parent()) {
        if (dynamic_cast<const MkParagraphNode *>(current))
            return true;
    }
    return false;
}

// A position whose node is gone is treated as outside any table.
std::optional<MkTableCellContext> tableCellAt(const DocumentPosition &position)
{
    return position.node() ? tableCellContextOf(*position.node()) : std::nullopt;
}

void writeClipboardText(const MkNodeViewServices &services, const QString &text)
{
    // A failed copy ends here with a log entry, so the exception does not travel up through the
    // menu code that is still running.
    try {
        services.clipboardOrSystem().writeText(text);
    } catch (const std::exception &error) {
        MkAppLogger::error(QStringLiteral("Could not copy to the clipboard"),
                           QStringLiteral("editor"), {.error = mkExceptionText(error)});
    }
}

// Places the caret at the click. Not as a second tap: the press that opened the menu already
// counted as one, and a quick choice would otherwise count as a double click and select the
// word.
void tap(const MkTextContextMenuContext &context)
{
    if (context.pointerHandler)
        context.pointerHandler->moveCaretForContextMenu(context.caretPosition);
}

// The builders take an empty execute as "not editable" and disable the entries that need a
// command; a choice that gets here all the same does nothing.
void run(const MkTextContextMenuContext &context, const MkViewCommand &command)
{
    if (context.execute)
        context.execute(command);
}

// Moves the caret before the request goes out, and the request carries the same position, so caret
// and request agree on where the click was.
void requestWorkspaceAction(const MkTextContextMenuContext &context,
                            MkDocumentWorkspaceRequestKind kind)
{
    tap(context);
    if (context.workspaceRequest)
        context.workspaceRequest(MkDocumentWorkspaceRequest(kind, context.caretPosition));
}

// Names the document action behind a menu value, or nothing for values that have none, such as
// cut, paste, word lookup and the media entries. The handler uses it to decide whether a choice
// goes to the resolver.
std::optional<Id> docActionIdForMenuSelection(const QString &value)
{
    // Built on the first call rather than at load time, when the string constants it copies might
    // not be initialised yet if it were used from elsewhere.
    static const QHash<QString, Id> ids{
        {kItalic, Id::italic},
        {kBold, Id::bold},
        {kCode, Id::inlineCode},
        {kLink, Id::link},
        {kUnorderedList, Id::unorderedList},
        {kOrderedList, Id::orderedList},
        {kTaskList, Id::taskList},
        {kDecreaseLevel, Id::decreaseBlockLevel},
        {kIncreaseLevel, Id::increaseBlockLevel},
        {kHeading1, Id::heading1},
        {kHeading2, Id::heading2},
        {kHeading3, Id::heading3},
        {kTurnToCard, Id::turnToCard},
        {kTurnToTodo, Id::toggleTodo},
        {kInsertTable, Id::insertTable},
        {kInsertCodeBlock, Id::insertCodeBlock},
    };
    const auto found = ids.constFind(value);
    return found == ids.cend() ? std::nullopt : std::optional<Id>(*found);
}

// True means that the value belongs to a table action and the caller must stop, even when nothing
// was run because the table is gone. False leaves the value to the caller's other branches.
bool handleTableSelection(const MkTextContextMenuContext &context, const QString &value)
{
    static const QSet<QString> tableValues{kCopyTable,     kInsertColumnLeft, kInsertColumnRight,
                                           kDeleteRow,     kDeleteColumn,     kMoveRowUp,
                                           kMoveRowDown,   kMoveColumnLeft,   kMoveColumnRight};
    if (!tableValues.contains(value))
        return false;
    // Looked up again: the table may have changed while the menu was open.
    const std::optional<MkTableCellContext> cell = tableCellAt(context.caretPosition);
    if (!cell || !cell->table)
        return true;
    const QString tableId = cell->table->id();
    // Copying names the table by its id and leaves the caret and selection where they are, unlike
    // the actions below, which first move the caret to the click.
    if (value == kCopyTable) {
        run(context, CopyTableCommand(tableId));
        return true;
    }
    tap(context);
    // The move commands get a direction and no table id, so the caret placed just above is what
    // ties them to the clicked cell. The last else stands for moving a column right: a value added
    // to tableValues without a branch of its own would end up there.
    if (value == kInsertColumnLeft)
        run(context, InsertTableColumnCommand(TableColumnInsertDirection::left, tableId));
    else if (value == kInsertColumnRight)
        run(context, InsertTableColumnCommand(TableColumnInsertDirection::right, tableId));
    else if (value == kDeleteRow)
        run(context, DeleteTableRowCommand(tableId));
    else if (value == kDeleteColumn)
        run(context, DeleteTableColumnCommand(tableId));
    else if (value == kMoveRowUp)
        run(context, MoveTableRowCommand(TableRowMoveDirection::up));
    else if (value == kMoveRowDown)
        run(context, MoveTableRowCommand(TableRowMoveDirection::down));
    else if (value == kMoveColumnLeft)
        run(context, MoveTableColumnCommand(TableColumnMoveDirection::left));
    else
        run(context, MoveTableColumnCommand(TableColumnMoveDirection::right));
    return true;
}

// What a plain click leaves for the dictionary: the word at the offset, as written.
std::optional<QString> dictionaryWordAt(const MkTextNode &node, qsizetype contentOffset)
{
    // The offset must count characters of this text, not of the layout; showEditModeMenu converts
    // it first.
    const QString text = node.text();
    const std::optional<MkWordRange> range = wordRangeAtOffset(text, contentOffset);
    if (!range || range->end <= range->start)
        return std::nullopt;
    // The end is exclusive: in "the house is" a range of 4 to 9 takes 5 characters from 4 and
    // gives "house".
    const QString word = text.mid(range->start, range->end - range->start);
    // Normalizing serves only as a test here. A word the codec turns down gets no menu entry,
    // while an accepted one is passed on in the spelling of the document.
    if (!MkCustomDictionaryCodec::normalizeWord(word))
        return std::nullopt;
    return word;
}

} // namespace

// ---- edit mode --------------------------------------------------------------------------------

MkEditorMenuEntries MkTextNodeContextMenuInteraction::editModeTrailingEntries(
    const AppLocalizations &text, const MkTextContextMenuContext &context,
    const std::optional<QString> &dictionaryWord, bool canAddWordToDictionary)
{
    // Serves two uses in showEditModeMenu: without a word, as the tail of the link and spelling
    // menus; with a word, as the whole plain menu. Facts about the click are gathered first and
    // the entries then appended from top to bottom. In general, whether an action is offered
    // decides if it appears, while canEdit and its enabled state decide if it can be chosen.
    ActionLookup actions(context);
    const MkNode *node = context.caretPosition.node().get();
    const bool canEdit = static_cast<bool>(context.execute);
    // This looks at the node the menu was opened on, while the table, list and paragraph tests
    // start from the node at the caret position.
    const bool inCode = context.node && context.node->nodeKind() == MkNodeKind::CodeBody;
    const bool inTableCell = tableCellAt(context.caretPosition).has_value();
    const MkListItemNode *listItem = listItemOf(node);
    const bool inParagraph = canEdit && isInParagraph(node);
    const bool hasCardTarget = context.node && cardMenuTarget(context.node);
    const bool hasSelection = context.selection && !context.selection->isCollapsed();
    bool listTypesEnabled = false;
    if (canEdit) {
        // With a real selection and a way to compare positions the whole selection is tested,
        // otherwise just the clicked position.
        listTypesEnabled = context.compare && hasSelection
            ? SetListTypeCommand::canApplyToSelection(*context.selection, context.compare)
            : SetListTypeCommand::canApplyToPosition(context.caretPosition);
        // A selection that cannot become a list does not settle it: the clicked position may still
        // allow a list type, and the direct command is given that position.
        if (!listTypesEnabled && context.compare && hasSelection)
            listTypesEnabled = SetListTypeCommand::canApplyToPosition(context.caretPosition);
    }
    // Each of these four flags is true as soon as one action of its group is offered, so a group
    // with nothing to show adds neither a row nor a divider. Without a resolver all four are true.
    const bool formatting = actions.offered(Id::italic) || actions.offered(Id::bold)
        || actions.offered(Id::inlineCode) || actions.offered(Id::link);
    const bool lists = actions.offered(Id::unorderedList) || actions.offered(Id::orderedList)
        || actions.offered(Id::taskList) || actions.offered(Id::decreaseBlockLevel)
        || actions.offered(Id::increaseBlockLevel);
    const bool blocks = actions.offered(Id::heading1) || actions.offered(Id::heading2)
        || actions.offered(Id::heading3) || actions.offered(Id::turnToCard)
        || actions.offered(Id::toggleTodo);
    const bool insertions = actions.offered(Id::insertTable) || actions.offered(Id::insertCodeBlock);

    MkEditorMenuEntries entries;
    if (inCode) {
        // Copying code needs no canEdit because the handler writes the node's text straight to the
        // clipboard; deleting the block runs a command and does need it.
        entries.append(MkEditorMenuEntry::item(kCopyCodeBlock, text.uiCopyCode()));
        entries.append(MkEditorMenuEntry::item(kDeleteCodeBlock, text.uiDeleteCodeBlock(), canEdit));
        entries.append(MkEditorMenuEntry::divider());
    } else {
        if (context.preferences.shows(MkContextMenuAction::onlineSearch))
            entries.append(MkEditorMenuEntry::item(kOnlineSearch, text.uiSearchOnline(), canEdit));
        if (context.preferences.shows(MkContextMenuAction::lookupWord))
            entries.append(MkEditorMenuEntry::item(kLookupWord, text.uiLookUpWord(), canEdit));
        // Both are needed: a word the dictionary accepts and someone to take it. The calls for the
        // link and spelling menus pass no word, so the entry is left out there.
        if (dictionaryWord && canAddWordToDictionary)
            entries.append(MkEditorMenuEntry::item(kAddToDictionary, text.uiAddToDictionary()));
    }
    // The first two flags ask for a selection as well as a command runner, the third only for the
    // runner, since pasting works at a bare caret.
    entries.append(MkEditClipboardMenuRow{canEdit && hasSelection, canEdit && hasSelection, canEdit,
                                          kCut, kCopy, kPaste, kPastePlainText}
                       .entry(text));
    if (inTableCell) {
        entries.append(MkEditorMenuEntry::divider());
        entries.append(MkEditTableActionsMenuEntry{canEdit, kInsertColumnLeft, kInsertColumnRight,
                                                   kDeleteRow, kDeleteColumn, kMoveRowUp,
                                                   kMoveRowDown, kMoveColumnLeft, kMoveColumnRight,
                                                   kCopyTable}
                           .entry(text));
    }
    // Code shows its text as it is, so its menu ends here, before the formatting, list, block and
    // insertion groups.
    if (inCode) {
        entries.append(MkEditorMenuEntry::divider());
        entries.append(MkEditorMenuEntry::item(kView, text.menuView()));
        return entries;
    }
    // One divider serves the three rows of formatting, lists and blocks together; the insertions
    // put another one before themselves.
    if (formatting || lists || blocks || insertions)
        entries.append(MkEditorMenuEntry::divider());
    if (formatting)
        entries.append(MkEditSelectionFormatMenuRow{canEdit,
                                                    actions.valueIfOffered(Id::italic, kItalic),
                                                    actions.valueIfOffered(Id::bold, kBold),
                                                    actions.valueIfOffered(Id::inlineCode, kCode),
                                                    actions.valueIfOffered(Id::link, kLink)}
                           .entry(text));
    if (lists) {
        // Outside a list the level is -1, which fails both tests below and disables both level
        // buttons. At level 0 an item can only be indented, from 1 on it can also be outdented,
        // and at kMaxLevel it can only be outdented.
        const int level = listItem ? listItem->level() : -1;
        entries.append(
            MkEditSelectionListMenuRow{
                listTypesEnabled,
                actions.valueIfOffered(Id::unorderedList, kUnorderedList),
                actions.valueIfOffered(Id::orderedList, kOrderedList),
                actions.valueIfOffered(Id::taskList, kTaskList),
                canEdit && level >= 1 && actions.enabled(Id::decreaseBlockLevel),
                actions.valueIfOffered(Id::decreaseBlockLevel, kDecreaseLevel),
                canEdit && level >= 0 && level < ChangeListItemLevelCommand::kMaxLevel
                    && actions.enabled(Id::increaseBlockLevel),
                actions.valueIfOffered(Id::increaseBlockLevel, kIncreaseLevel)}
                .entry(text));
    }
    if (blocks) {
        QList<MkEditorMenuButton> row;
        // Adds a heading button when its action is offered, greyed out when the caret is in no
        // paragraph. inParagraph already includes canEdit, so that is not tested again.
        const auto heading = [&](Id id, const QString &value, const QString &tooltip,
                                 const char *label) {
            if (actions.offered(id))
                row.append({value, tooltip, MkEditorMenuButtonFace::text, QString::fromLatin1(label),
                            inParagraph && actions.enabled(id)});
        };
        heading(Id::heading1, kHeading1, text.uiHeading1(), "H1");
        heading(Id::heading2, kHeading2, text.uiHeading2(), "H2");
        heading(Id::heading3, kHeading3, text.uiHeading3(), "H3");
        if (actions.offered(Id::turnToCard))
            row.append({kTurnToCard, text.uiTurnToCard(), MkEditorMenuButtonFace::quiz, QString(),
                        canEdit && hasCardTarget && actions.enabled(Id::turnToCard)});
        if (actions.offered(Id::toggleTodo))
            row.append({kTurnToTodo, text.uiTurnToTodo(), MkEditorMenuButtonFace::checkCircle,
                        QString(), canEdit && actions.enabled(Id::toggleTodo)});
        // The row cannot be empty: blocks is true only if one of these five actions was offered,
        // and the lookup repeats its stored answers.
        entries.append(MkEditorMenuEntry::buttonRow(row));
    }
    if (insertions) {
        // The media entries go out as workspace requests and run no command here, so they depend
        // on that callback and not on canEdit.
        const bool media = static_cast<bool>(context.workspaceRequest);
        entries.append(MkEditorMenuEntry::divider());
        entries.append(MkEditInsertionActionsMenuEntry{
            canEdit && actions.enabled(Id::insertCodeBlock),
            canEdit && actions.enabled(Id::insertTable),
            media,
            actions.valueIfOffered(Id::insertTable, kInsertTable),
            actions.valueIfOffered(Id::insertCodeBlock, kInsertCodeBlock),
            kInsertImage,
            kInsertImageFromUrl,
            kInsertAudio,
            kRecordAudio}
                           .entry(text));
    }
    entries.append(MkEditorMenuEntry::divider());
    entries.append(MkEditorMenuEntry::item(kView, text.menuView()));
    return entries;
}

void MkTextNodeContextMenuInteraction::handleEditModeMenuSelection(
    const MkTextContextMenuContext &context, const std::optional<QString> &value)
{
    // No value means the menu was closed without a choice. The second test matters because the
    // text view may have gone away while the menu was open; a context without that callback counts
    // as attached.
    if (!value || (context.isStillAttached && !context.isStillAttached()))
        return;
    // Table values come first: they have no document action, and the branches further down do not
    // know them.
    if (handleTableSelection(context, *value))
        return;
    const DocumentPosition &caret = context.caretPosition;
    // With a resolver, a value that has a document action is settled here, even if the resolver
    // now returns null; it does not fall through to the commands below. Those branches, from
    // italic to inserting a code block, are for contexts without a resolver. The action is
    // resolved afresh, since the one seen while building may no longer fit the document.
    if (const std::optional<Id> id = docActionIdForMenuSelection(*value); id && context.resolver) {
        // The caret goes to the click before the action is resolved and invoked. The direct
        // branches for headings and tables do the same, as their commands take no position.
        if (*id == Id::heading1 || *id == Id::heading2 || *id == Id::heading3
            || *id == Id::insertTable)
            tap(context);
        if (const std::shared_ptr<MkDocActionHandle> action = context.resolver(*id, caret))
            action->invoke();
        return;
    }
    const QString &chosen = *value;
    if (chosen == kCut) {
        run(context, CutSelectionCommand::shared());
    } else if (chosen == kCopy) {
        run(context, CopySelectionCommand());
    } else if (chosen == kPaste || chosen == kPastePlainText) {
        // The workspace is preferred because it is told which kind of paste was asked for.
        if (context.workspaceRequest) {
            requestWorkspaceAction(context, chosen == kPaste
                                                ? MkDocumentWorkspaceRequestKind::paste
                                                : MkDocumentWorkspaceRequestKind::pastePlainText);
        } else if (context.execute) {
            // Without a workspace both paste entries insert the clipboard's plain text at the
            // click. Missing or empty text runs no command, so the document is left untouched.
            const std::optional<QString> pasted = context.services.clipboardOrSystem().readText();
            if (pasted && !pasted->isEmpty())
                run(context, PasteTextCommand(*pasted, caret));
        }
    } else if (chosen == kItalic) {
        run(context, ToggleItalicCommand(caret));
    } else if (chosen == kBold) {
        run(context, ToggleBoldCommand(caret));
    } else if (chosen == kCode) {
        run(context, ToggleInlineCodeCommand(caret));
    } else if (chosen == kLink) {
        run(context, FormatLinkCommand(caret));
    } else if (chosen == kUnorderedList) {
        run(context, SetListTypeCommand(MkListType::unordered, caret));
    } else if (chosen == kOrderedList) {
        run(context, SetListTypeCommand(MkListType::ordered, caret));
    } else if (chosen == kTaskList) {
        run(context, SetListTypeCommand(MkListType::task, caret));
    } else if (chosen == kDecreaseLevel) {
        run(context, ChangeListItemLevelCommand(ListItemLevelDirection::decrease, caret));
    } else if (chosen == kIncreaseLevel) {
        run(context, ChangeListItemLevelCommand(ListItemLevelDirection::increase, caret));
    } else if (chosen == kHeading1 || chosen == kHeading2 || chosen == kHeading3) {
        tap(context);
        // The test above lets three values in, so what is neither heading 1 nor heading 2 is
        // heading 3.
        run(context, SetHeadingLevelCommand(chosen == kHeading1 ? 1 : chosen == kHeading2 ? 2 : 3));
    } else if (chosen == kLookupWord) {
        run(context, LookupWordCommand(caret));
    } else if (chosen == kOnlineSearch) {
        run(context, SearchOnlineCommand(caret));
    } else if (chosen == kTurnToCard) {
        // Looked up again by the rule that enabled the button; a paragraph that has since moved
        // into a quote, for example, gives null and nothing runs.
        if (const std::shared_ptr<MkParagraphNode> target = cardMenuTarget(context.node))
            run(context, ToggleCardTagCommand(target, true));
    } else if (chosen == kTurnToTodo) {
        // Takes the outermost text block around the caret without the paragraph and quote
        // conditions of the card action, so any rich-text block will do.
        if (const std::shared_ptr<MkRichTextNode> block = outermostTextBlock(caret.node()))
            run(context, ToggleTodoTagCommand(block));
    } else if (chosen == kInsertTable) {
        tap(context);
        run(context, InsertTableCommand());
    } else if (chosen == kInsertCodeBlock) {
        tap(context);
        run(context, InsertCodeBlockCommand(caret));
    } else if (chosen == kInsertImage) {
        requestWorkspaceAction(context, MkDocumentWorkspaceRequestKind::insertImage);
    } else if (chosen == kInsertImageFromUrl) {
        requestWorkspaceAction(context, MkDocumentWorkspaceRequestKind::insertImageFromUrl);
    } else if (chosen == kInsertAudio) {
        requestWorkspaceAction(context, MkDocumentWorkspaceRequestKind::insertAudio);
    } else if (chosen == kRecordAudio) {
        requestWorkspaceAction(context, MkDocumentWorkspaceRequestKind::recordAudio);
    } else if (chosen == kView) {
        if (context.pointerHandler)
            context.pointerHandler->requestViewMode();
    } else if (chosen == kCopyCodeBlock) {
        // Works without execute, which is why the entry stays enabled in a document that cannot be
        // edited.
        if (context.node)
            writeClipboardText(context.services, context.node->text());
    } else if (chosen == kDeleteCodeBlock) {
        // The shared command carries no position, so the caret must be in the code block before it
        // runs.
        tap(context);
        run(context, DeleteParagraphCommand::shared());
    }
}

bool MkTextNodeContextMenuInteraction::showEditModeMenu(MkTextNodeView &view,
                                                        const MkTextContextMenuContext &context,
                                                        QPointF globalPoint, QPointF localPoint,
                                                        qsizetype layoutOffset) const
{
    MkEditorViewHost *host = context.services.host();
    const std::shared_ptr<MkTextNodeLayout> layout = view.textLayout();
    // False tells the caller that no menu was shown; after a menu has been shown the result is
    // true, even if it was closed without a choice.
    if (!host || !layout || !context.node)
        return false;
    const AppLocalizations &text = host->localizations();
    const MkEditorMenuEntries trailing = editModeTrailingEntries(text, context);
    // Copies the context, so the callback does not refer to this function's parameter while the
    // link or spelling menu holds it.
    const auto onSelected = [context](const QString &value) {
        handleEditModeMenuSelection(context, value);
    };
    // The order here sets the priority: a link wins over a spelling mark, and both win over the
    // plain menu. The two special menus get the usual entries as their tail and hand a choice from
    // it to the same handler.
    if (view.linkInteraction().linkAtLocalPosition(view.viewModel().get(), *layout, localPoint))
        return view.showLinkMenu(globalPoint, layoutOffset, trailing, onSelected);
    // Returns only if the spelling menu was really shown; otherwise the click still gets the plain
    // menu below.
    if (view.spellCheckInteraction().spellCheckRangeAtLayoutOffset(layoutOffset, *context.node,
                                                                   view.viewModel().get())
        && view.showSpellCheckMenu(globalPoint, layoutOffset, trailing, onSelected))
        return true;
    // The layout can hold other characters than the node's text, so the offset is converted before
    // the word is looked up. The word is taken before the menu opens and is the one added later,
    // whatever happens to the text in between.
    const std::optional<QString> word = dictionaryWordAt(
        *context.node, MkTextNodeSpellCheckInteraction::layoutOffsetToContentOffset(
                           layoutOffset, *context.node, view.viewModel().get()));
    const bool canAddWord = static_cast<bool>(context.addWord);
    const std::optional<QString> chosen
        = host->showMenu(editModeTrailingEntries(text, context, word, canAddWord), globalPoint);
    // Dealt with here because the general handler is not given the word. An empty choice does not
    // match and goes on to that handler, which returns at once.
    if (chosen == kAddToDictionary) {
        if (word && context.addWord) {
            // Left to finish on its own; the custom dictionary reports its own failures.
            QCoro::Task<bool> running = context.addWord(*word);
        }
        return true;
    }
    handleEditModeMenuSelection(context, chosen);
    return true;
}

// ---- view mode --------------------------------------------------------------------------------

MkEditorMenuEntries MkTextNodeContextMenuInteraction::viewModeEntries(
    const AppLocalizations &text, const MkTextContextMenuContext &context,
    const std::optional<QString> &linkTarget, const MkLinkOpenContext &linkContext)
{
    // In view mode too, copying a selection or a table, searching and looking up run as commands,
    // so they are greyed out without execute. Copying code or a link writes to the clipboard
    // directly and stays enabled.
    const bool canEdit = static_cast<bool>(context.execute);
    const bool inCode = context.node && context.node->nodeKind() == MkNodeKind::CodeBody;
    const bool hasSelection = context.selection && !context.selection->isCollapsed();
    MkEditorMenuEntries entries;
    if (tableCellAt(context.caretPosition)) {
        entries.append(MkEditorMenuEntry::item(kCopyTable, text.uiCopyTable(), canEdit));
        entries.append(MkEditorMenuEntry::divider());
    }
    if (inCode) {
        entries.append(MkEditorMenuEntry::item(kCopyCodeBlock, text.uiCopyCode()));
        entries.append(MkEditorMenuEntry::divider());
    }
    if (linkTarget) {
        // A link to a note in the workspace is tried first, then one that can be opened outside. A
        // target that is neither gets no open entry, yet can still be copied.
        if (MkTextNodeLinkInteraction::localMarkdownTargetForLinkTarget(*linkTarget, linkContext))
            entries.append(MkEditorMenuEntry::item(MkTextNodeLinkInteraction::kOpenNoteLinkValue,
                                                   text.uiOpenNote()));
        else if (MkTextNodeLinkInteraction::openableUriForLinkTarget(*linkTarget))
            entries.append(MkEditorMenuEntry::item(MkTextNodeLinkInteraction::kOpenLinkValue,
                                                   text.uiOpenLink()));
        entries.append(
            MkEditorMenuEntry::item(MkTextNodeLinkInteraction::kCopyLinkValue, text.uiCopyLink()));
        // A divider here parts the link entries from the copy entry, so it is needed only when
        // there is a selection.
        if (hasSelection)
            entries.append(MkEditorMenuEntry::divider());
    }
    if (hasSelection)
        entries.append(MkEditorMenuEntry::item(kCopy, text.actionCopy(), canEdit));
    // Preferences can hide the search and lookup entries, but cannot bring them into a code
    // block's menu.
    if (!inCode && context.preferences.shows(MkContextMenuAction::onlineSearch))
        entries.append(MkEditorMenuEntry::item(kOnlineSearch, text.uiSearchOnline(), canEdit));
    if (!inCode && context.preferences.shows(MkContextMenuAction::lookupWord))
        entries.append(MkEditorMenuEntry::item(kLookupWord, text.uiLookUpWord(), canEdit));
    // Link and selection together give the link entries, a divider, copy, search and lookup, a
    // divider and edit. With neither, search and lookup are followed directly by edit.
    if (linkTarget || hasSelection)
        entries.append(MkEditorMenuEntry::divider());
    // Not tied to canEdit, because it asks the pointer handler to change the mode and runs no
    // command.
    entries.append(MkEditorMenuEntry::item(kEdit, text.menuEdit()));
    return entries;
}

void MkTextNodeContextMenuInteraction::handleViewModeMenuSelection(
    const MkTextContextMenuContext &context, const std::optional<QString> &linkTarget,
    const MkLinkOpenContext &linkContext, const std::optional<QString> &value)
{
    // As in edit mode, a closed menu or a view that has gone away ends the matter here.
    if (!value || (context.isStillAttached && !context.isStillAttached()))
        return;
    const QString &chosen = *value;
    // Only the target's text is kept while the menu is open, so the note or address is worked out
    // again from it with the same functions the builder used. If it no longer resolves, nothing is
    // opened.
    if (linkTarget && chosen == MkTextNodeLinkInteraction::kOpenNoteLinkValue) {
        if (const std::optional<MkMarkdownLinkTarget> note
            = MkTextNodeLinkInteraction::localMarkdownTargetForLinkTarget(*linkTarget, linkContext))
            MkTextNodeLinkInteraction::openNoteTarget(*note, linkContext);
    } else if (linkTarget && chosen == MkTextNodeLinkInteraction::kOpenLinkValue) {
        if (const std::optional<QUrl> uri
            = MkTextNodeLinkInteraction::openableUriForLinkTarget(*linkTarget))
            MkTextNodeLinkInteraction::openExternalLink(*uri, linkContext);
    } else if (linkTarget && chosen == MkTextNodeLinkInteraction::kCopyLinkValue) {
        // Copies the target as the link gives it, not the address it would be opened with.
        writeClipboardText(context.services, *linkTarget);
    } else if (chosen == kCopyCodeBlock) {
        if (context.node)
            writeClipboardText(context.services, context.node->text());
    } else if (chosen == kCopyTable) {
        if (const std::optional<MkTableCellContext> cell = tableCellAt(context.caretPosition))
            run(context, CopyTableCommand(cell->table->id()));
    } else if (chosen == kCopy) {
        run(context, CopySelectionCommand());
    } else if (chosen == kLookupWord) {
        run(context, LookupWordCommand(context.caretPosition));
    } else if (chosen == kOnlineSearch) {
        run(context, SearchOnlineCommand(context.caretPosition));
    } else if (chosen == kEdit) {
        // Passes the clicked position along, so editing starts where the menu was opened.
        if (context.pointerHandler)
            context.pointerHandler->activateEditModeAtPosition(context.caretPosition);
    }
}

bool MkTextNodeContextMenuInteraction::showViewModeMenu(MkTextNodeView &view,
                                                        const MkTextContextMenuContext &context,
                                                        QPointF globalPoint, QPointF localPoint) const
{
    MkEditorViewHost *host = context.services.host();
    const std::shared_ptr<MkTextNodeLayout> layout = view.textLayout();
    // Unlike the edit mode menu this one does without a node: the entries and the handler check
    // for it where they need it.
    if (!host || !layout)
        return false;
    // The link is resolved before the menu opens, and its target serves both the entries and the
    // handler, so the choice acts on the link that was clicked.
    const std::optional<MkResolvedTextLink> link
        = view.linkInteraction().linkAtLocalPosition(view.viewModel().get(), *layout, localPoint);
    const std::optional<QString> target
        = link ? std::optional<QString>(link->target) : std::nullopt;
    // Made once for the builder and the handler, so both judge the link from the same context.
    const MkLinkOpenContext linkContext = view.linkOpenContext();
    const std::optional<QString> chosen = host->showMenu(
        viewModeEntries(host->localizations(), context, target, linkContext), globalPoint);
    handleViewModeMenuSelection(context, target, linkContext, chosen);
    return true;
}
