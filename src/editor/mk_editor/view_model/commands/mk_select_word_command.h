#pragma once

#include "editor/mk_editor/view_model/commands/mk_view_only_command.h"

// Selects the word at the caret, or the one that ends just before it, in what the caret moves
// over in its node.
class SelectWordCommand : public MkViewOnlyCommand
{
public:
    void execute(MkDocumentView &view) const override;
};
