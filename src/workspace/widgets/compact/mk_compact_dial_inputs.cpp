/*
 * Gathers what the compact layout's floating dial and title overlay need from the workspace into
 * their plain input structs. State is copied as it stands at the call, so the structs have to be
 * filled again when it changes. Actions become callbacks, and one whose source is absent is mostly
 * left empty. The callbacks hold raw pointers to the action objects and the view model, not to the
 * bindings struct, so those objects must outlive the callbacks.
 */
#include "workspace/widgets/compact/mk_compact_dial_inputs.h"

#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/note_editor/mk_opened_note_actions.h"
#include "workspace/actions/mk_active_editor_actions.h"
#include "workspace/actions/mk_daily_note_actions.h"
#include "workspace/actions/mk_review_workspace_actions.h"
#include "workspace/actions/mk_workspace_document_actions.h"
#include "workspace/controller/mk_workspace_settings_controller.h"
#include "workspace/helpers/mk_launch_task.h"
#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/mk_workspace_view_model.h"

namespace {

using DialAction = MobileActionDial::Action;

} // namespace

// Works in two stages: first the values from the shell and dial state, which need no bindings,
// then the actions drawn from the bindings. Null bindings are allowed and give a dial with its
// state and its own toggles but no workspace actions.
MobileActionDial::Inputs mkCompactDialInputs(const WorkspacePageBindings *bindings,
                                             const WorkspaceShellState &shell,
                                             const MkCompactDialState &state)
{
    MobileActionDial::Inputs in;
    in.isExpanded = state.isExpanded;
    in.surface = shell.surface;
    in.isEditing = shell.isEditable;
    in.hasEditTarget = shell.hasEditTarget;
    in.isDirty = shell.isDirty;
    in.canUndo = shell.canUndo;
    in.canRedo = shell.canRedo;
    in.hasSelection = shell.hasSelection;
    in.canAddToDaily = shell.canAddToDaily;
    in.onToggleExpanded = state.onToggleExpanded;
    in.onCollapse = state.onCollapse;
    in.isToolsPanelOpen = state.isToolsPanelOpen;
    in.isKeyboardRestorePending = state.isKeyboardRestorePending;
    in.toolsPanelHeight = state.toolsPanelHeight;
    in.onToggleToolsPanel = state.onToggleToolsPanel;
    in.reviewSession = shell.reviewSession;
    if (bindings == nullptr) {
        return in;
    }

    MkWorkspaceViewModel &model = bindings->coreBindings.viewModel;
    in.touchCoordinator = &model.touchCoordinator();
    in.hasActiveWorkspace = model.hasActiveWorkspace();
    // Whether the tab is available is decided now, not at the tap: an unavailable tab, or a
    // missing opener, gives an empty action. The opener is copied into the callback because state
    // is only a reference and may be gone by the time of the tap.
    const auto openLeft = [&](MkLeftPanelTab tab) -> DialAction {
        if (!model.isLeftPanelTabAvailable(tab) || !state.openLeftPanel) {
            return {};
        }
        return [open = state.openLeftPanel, tab] { open(tab); };
    };
    const auto openRight = [&](MkRightPanelTab tab) -> DialAction {
        if (!model.isRightPanelTabEnabled(tab) || !state.openRightPanel) {
            return {};
        }
        return [open = state.openRightPanel, tab] { open(tab); };
    };
    in.onShowOutline = openLeft(MkLeftPanelTab::outline);
    in.onShowRecall = openLeft(MkLeftPanelTab::review);
    in.onShowTodo = openLeft(MkLeftPanelTab::todo);
    in.onShowFolder = openRight(MkRightPanelTab::files);
    in.onShowFileSearch = openRight(MkRightPanelTab::search);
    // Full-text search goes through the view model's own reveal call and not through openRight, so
    // it does not depend on state.openRightPanel.
    if (model.isRightPanelTabEnabled(MkRightPanelTab::fullTextSearch)) {
        in.onShowFullTextSearch = [model = &model] { model->revealFullTextSearch(); };
    }

    // Without an active editor, the whole group of editing, caret, insert and paging actions stays
    // empty. The callbacks keep the editor's pointer, not the bindings.
    if (ActiveEditorActions *editor = bindings->activeEditorActions) {
        in.resolveDocAction = [editor](MkDocActionId id) { return editor->resolveDocAction(id); };
        in.onToggleInteractionMode = [editor] { editor->toggleInteractionMode(); };
        in.onSave = mkLaunchTask([editor] { return editor->save(); });
        in.onCut = [editor] { editor->cutSelection(); };
        in.onCopy = [editor] { editor->copySelection(); };
        in.onPaste = mkLaunchTask([editor] { return editor->paste(); });
        in.onCaretLeft = [editor] { editor->moveCaretLeft(); };
        in.onCaretRight = [editor] { editor->moveCaretRight(); };
        in.onInsertDate = [editor] { editor->insertDate(); };
        in.onInsertTime = [editor] { editor->insertTime(); };
        in.onInsertSymbol = [editor](const QString &text) { editor->insertSymbol(text); };
        // Decided on each rebuild from the one scroll position; a document that fits on screen
        // offers neither.
        if (const MkScrollPosition *scroll = state.scrollPosition;
            scroll != nullptr && scroll->maxScrollExtent() > scroll->minScrollExtent()) {
            // Each direction is offered only if there is something left that way. With extents 0
            // and 500, position 0 gives page down only, 250 gives both and 500 gives page up only.
            if (scroll->pixels() > scroll->minScrollExtent()) {
                in.onPageUp = [editor] { editor->scrollPage(-1); };
            }
            if (scroll->pixels() < scroll->maxScrollExtent()) {
                in.onPageDown = [editor] { editor->scrollPage(1); };
            }
        }
    }
    // Copied as they are, so an empty command in the bindings stays an empty callback here.
    in.onUndo = bindings->undo;
    in.onRedo = bindings->redo;
    if (WorkspaceSettingsController *settings = bindings->settingsController) {
        in.onOpenPreferences = [settings] { settings->openPreferences(); };
        in.onZoomOut = [settings] { settings->zoomDocumentOut(); };
        in.onZoomIn = [settings] { settings->zoomDocumentIn(); };
    }
    if (DailyNoteActions *daily = bindings->dailyNoteActions) {
        in.onOpenDaily = mkLaunchTask([daily] { return daily->openTodayDailyNote(); });
        in.onAddToDaily =
            mkLaunchTask([daily] { return daily->saveActiveContentToTodayDailyNote(); });
    }
    if (ReviewWorkspaceActions *review = bindings->reviewActions) {
        in.onExitReview = mkLaunchTask([review] { return review->exitReviewPage(); });
    }
    in.onCloseTab = mkLaunchAsync(bindings->closeActiveFile);
    // Both actions need two things: the opened note's actions, and the shell's word that the
    // insertion is possible now.
    if (OpenedNoteActions *opened = bindings->openedNoteActions) {
        // Taking a photo is never offered here.
        if (shell.canInsertImage) {
            in.onInsertImage = mkLaunchTask([opened] { return opened->insertImage(); });
        }
        if (shell.canRecordAudio) {
            in.onRecordAudio = mkLaunchTask([opened] { return opened->recordAudio(); });
        }
    }
    return in;
}

