#pragma once

#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <QString>

// Removes the caret's column from every row of the table with the given id that reaches it; the
// caret goes to the cell now at that column of its row, or to the row's last cell. A table with
// one column keeps it.
class DeleteTableColumnCommand : public MkRecordedHistoryCommand
{
public:
    explicit DeleteTableColumnCommand(QString tableId) : m_tableId(std::move(tableId)) {}

    const QString &tableId() const { return m_tableId; }

    void execute(MkDocumentView &view) const override;

private:
    QString m_tableId;
};
