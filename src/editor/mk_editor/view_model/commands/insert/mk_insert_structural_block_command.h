#pragma once

#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <QString>

enum class StructuralBlockKind
{
    horizontalRule,
    tableOfContents,
};

// "StructuralBlockKind.horizontalRule".
QString toString(StructuralBlockKind kind);

// Puts a horizontal rule or a table of contents at the caret's top block and the caret into the
// blank body paragraph after it, which is added when the next block is no such paragraph.
class InsertStructuralBlockCommand : public MkRecordedHistoryCommand
{
public:
    explicit InsertStructuralBlockCommand(StructuralBlockKind kind) : m_kind(kind) {}

    static const InsertStructuralBlockCommand &horizontalRule();
    static const InsertStructuralBlockCommand &tableOfContents();

    StructuralBlockKind kind() const { return m_kind; }

    void execute(MkDocumentView &view) const override;

private:
    StructuralBlockKind m_kind;
};
