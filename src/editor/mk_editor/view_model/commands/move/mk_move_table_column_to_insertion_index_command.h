#pragma once

#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <QString>

// Ends a drag of a table column's handle: the column at `columnIndex` moves into the gap before
// column `insertionIndex` (0..column count). Only a table whose rows all have the same number of
// cells takes the move.
class MoveTableColumnToInsertionIndexCommand : public MkRecordedHistoryCommand
{
public:
    MoveTableColumnToInsertionIndexCommand(QString tableId, qsizetype columnIndex,
                                           qsizetype insertionIndex)
        : m_tableId(std::move(tableId)), m_columnIndex(columnIndex),
          m_insertionIndex(insertionIndex)
    {
    }

    const QString &tableId() const { return m_tableId; }
    qsizetype columnIndex() const { return m_columnIndex; }
    qsizetype insertionIndex() const { return m_insertionIndex; }

    void execute(MkDocumentView &view) const override;

private:
    QString m_tableId;
    qsizetype m_columnIndex;
    qsizetype m_insertionIndex;
};
