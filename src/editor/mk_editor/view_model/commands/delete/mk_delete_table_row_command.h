#pragma once

#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <QString>

// Removes the caret's row of the table with the given id; the caret goes to the same column of
// the row below, or of the row above when the last row went. A table's only row stays.
class DeleteTableRowCommand : public MkRecordedHistoryCommand
{
public:
    explicit DeleteTableRowCommand(QString tableId) : m_tableId(std::move(tableId)) {}

    const QString &tableId() const { return m_tableId; }

    void execute(MkDocumentView &view) const override;

private:
    QString m_tableId;
};
