#pragma once

#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <memory>

class MkListItemNode;

// Checks or unchecks a task list item from its check box. A plain item is left alone, and the
// caret does not move.
class ToggleTaskListItemCommand : public MkRecordedHistoryCommand
{
public:
    explicit ToggleTaskListItemCommand(std::shared_ptr<MkListItemNode> item);

    const std::shared_ptr<MkListItemNode> &item() const { return m_item; }

    void execute(MkDocumentView &view) const override;

private:
    std::shared_ptr<MkListItemNode> m_item;
};
