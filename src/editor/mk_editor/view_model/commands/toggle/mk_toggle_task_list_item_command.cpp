/*
 * Flips the check state of the list item given at construction, without using the view.
 */
#include "editor/mk_editor/view_model/commands/toggle/mk_toggle_task_list_item_command.h"

#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"

ToggleTaskListItemCommand::ToggleTaskListItemCommand(std::shared_ptr<MkListItemNode> item)
    : m_item(std::move(item))
{
}

void ToggleTaskListItemCommand::execute(MkDocumentView &) const
{
    if (!m_item)
        return;
    // A held false still enters here, since the test is for presence and not for the value.
    if (const std::optional<bool> checked = m_item->taskChecked())
        m_item->setTaskChecked(!*checked);
}
