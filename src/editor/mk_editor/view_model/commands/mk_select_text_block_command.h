#pragma once

#include "editor/mk_editor/view_model/commands/mk_view_only_command.h"

// Selects the whole Markdown of the caret's rich-text block, a list item's marker included.
class SelectTextBlockCommand : public MkViewOnlyCommand
{
public:
    void execute(MkDocumentView &view) const override;
};
