#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view_model/commands/mk_view_only_command.h"

#include <optional>

// Opens the word-lookup address for the word at the position (the caret when none is given):
// the view's template with "{word}" replaced by the encoded word. Only web addresses open.
class LookupWordCommand : public MkViewOnlyCommand
{
public:
    explicit LookupWordCommand(std::optional<DocumentPosition> position = std::nullopt)
        : m_position(std::move(position))
    {
    }

    const std::optional<DocumentPosition> &position() const { return m_position; }

    void execute(MkDocumentView &view) const override;

private:
    std::optional<DocumentPosition> m_position;
};
