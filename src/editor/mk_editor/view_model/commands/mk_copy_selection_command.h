#pragma once

#include "editor/mk_editor/view_model/commands/mk_view_only_command.h"

// Copies the selection: its Markdown with the embedded media it refers to under the rich
// clipboard format, and the same Markdown as plain text beside it. The clipboard write is started
// and runs on its own; a collapsed selection writes nothing.
class CopySelectionCommand : public MkViewOnlyCommand
{
public:
    void execute(MkDocumentView &view) const override;
};
