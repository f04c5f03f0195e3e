#pragma once

#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <QString>

// Ends a drag of a table row's handle: the row at `rowIndex` moves into the gap before row
// `insertionIndex` (0..row count, the count being the gap after the last row).
class MoveTableRowToInsertionIndexCommand : public MkRecordedHistoryCommand
{
public:
    MoveTableRowToInsertionIndexCommand(QString tableId, qsizetype rowIndex,
                                        qsizetype insertionIndex)
        : m_tableId(std::move(tableId)), m_rowIndex(rowIndex), m_insertionIndex(insertionIndex)
    {
    }

    const QString &tableId() const { return m_tableId; }
    qsizetype rowIndex() const { return m_rowIndex; }
    qsizetype insertionIndex() const { return m_insertionIndex; }

    void execute(MkDocumentView &view) const override;

private:
    QString m_tableId;
    qsizetype m_rowIndex;
    qsizetype m_insertionIndex;
};
