#pragma once

#include <QString>

// Where a key command acts; a sequence is looked up among the commands of one scope only, so
// commands of different scopes may share a sequence.
enum class MkKeyCommandScope {
    editorView, // a note shown in view mode
    workspace,  // the workspace page
};

// The heading under which the preferences list a command; no part of resolution.
enum class MkKeyCommandGroup { editorView, workspace, leftPanel, rightPanel };

// The configurable key commands, in the order of the key map's table. The commands themselves
// belong to the editor view and the workspace; here they are names only.
enum class MkKeyCommandId {
    editorEnterEditMode,
    editorScrollDown,
    editorScrollUp,
    editorPageDown,
    editorPageUp,
    editorScrollTop,
    editorScrollBottom,
    workspaceNewFile,
    workspaceOpenFile,
    workspaceSave,
    workspaceCloseActiveNote,
    workspaceNewTab,
    workspacePreviousTab,
    workspaceNextTab,
    workspaceAppendUntitledToDailyNote,
    workspaceOpenTodayDailyNote,
    workspaceFileSearch,
    workspaceToggleSplit,
    workspaceFocusNextSplitPane,
    workspaceToggleLeftPanel,
    workspaceToggleRightPanel,
    workspaceOpenLeftPanel1,
    workspaceOpenLeftPanel2,
    workspaceOpenLeftPanel3,
    workspaceOpenRightPanel8,
    workspaceOpenRightPanel9,
    workspaceOpenRightPanel0,
};

// The stored code, the key of the command in the user's key-binding overrides
// ("workspace.save").
QString toCode(MkKeyCommandId id);
