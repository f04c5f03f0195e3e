#pragma once

#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

// Removes the selection, whatever it spans; blocks at its two ends are joined and the caret goes
// to its start. A collapsed selection is left alone.
class DeleteSelectionCommand : public MkRecordedHistoryCommand
{
public:
    static const DeleteSelectionCommand &shared()
    {
        static const DeleteSelectionCommand instance;
        return instance;
    }

    void execute(MkDocumentView &view) const override;
};
