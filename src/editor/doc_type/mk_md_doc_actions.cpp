/*
 * Builds the table of Markdown editing actions, pairing each id with a factory that makes its
 * command when the action is invoked. Two templates cover commands with fixed arguments, with or
 * without the position; actions whose command depends on the node at the position use their own
 * lambdas. Those lambdas inspect the document at invocation, not when the table is built, so the
 * table itself holds no document state and can serve any number of documents.
 */
#include "editor/doc_type/mk_md_doc_actions.h"

#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_quote_node.h"
#include "editor/mk_editor/document/model/mk_node_traversal.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_code_block_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_structural_block_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_table_command.h"
#include "editor/mk_editor/view_model/commands/mk_paste_text_command.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/commands/srs/mk_toggle_card_tag_command.h"
#include "editor/mk_editor/view_model/commands/srs/mk_toggle_todo_tag_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_change_level_commands.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_format_link_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_set_heading_level_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_set_list_type_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_toggle_inline_style_command.h"

namespace {

using Position = std::optional<DocumentPosition>;

// The arguments are captured by copy because the factory outlives this call and may run many
// times. The position is passed last, so a command used here needs a constructor that takes it
// after the fixed arguments.
template <typename Command, typename... Arguments>
MkDocAction::CommandFactory commandAtPosition(Arguments... arguments)
{
    return [=](const Position &position) -> std::unique_ptr<MkViewCommand> {
        return std::make_unique<Command>(arguments..., position);
    };
}

// For commands built from fixed arguments alone; the position is dropped and never reaches them.
template <typename Command, typename... Arguments>
MkDocAction::CommandFactory commandWithout(Arguments... arguments)
{
    return [=](const Position &) -> std::unique_ptr<MkViewCommand> {
        return std::make_unique<Command>(arguments...);
    };
}

bool isInListItem(const Position &position)
{
    // The order matters: the position and its node are checked before the node is dereferenced.
    return position && position->node() && ancestorOfType<MkListItemNode>(*position->node());
}

// One action covers two commands, chosen by where the position lies when the command is made. Both
// directions must be passed to agree, since the list item command uses one and the block command
// and the enabled test use the other.
MkDocAction blockLevelAction(MkDocActionId id, BlockLevelDirection blockDirection,
                             ListItemLevelDirection itemDirection)
{
    return MkDocAction(
        id,
        [=](const Position &position) -> std::unique_ptr<MkViewCommand> {
            if (isInListItem(position)) {
                return std::make_unique<ChangeListItemLevelCommand>(itemDirection, position);
            }
            return std::make_unique<ChangeBlockLevelCommand>(blockDirection);
        },
        [=](const MkDocActionContext &, const Position &position) {
            // The same test serves both commands, so it also decides whether the action is enabled
            // inside a list item.
            return ChangeBlockLevelCommand::canApplyToPosition(position, blockDirection);
        });
}

std::shared_ptr<MkRichTextNode> blockLevelRichTextNode(const Position &position)
{
    // Gives null without a position or node, so callers must expect null.
    return position && position->node() ? richTextBlockOfNode(position->node()) : nullptr;
}

// The paragraph a card is added to: a body or heading paragraph outside any quote.
std::shared_ptr<MkParagraphNode> cardParagraphAt(const Position &position)
{
    // The cast gives null both for a missing block and for a rich text block that isn't a
    // paragraph, so one check covers both.
    auto paragraph = std::dynamic_pointer_cast<MkParagraphNode>(blockLevelRichTextNode(position));
    if (!paragraph || ancestorOfType<MkQuoteNode>(*paragraph)) {
        return nullptr;
    }
    return paragraph;
}

} // namespace

MkDocActionSet mkMdDocActions()
{
    using Id = MkDocActionId;
    // The order here becomes the order of the set's ids. Heading level 0 is what the paragraph
    // action sets, so it shares its command with the six headings below.
    QList<MkDocAction> actions{
        MkDocAction(Id::bold, commandAtPosition<ToggleBoldCommand>()),
        MkDocAction(Id::italic, commandAtPosition<ToggleItalicCommand>()),
        MkDocAction(Id::inlineCode, commandAtPosition<ToggleInlineCodeCommand>()),
        MkDocAction(Id::link, commandAtPosition<FormatLinkCommand>()),
        MkDocAction(Id::paragraph, commandWithout<SetHeadingLevelCommand>(0)),
    };
    // Must stay in level order, because the loop pairs level 1 with index 0 and level 6 with index
    // 5.
    const Id headings[] = {Id::heading1, Id::heading2, Id::heading3,
                           Id::heading4, Id::heading5, Id::heading6};
    for (int level = 1; level <= 6; ++level) {
        actions.append(MkDocAction(headings[level - 1], commandWithout<SetHeadingLevelCommand>(level)));
    }
    // Most entries have no test of their own and are enabled whenever the context is editing; the
    // two block level actions add one. The scratch board has no command of its own: it is pasted
    // as a fenced "mk-scratch" block with "{}" as its body.
    actions.append({
        MkDocAction(Id::unorderedList, commandAtPosition<SetListTypeCommand>(MkListType::unordered)),
        MkDocAction(Id::orderedList, commandAtPosition<SetListTypeCommand>(MkListType::ordered)),
        MkDocAction(Id::taskList, commandAtPosition<SetListTypeCommand>(MkListType::task)),
        blockLevelAction(Id::decreaseBlockLevel, BlockLevelDirection::decrease,
                         ListItemLevelDirection::decrease),
        blockLevelAction(Id::increaseBlockLevel, BlockLevelDirection::increase,
                         ListItemLevelDirection::increase),
        MkDocAction(Id::turnToCard,
                    [](const Position &position) -> std::unique_ptr<MkViewCommand> {
                        // The paragraph is null when the position lies in a quote or in no
                        // paragraph, and the command is still made.
                        return std::make_unique<ToggleCardTagCommand>(cardParagraphAt(position),
                                                                      true);
                    }),
        MkDocAction(Id::toggleCard, commandWithout<ToggleCardTagCommand>(nullptr, false)),
        MkDocAction(Id::toggleTodo,
                    [](const Position &position) -> std::unique_ptr<MkViewCommand> {
                        // Unlike the card action, this takes whichever rich text block is found,
                        // including one in a quote.
                        return std::make_unique<ToggleTodoTagCommand>(
                            blockLevelRichTextNode(position));
                    }),
        MkDocAction(Id::insertTable, commandWithout<InsertTableCommand>()),
        MkDocAction(Id::insertCodeBlock, commandAtPosition<InsertCodeBlockCommand>()),
        MkDocAction(Id::insertDivider, commandWithout<InsertStructuralBlockCommand>(
                                           StructuralBlockKind::horizontalRule)),
        MkDocAction(Id::insertTableOfContents, commandWithout<InsertStructuralBlockCommand>(
                                                   StructuralBlockKind::tableOfContents)),
        MkDocAction(Id::insertScratchBoard,
                    commandWithout<PasteTextCommand>(
                        QStringLiteral("```mk-scratch\n{}\n```"))),
    });
    // An id listed twice above makes this constructor throw, so the Markdown type couldn't be
    // created at all.
    return MkDocActionSet(actions);
}
