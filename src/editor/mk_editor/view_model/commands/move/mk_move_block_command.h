#pragma once

#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

class MkListItemNode;
class MkParagraphNode;

enum class BlockMoveDirection
{
    up,
    down,
};

// Moves the caret's block one place up or down: in a table its row, in a list its item past the
// neighbouring item whatever their levels, else a paragraph that is itself a top block past the
// neighbouring top block, across section borders. The moved node keeps its id, so the caret
// stays on it.
class MoveBlockCommand : public MkRecordedHistoryCommand
{
public:
    explicit MoveBlockCommand(BlockMoveDirection direction) : m_direction(direction) {}

    BlockMoveDirection direction() const { return m_direction; }

    // The instances of the move keys.
    static const MoveBlockCommand &shared(BlockMoveDirection direction);

    void execute(MkDocumentView &view) const override;

private:
    void moveParagraph(MkDocumentView &view, MkParagraphNode &paragraph) const;
    void moveListItem(MkListItemNode &item) const;

    BlockMoveDirection m_direction;
};
