#pragma once

#include "editor/mk_editor/view_model/commands/mk_view_command.h"

// A command that changes the node tree. Its step becomes an undo step, so every change it makes
// must go through the recorded node operations.
class MkRecordedHistoryCommand : public MkViewCommand
{
protected:
    MkRecordedHistoryCommand() = default;
};
