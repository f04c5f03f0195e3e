#pragma once

#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/view_model/commands/mk_view_only_command.h"

struct MkCaretMoveResult;
class MkParagraphNode;

enum class WordMoveDirection
{
    backward,
    forward,
};

// Ctrl+Left and Ctrl+Right: to the start of the next word or of the word before the caret, by
// the platform's word segmentation over what the caret shows (a shown heading prefix's "#"
// included), and across inline nodes and blocks as the character move does.
class MoveCaretByWordCommand : public MkViewOnlyCommand
{
public:
    MoveCaretByWordCommand(WordMoveDirection direction, bool extend)
        : m_direction(direction), m_extend(extend)
    {
    }

    WordMoveDirection direction() const { return m_direction; }
    bool extend() const { return m_extend; }

    void execute(MkDocumentView &view) const override;

private:
    static MkCaretMoveResult positionForward(MkDocumentView &view);
    static MkCaretMoveResult positionBackward(MkDocumentView &view);
    static MkCaretMoveResult headingWordForward(MkDocumentView &view, MkParagraphNode &node,
                                                qsizetype offset);
    static MkCaretMoveResult headingWordBackward(MkDocumentView &view, MkParagraphNode &node,
                                                 qsizetype offset);

    WordMoveDirection m_direction;
    bool m_extend;
};
