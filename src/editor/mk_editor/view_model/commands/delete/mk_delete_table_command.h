#pragma once

#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <QString>

// Removes the table with the given id: a table in a quote from the quote alone (an emptied quote
// goes with it). The caret goes to the end of the text before the table, else to the start of the
// text after it, else into an empty paragraph in the table's place.
class DeleteTableCommand : public MkRecordedHistoryCommand
{
public:
    explicit DeleteTableCommand(QString tableId) : m_tableId(std::move(tableId)) {}

    const QString &tableId() const { return m_tableId; }

    void execute(MkDocumentView &view) const override;

private:
    QString m_tableId;
};
