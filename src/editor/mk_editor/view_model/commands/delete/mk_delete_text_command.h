#pragma once

#include "editor/mk_editor/view_model/commands/delete/mk_delete_direction.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

class MkDocumentView;

// Deletion at a collapsed caret inside one text block. Backward and forward remove one grapheme
// of the block's Markdown; the syntax planner decides whether the block is parsed again or the
// grapheme leaves the run that holds it. A word-backward deletion removes the text back to the
// start of the previous word. At a block's edge nothing is deleted.
class DeleteTextCommand : public MkRecordedHistoryCommand
{
public:
    explicit DeleteTextCommand(DeleteDirection direction) : m_direction(direction) {}

    DeleteDirection direction() const { return m_direction; }

    void execute(MkDocumentView &view) const override;

private:
    DeleteDirection m_direction;
};
