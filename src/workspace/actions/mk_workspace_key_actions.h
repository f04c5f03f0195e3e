#pragma once

#include "key_commands/mk_key_command_id.h"
#include "key_commands/mk_key_event_result.h"
#include "key_commands/mk_resolved_keymap.h"

#include <QObject>

class DailyNoteActions;
class MkWorkspaceViewModel;
class QKeyEvent;

// The workspace's own key handler, asked before the focused view: global shortcuts, the Escape
// chain and key sequences in workspace scope. Of the workspace commands only the daily-note ones
// are dispatched yet, from the sequences that the panes' editors resolve; every other key and
// command is left to the focused view.
class WorkspaceKeyActions : public QObject
{
    Q_OBJECT

public:
    explicit WorkspaceKeyActions(MkWorkspaceViewModel *viewModel = nullptr,
                                 DailyNoteActions *dailyNoteActions = nullptr,
                                 QObject *parent = nullptr)
        : QObject(parent), m_viewModel(viewModel), m_dailyNoteActions(dailyNoteActions)
    {
    }

    // Virtual so that tests can record what reaches the workspace.
    virtual MkKeyEventResult handleKeyEvent(const QKeyEvent &event);
    void setKeymap(const MkResolvedKeymap &keymap) { m_keymap = keymap; }
    const MkResolvedKeymap &keymap() const { return m_keymap; }

    // Runs one workspace command; the asynchronous ones are started and left to finish.
    MkKeyEventResult dispatchWorkspaceCommand(MkKeyCommandId command);
    // The same for a command that a pane's editor resolved, named by its stored code; true when
    // it was handled.
    bool dispatchWorkspaceCommandCode(const QString &code);

private:
    bool hasActiveWorkspace() const;

    MkWorkspaceViewModel *m_viewModel = nullptr;
    DailyNoteActions *m_dailyNoteActions = nullptr;
    MkResolvedKeymap m_keymap;
};
