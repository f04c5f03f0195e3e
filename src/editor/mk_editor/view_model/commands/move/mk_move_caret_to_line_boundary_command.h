#pragma once

#include "editor/mk_editor/view/layout/mk_caret_line_boundary.h"
#include "editor/mk_editor/view_model/commands/mk_view_only_command.h"

// Home and End: to the start or the end of the caret's visual line, as the document's layout
// answers; at a soft wrap the end leans upstream so the caret stays on its row.
class MoveCaretToLineBoundaryCommand : public MkViewOnlyCommand
{
public:
    MoveCaretToLineBoundaryCommand(CaretLineBoundary boundary, bool extend)
        : m_boundary(boundary), m_extend(extend)
    {
    }

    CaretLineBoundary boundary() const { return m_boundary; }
    bool extend() const { return m_extend; }

    void execute(MkDocumentView &view) const override;

private:
    CaretLineBoundary m_boundary;
    bool m_extend;
};
