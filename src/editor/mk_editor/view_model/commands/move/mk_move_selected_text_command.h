#pragma once

#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <QtGlobal>

// Ends a drag of selected plain text: the text moves to the target offset of its own node
// (clamped into it) and the caret follows it. A drop onto the selection itself changes nothing.
class MoveSelectedTextCommand : public MkRecordedHistoryCommand
{
public:
    explicit MoveSelectedTextCommand(qsizetype targetOffset) : m_targetOffset(targetOffset) {}

    qsizetype targetOffset() const { return m_targetOffset; }

    void execute(MkDocumentView &view) const override;

private:
    qsizetype m_targetOffset;
};
