#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view_model/commands/mk_view_only_command.h"

#include <optional>

enum class VerticalCaretMovementDirection
{
    up,
    down,
};

// Up and Down: to the visual row above or below, at the horizontal centre of the current caret
// rectangle, as the document's layout answers. No goal column is kept between steps.
class MoveCaretVerticallyCommand : public MkViewOnlyCommand
{
public:
    MoveCaretVerticallyCommand(VerticalCaretMovementDirection direction, bool extend)
        : m_direction(direction), m_extend(extend)
    {
    }

    VerticalCaretMovementDirection direction() const { return m_direction; }
    bool extend() const { return m_extend; }

    void execute(MkDocumentView &view) const override;

private:
    std::optional<DocumentPosition> nextPosition(const MkDocumentView &view) const;

    VerticalCaretMovementDirection m_direction;
    bool m_extend;
};
