#pragma once

#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

enum class TableColumnMoveDirection
{
    left,
    right,
};

// Moves the caret's table column one place left or right in every row that has it. Nothing moves
// when some row is too short to hold the target column.
class MoveTableColumnCommand : public MkRecordedHistoryCommand
{
public:
    explicit MoveTableColumnCommand(TableColumnMoveDirection direction) : m_direction(direction) {}

    TableColumnMoveDirection direction() const { return m_direction; }

    static const MoveTableColumnCommand &shared(TableColumnMoveDirection direction);

    void execute(MkDocumentView &view) const override;

private:
    TableColumnMoveDirection m_direction;
};
