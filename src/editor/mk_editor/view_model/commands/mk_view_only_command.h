#pragma once

#include "editor/mk_editor/view_model/commands/mk_view_command.h"

// A command that only moves the caret, changes the selection, copies or looks something up. It
// must not change the tree: a step that does clears the history.
class MkViewOnlyCommand : public MkViewCommand
{
protected:
    MkViewOnlyCommand() = default;
};
