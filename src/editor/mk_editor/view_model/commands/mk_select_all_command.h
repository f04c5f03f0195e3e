#pragma once

#include "editor/mk_editor/view_model/commands/mk_view_only_command.h"

// Selects from the start of the first block to the end of the last one that the view's scope
// shows (under a card's answer only that text). A note that begins or ends with a block other
// than rich text (a list, table, code block, quote or rule) gets no selection.
class SelectAllCommand : public MkViewOnlyCommand
{
public:
    void execute(MkDocumentView &view) const override;
};
