#pragma once

#include "editor/mk_editor/view_model/commands/mk_view_only_command.h"

#include <QString>

// Puts a table's Markdown on the clipboard as plain text only.
class CopyTableCommand : public MkViewOnlyCommand
{
public:
    explicit CopyTableCommand(QString tableId) : m_tableId(std::move(tableId)) {}

    const QString &tableId() const { return m_tableId; }

    void execute(MkDocumentView &view) const override;

private:
    QString m_tableId;
};
