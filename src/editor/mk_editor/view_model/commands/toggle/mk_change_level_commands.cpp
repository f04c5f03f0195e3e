/*
 * Moves a list item or heading one level up or down within fixed limits. ChangeBlockLevelCommand
 * checks the caret's block and passes the work to the list item command or to
 * SetHeadingLevelCommand. Both the check and the execution look for a list item first, and they
 * must keep the same order to agree on what is changed.
 */
#include "editor/mk_editor/view_model/commands/toggle/mk_change_level_commands.h"

#include "editor/mk_editor/document/editing/mk_list_structure.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_set_heading_level_command.h"

#include <algorithm>

namespace {

// The search begins with the node itself and goes outward, so the innermost match wins; a null
// node gives null.
template <typename T>
T *nearestLevelAncestor(const MkNode::Ptr &node)
{
    for (MkNode *current = node.get(); current; current = current->parent()) {
        if (auto *match = dynamic_cast<T *>(current)) {
            return match;
        }
    }
    return nullptr;
}

} // namespace

ChangeListItemLevelCommand::ChangeListItemLevelCommand(ListItemLevelDirection direction,
                                                       std::optional<DocumentPosition> position)
    : m_direction(direction), m_position(std::move(position))
{
}

void ChangeListItemLevelCommand::execute(MkDocumentView &view) const
{
    const std::optional<DocumentPosition> position =
        m_position ? m_position : view.documentViewModel().rootNodeViewModel().caretPosition();
    if (!position) {
        return;
    }
    // Only the caret is held to offset 0; an explicit position acts from anywhere in the item.
    if (!m_position && position->offset() != 0) {
        return;
    }
    MkListItemNode *item = nearestLevelAncestor<MkListItemNode>(position->node());
    if (!item) {
        return;
    }
    const int level = item->level();
    const int wanted = m_direction == ListItemLevelDirection::increase ? level + 1 : level - 1;
    // At level 16 an increase wants 17, is clamped back to 16 and ends below without touching the
    // item.
    const int clamped = std::clamp(wanted, 0, kMaxLevel);
    if (clamped == level) {
        return;
    }
    item->setLevel(clamped);
    // Runs after setLevel because the marker type is taken from the run at the new level.
    alignListItemTypeToLevelRun(*item);
}

const ChangeBlockLevelCommand &ChangeBlockLevelCommand::shared(BlockLevelDirection direction)
{
    // Both instances are built on the first call and live until the program ends, so the returned
    // reference stays valid.
    static const ChangeBlockLevelCommand increase(BlockLevelDirection::increase);
    static const ChangeBlockLevelCommand decrease(BlockLevelDirection::decrease);
    return direction == BlockLevelDirection::increase ? increase : decrease;
}

bool ChangeBlockLevelCommand::canApplyToPosition(const std::optional<DocumentPosition> &position,
                                                 BlockLevelDirection direction)
{
    if (!position) {
        return false;
    }
    const bool increase = direction == BlockLevelDirection::increase;
    // An enclosing list item settles the answer even at its limit: a paragraph in an item at level
    // 16 cannot be increased, whatever its heading level.
    if (const MkListItemNode *item = nearestLevelAncestor<MkListItemNode>(position->node())) {
        return increase ? item->level() < ChangeListItemLevelCommand::kMaxLevel
                        : item->level() > 0;
    }
    if (const MkParagraphNode *paragraph = nearestLevelAncestor<MkParagraphNode>(position->node())) {
        // A body paragraph counts as 0, so it can be raised but not lowered.
        const int level = paragraph->headingLevel().value_or(0);
        return increase ? level < kMaxHeadingLevel : level > 0;
    }
    return false;
}

void ChangeBlockLevelCommand::execute(MkDocumentView &view) const
{
    const std::optional<DocumentPosition> caret =
        view.documentViewModel().rootNodeViewModel().caretPosition();
    if (!canApplyToPosition(caret, m_direction)) {
        return;
    }
    const bool increase = m_direction == BlockLevelDirection::increase;
    if (nearestLevelAncestor<MkListItemNode>(caret->node())) {
        // Handing over the caret as an explicit position lifts the offset 0 condition, so this
        // works with the caret anywhere in the item.
        ChangeListItemLevelCommand(increase ? ListItemLevelDirection::increase
                                            : ListItemLevelDirection::decrease,
                                   caret)
            .execute(view);
        return;
    }
    // The pointer cannot be null here: canApplyToPosition accepted the caret and no list item was
    // found, which leaves a paragraph.
    const int level =
        nearestLevelAncestor<MkParagraphNode>(caret->node())->headingLevel().value_or(0);
    // The earlier check keeps the result between 0 and 6; lowering level 1 passes 0, the body
    // level.
    SetHeadingLevelCommand(increase ? level + 1 : level - 1).execute(view);
}
