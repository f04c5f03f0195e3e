#pragma once

#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

// Sets the heading level of the caret's paragraph (0: body text). Asking for the level the
// paragraph already has turns the heading off, so the same command toggles it.
class SetHeadingLevelCommand : public MkRecordedHistoryCommand
{
public:
    explicit SetHeadingLevelCommand(int level) : m_level(level) {}

    int level() const { return m_level; }

    // The shared instance for a level, clamped to 0..6, for the document's heading actions.
    static const SetHeadingLevelCommand &shared(int level);

    void execute(MkDocumentView &view) const override;

private:
    int m_level;
};
