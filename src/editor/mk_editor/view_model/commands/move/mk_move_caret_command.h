#pragma once

#include "editor/mk_editor/document/content/mk_offset_space.h"
#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/view_model/commands/mk_view_only_command.h"

struct MkCaretMoveResult;
class MkParagraphNode;

enum class CaretMovementDirection
{
    left,
    right,
};

// Left and Right: one grapheme through what the caret shows, a revealed inline node's source one
// character at a time, into a styled neighbour's source one step past its edge, a heading's "#"
// prefix revealed on the way back into it, and across blocks to the neighbouring scoped text
// node. At a soft wrap the first step only moves the caret to the other row's end. With the
// extension flag it extends a selection inside one plain node.
class MoveCaretCommand : public MkViewOnlyCommand
{
public:
    MoveCaretCommand(CaretMovementDirection direction, bool extend)
        : m_direction(direction), m_extend(extend)
    {
    }

    CaretMovementDirection direction() const { return m_direction; }
    bool extend() const { return m_extend; }

    void execute(MkDocumentView &view) const override;

private:
    MkCaretMoveResult positionRight(MkDocumentView &view) const;
    MkCaretMoveResult positionLeft(MkDocumentView &view) const;
    MkCaretMoveResult visualAffinityStep(MkDocumentView &view, MkPositionAffinity from,
                                         MkPositionAffinity to) const;
    static MkCaretMoveResult headingRawCaretRight(MkDocumentView &view, MkParagraphNode &node,
                                                  qsizetype offset);
    static MkCaretMoveResult headingRawCaretLeft(MkDocumentView &view, MkParagraphNode &node,
                                                 qsizetype offset);
    static MkCaretMoveResult nextInlineBoundaryAfterImage(MkDocumentView &view,
                                                          const MkNode::Ptr &node,
                                                          qsizetype offset);
    static MkCaretMoveResult previousInlineImageBoundaryPosition(const MkNode::Ptr &node);

    CaretMovementDirection m_direction;
    bool m_extend;
};