// Fills in only the actions and leaves the other fields of inputs alone. Selecting a document and
// opening a new tab are assigned only when their source exists, so a value already in inputs
// survives otherwise; the close and back actions are overwritten in any case, if need be with an
// empty one.
void mkFillTitleOverlayActions(MobileTitleOverlay::Inputs &inputs,
                               const WorkspacePageBindings &bindings,
                               std::function<void()> closeDial)
{
    if (WorkspaceDocumentActions *documents = bindings.documentActions) {
        inputs.onSelectDocument = [documents](MkDocumentPaneController *pane) {
            if (pane != nullptr) {
                documents->showDocument(*pane);
            }
        };
    }
    // Turns a command that takes a pane by reference into a callback that takes a pointer. An
    // empty command gives an empty callback, so a caller can still tell that the action is
    // missing; a null pane is ignored.
    const auto paneTask = [](const WorkspacePageBindings::AsyncPaneCommand &command)
        -> MobileTitleOverlay::PaneCallback {
        if (!command) {
            return {};
        }
        // The command is captured by value, as the parameter is a reference into the bindings.
        return [command](MkDocumentPaneController *pane) {
            if (pane != nullptr) {
                static_cast<void>(command(*pane));
            }
        };
    };
    inputs.onCloseDocument = paneTask(bindings.closeDocument);
    inputs.onCloseOtherDocuments = paneTask(bindings.closeOtherDocuments);
    inputs.onCloseAllDocuments = mkLaunchAsync(bindings.closeAllDocuments);
    if (const WorkspacePageBindings::PaneCommand &newTab = bindings.createNewTabAfterDocument) {
        inputs.onNewTabAfter = [newTab](MkDocumentPaneController *pane) {
            if (pane != nullptr) {
                newTab(*pane);
            }
        };
    }
    inputs.onBack = bindings.handleBackGesture;
    WorkspaceSettingsController *settings = bindings.settingsController;
    // The dial is closed before the preferences open. This callback is always set: without a
    // settings controller it still closes the dial. closeDial is moved in because the callback
    // outlives this call.
    inputs.onOpenPreferences = [closeDial = std::move(closeDial), settings] {
        if (closeDial) {
            closeDial();
        }
        if (settings != nullptr) {
            settings->openPreferences();
        }
    };
}
