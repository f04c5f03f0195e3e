#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <optional>

// Puts an empty fenced code block without language at the top block of the position (the caret
// when none is given) and the caret at the start of its body.
class InsertCodeBlockCommand : public MkRecordedHistoryCommand
{
public:
    explicit InsertCodeBlockCommand(std::optional<DocumentPosition> position = std::nullopt)
        : m_position(std::move(position))
    {
    }

    const std::optional<DocumentPosition> &position() const { return m_position; }

    void execute(MkDocumentView &view) const override;

private:
    std::optional<DocumentPosition> m_position;
};
