#pragma once

#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

// Copies the selection as copy does and removes it at once, without waiting for the clipboard
// write. A collapsed selection writes nothing and removes nothing.
class CutSelectionCommand : public MkRecordedHistoryCommand
{
public:
    static const CutSelectionCommand &shared()
    {
        static const CutSelectionCommand instance;
        return instance;
    }

    void execute(MkDocumentView &view) const override;
};
