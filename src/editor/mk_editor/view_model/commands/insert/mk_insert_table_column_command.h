#pragma once

#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <QString>

enum class TableColumnInsertDirection
{
    left,
    right,
};

// "TableColumnInsertDirection.left".
QString toString(TableColumnInsertDirection direction);

// Adds an empty cell to every row of the named table left or right of the caret's column (at
// the end of a row too short for that index) and puts the caret into the caret row's new cell.
// Does nothing unless the caret stands in that very table.
class InsertTableColumnCommand : public MkRecordedHistoryCommand
{
public:
    InsertTableColumnCommand(TableColumnInsertDirection direction, QString tableId)
        : m_direction(direction), m_tableId(std::move(tableId))
    {
    }

    TableColumnInsertDirection direction() const { return m_direction; }
    const QString &tableId() const { return m_tableId; }

    void execute(MkDocumentView &view) const override;

private:
    TableColumnInsertDirection m_direction;
    QString m_tableId;
};
