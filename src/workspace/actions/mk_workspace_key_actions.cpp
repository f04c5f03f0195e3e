#include "workspace/actions/mk_workspace_key_actions.h"

#include "logging/mk_detached_task.h"
#include "workspace/actions/mk_daily_note_actions.h"
#include "workspace/mk_workspace_view_model.h"

MkKeyEventResult WorkspaceKeyActions::handleKeyEvent(const QKeyEvent &)
{
    return MkKeyEventResult::ignored;
}

bool WorkspaceKeyActions::hasActiveWorkspace() const
{
    return m_viewModel != nullptr
        && (m_viewModel->activeLocalWorkspace() || m_viewModel->activeCloudWorkspace());
}

MkKeyEventResult WorkspaceKeyActions::dispatchWorkspaceCommand(MkKeyCommandId command)
{
    const QString failure = QStringLiteral("Could not update the daily note");
    switch (command) {
    case MkKeyCommandId::workspaceAppendUntitledToDailyNote:
        if (!hasActiveWorkspace() || m_dailyNoteActions == nullptr) {
            return MkKeyEventResult::ignored;
        }
        mkRunDetached(m_dailyNoteActions->saveActiveContentToTodayDailyNote(), failure,
                      QStringLiteral("workspace"));
        return MkKeyEventResult::handled;
    case MkKeyCommandId::workspaceOpenTodayDailyNote:
        if (!hasActiveWorkspace() || m_dailyNoteActions == nullptr) {
            return MkKeyEventResult::ignored;
        }
        mkRunDetached(m_dailyNoteActions->openTodayDailyNote(),
                      QStringLiteral("Could not open the daily note"), QStringLiteral("workspace"));
        return MkKeyEventResult::handled;
    default:
        return MkKeyEventResult::ignored;
    }
}

bool WorkspaceKeyActions::dispatchWorkspaceCommandCode(const QString &code)
{
    for (const MkKeyCommandId command : {MkKeyCommandId::workspaceAppendUntitledToDailyNote,
                                         MkKeyCommandId::workspaceOpenTodayDailyNote}) {
        if (toCode(command) == code) {
            return dispatchWorkspaceCommand(command) == MkKeyEventResult::handled;
        }
    }
    return false;
}
