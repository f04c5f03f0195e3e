#pragma once

#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

enum class TableRowMoveDirection
{
    up,
    down,
};

// Moves the caret's table row one place up or down; the header row takes part like any other.
class MoveTableRowCommand : public MkRecordedHistoryCommand
{
public:
    explicit MoveTableRowCommand(TableRowMoveDirection direction) : m_direction(direction) {}

    TableRowMoveDirection direction() const { return m_direction; }

    static const MoveTableRowCommand &shared(TableRowMoveDirection direction);

    void execute(MkDocumentView &view) const override;

private:
    TableRowMoveDirection m_direction;
};
