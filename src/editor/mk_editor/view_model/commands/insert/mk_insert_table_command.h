#pragma once

#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <memory>

class MkContents;
class MkTableNode;

// Puts a new table at the caret's top block: a header row "name", "note", "note" and three
// empty rows; the caret goes to the first cell under the header.
class InsertTableCommand : public MkRecordedHistoryCommand
{
public:
    InsertTableCommand() = default;

    static const InsertTableCommand &instance();

    void execute(MkDocumentView &view) const override;

private:
    static std::shared_ptr<MkTableNode> createTable(const MkContents &contents);
};
