#pragma once

#include "editor/mk_editor/document/links/mk_todo_tag_metadata.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <memory>

class MkInlineLinkNode;

// Writes the todo edit overlay's fields into the todo link's target.
class UpdateInlineTodoCommand : public MkRecordedHistoryCommand
{
public:
    UpdateInlineTodoCommand(std::shared_ptr<MkInlineLinkNode> link, TodoTagMetadata metadata);

    const std::shared_ptr<MkInlineLinkNode> &link() const { return m_link; }
    const TodoTagMetadata &metadata() const { return m_metadata; }

    void execute(MkDocumentView &view) const override;

private:
    // Shared ownership keeps the node alive as long as the command; null makes execute do nothing.
    std::shared_ptr<MkInlineLinkNode> m_link;
    TodoTagMetadata m_metadata;
};
