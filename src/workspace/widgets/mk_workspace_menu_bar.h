#pragma once

#include "workspace/mk_workspace_build_state.h"
#include "workspace/mk_workspace_side_panel.h"
#include "workspace/widgets/mk_note_editor_menu_bar.h"

struct WorkspacePageBindings;

// Turns the page's per-build menu state and its action objects into the inputs of the desktop
// menu bar. Holds nothing between builds: the page makes one per rebuild.
class WorkspaceMenuBar
{
public:
    WorkspaceMenuBar(const WorkspacePageBindings &bindings, WorkspaceMenuBarState state);

    NoteEditorMenuBar::Inputs build() const;
    // Hands the inputs of this build to the bar.
    void applyTo(NoteEditorMenuBar &bar) const { bar.setInputs(build()); }

    // Hides the side panel when it already shows the tab; else selects the tab and shows it.
    void toggleLeftPanelTab(MkLeftPanelTab tab) const;
    void toggleRightPanelTab(MkRightPanelTab tab) const;

private:
    const WorkspacePageBindings &m_bindings;
    WorkspaceMenuBarState m_state;
};
