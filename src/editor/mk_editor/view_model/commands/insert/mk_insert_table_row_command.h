#pragma once

#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <QString>

enum class TableRowInsertDirection
{
    above,
    below,
};

// "TableRowInsertDirection.above".
QString toString(TableRowInsertDirection direction);

// Adds an empty row above or below the caret's row, with as many cells as that row, and puts the
// caret into the new row's cell of the caret's column.
class InsertTableRowCommand : public MkRecordedHistoryCommand
{
public:
    explicit InsertTableRowCommand(TableRowInsertDirection direction) : m_direction(direction) {}

    TableRowInsertDirection direction() const { return m_direction; }

    void execute(MkDocumentView &view) const override;

private:
    TableRowInsertDirection m_direction;
};
