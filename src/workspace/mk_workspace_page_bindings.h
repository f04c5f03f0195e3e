#pragma once

#include "workspace/mk_workspace_core_bindings.h"

#include <QCoroTask>

#include <functional>

class ActiveEditorActions;
class DailyNoteActions;
class MkCloudWorkspaceActions;
class MkDocumentPaneController;
class MkWorkspaceDocumentScopeController;
class NoteExportController;
class OpenedNoteActions;
class PdfExportController;
class ReviewCardBackEditorState;
class ReviewWorkspaceActions;
class WorkspaceDocumentActions;
class WorkspaceHelpActions;
class WorkspacePanelActions;
class WorkspaceSettingsController;

// What the workspace page's views receive besides the core objects: the action objects and the
// page-level commands. Built last by the page, once every object it refers to exists, and never
// changed; everything it refers to lives as long as the page. An action a view finds empty is
// left out or shown disabled.
struct WorkspacePageBindings
{
    using Command = std::function<void()>;
    using AsyncCommand = std::function<QCoro::Task<void>()>;
    using PaneCommand = std::function<void(MkDocumentPaneController &pane)>;
    using AsyncPaneCommand = std::function<QCoro::Task<void>(MkDocumentPaneController &pane)>;

    const WorkspaceCoreBindings &coreBindings;
    OpenedNoteActions *openedNoteActions = nullptr;
    // Saves the active pane under a new name at once, through the autosave queue.
    AsyncCommand saveActiveDocumentAs = {};
    NoteExportController *noteExportController = nullptr;
    PdfExportController *pdfExportController = nullptr;
    ActiveEditorActions *activeEditorActions = nullptr;
    WorkspaceHelpActions *helpActions = nullptr;
    WorkspaceSettingsController *settingsController = nullptr;
    WorkspacePanelActions *panelActions = nullptr;
    WorkspaceDocumentActions *documentActions = nullptr;
    DailyNoteActions *dailyNoteActions = nullptr;
    ReviewWorkspaceActions *reviewActions = nullptr;
    MkCloudWorkspaceActions *cloudWorkspaceActions = nullptr;
    MkWorkspaceDocumentScopeController *documentScopeController = nullptr;
    Command showAgendaPage = {};
    Command handleBackGesture = {};
    AsyncCommand exitApp = {};
    AsyncCommand closeActiveFile = {};
    AsyncPaneCommand closeDocument = {};
    AsyncPaneCommand closeOtherDocuments = {};
    AsyncCommand closeAllDocuments = {};
    AsyncCommand createWorkspaceNote = {};
    PaneCommand createNewTabAfterDocument = {};
    Command createNewTabInActivePane = {};
    AsyncCommand toggleSplit = {};
    std::function<void(int paneIndex)> setActivePane = {};
    // The review answer editor first, when one is shown and it takes the command; else the
    // active interaction pane.
    Command undo = {};
    Command redo = {};

    // What the page binds `undo` and `redo` to: the answer editor that `answerEditor` gives, when
    // there is one and it handles the command, else the pane that `interactionPane` gives.
    static Command undoCommand(std::function<ReviewCardBackEditorState *()> answerEditor,
                               std::function<MkDocumentPaneController *()> interactionPane);
    static Command redoCommand(std::function<ReviewCardBackEditorState *()> answerEditor,
                               std::function<MkDocumentPaneController *()> interactionPane);
};
