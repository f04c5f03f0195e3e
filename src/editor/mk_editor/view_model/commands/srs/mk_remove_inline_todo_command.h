#pragma once

#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <memory>

class MkInlineLinkNode;

// Removes the todo tag of the link's line from the todo edit overlay, keeping its text.
class RemoveInlineTodoCommand : public MkRecordedHistoryCommand
{
public:
    explicit RemoveInlineTodoCommand(std::shared_ptr<MkInlineLinkNode> link);

    const std::shared_ptr<MkInlineLinkNode> &link() const { return m_link; }

    void execute(MkDocumentView &view) const override;

private:
    std::shared_ptr<MkInlineLinkNode> m_link;
};
