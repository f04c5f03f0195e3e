/*
 * Gathers what the menu bar shows and does into one Inputs value. The flags are a snapshot of the
 * state passed in and of the view model, so they change with the next build, while the callbacks
 * reach the action objects by pointer when they are invoked. An action object that is absent
 * leaves its callbacks empty. The panel toggles serve both direct callers and the callbacks made
 * in build, which create a short-lived instance for each call.
 */
#include "workspace/widgets/mk_workspace_menu_bar.h"

#include "editor/doc_type/mk_doc_action_set.h"
#include "editor/doc_type/mk_doc_type.h"
#include "editor/note_editor/mk_opened_note_actions.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "ui/note_export/mk_note_export_controller.h"
#include "ui/note_export/mk_pdf_export_controller.h"
#include "workspace/actions/mk_active_editor_actions.h"
#include "workspace/actions/mk_workspace_document_actions.h"
#include "workspace/actions/mk_workspace_panel_actions.h"
#include "workspace/controller/mk_workspace_settings_controller.h"
#include "workspace/helpers/mk_launch_task.h"
#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/mk_workspace_view_model.h"

namespace {

using Operation = NoteEditorMenuBar::Operation;

} // namespace

// The bindings are kept by reference and must outlive this object, and also the callbacks that
// build produces, since those hold their address. The state is owned.
WorkspaceMenuBar::WorkspaceMenuBar(const WorkspacePageBindings &bindings,
                                   WorkspaceMenuBarState state)
    : m_bindings(bindings), m_state(std::move(state))
{
}

// With the outline showing, toggling the to-do tab switches tabs and the panel stays open;
// toggling it again hides the panel. Hiding leaves the active tab selected in the view model, so
// another toggle brings the same tab back. Without panel actions the tab is still selected, but
// the panel's visibility stays as it is.
void WorkspaceMenuBar::toggleLeftPanelTab(MkLeftPanelTab tab) const
{
    MkWorkspaceViewModel &viewModel = m_bindings.coreBindings.viewModel;
    WorkspacePanelActions *panels = m_bindings.panelActions;
    if (viewModel.leftPanelVisible() && viewModel.activeLeftPanelTab() == tab) {
        if (panels != nullptr) {
            panels->setLeftPanelVisible(false);
        }
        return;
    }
    // The tab is selected before the panel is shown, so the panel does not open on the previous
    // tab.
    viewModel.setActiveLeftPanelTab(tab);
    if (panels != nullptr) {
        panels->setLeftPanelVisible(true);
    }
}

// Follows the same steps as toggleLeftPanelTab, on the right panel's own visibility and active
// tab.
void WorkspaceMenuBar::toggleRightPanelTab(MkRightPanelTab tab) const
{
    MkWorkspaceViewModel &viewModel = m_bindings.coreBindings.viewModel;
    WorkspacePanelActions *panels = m_bindings.panelActions;
    if (viewModel.rightPanelVisible() && viewModel.activeRightPanelTab() == tab) {
        if (panels != nullptr) {
            panels->setRightPanelVisible(false);
        }
        return;
    }
    viewModel.setActiveRightPanelTab(tab);
    if (panels != nullptr) {
        panels->setRightPanelVisible(true);
    }
}

NoteEditorMenuBar::Inputs WorkspaceMenuBar::build() const
{
    const WorkspacePageBindings &b = m_bindings;
    MkWorkspaceViewModel &viewModel = b.coreBindings.viewModel;
    OpenedNoteActions *opened = b.openedNoteActions;
    ActiveEditorActions *editor = b.activeEditorActions;
    WorkspaceSettingsController *settings = b.settingsController;
    const WorkspaceMenuBarState &state = m_state;

    // With no document actions or no active pane this is null, which makes docType null and so
    // turns off both the export and the media entries.
    MkDocumentPaneController *pane =
        b.documentActions != nullptr ? b.documentActions->activePane() : nullptr;
    // This raw pointer is used for the tests below and is not captured by a callback, so it need
    // not outlive the build.
    const MkDocType *docType = pane != nullptr ? pane->docType().get() : nullptr;
    const bool exportable = state.isDocumentSurface && docType != nullptr && docType->exporter();
    const bool media = state.isDocumentSurface && docType != nullptr && docType->media();
    const MkDocActionSet *docActions = editor != nullptr ? editor->activeDocActions() : nullptr;
    // True when a document is on the surface, the editor has a set of document actions, and that
    // set contains this one. It captures locals by reference and must stay inside build.
    const auto offers = [&](MkDocActionId id) {
        return state.isDocumentSurface && docActions != nullptr && docActions->action(id);
    };

    NoteEditorMenuBar::Inputs in;
    in.hasOpenFile = state.hasSourceFile;
    in.showsDocument = state.isDocumentSurface;
    in.isDirty = state.isDirty;
    in.isEditing = state.isEditable;
    in.hasEditor = state.hasEditTarget;
    in.canUndo = state.canUndo;
    in.canRedo = state.canRedo;
    in.hasSelection = state.hasSelection;
    in.canDeleteSelection = state.canDeleteSelection;
    in.isSplit = state.isSplit;

    // Fills both flags of one entry through its reference parameters. A tab that is active in a
    // hidden panel counts as not shown: available may be true while shown is false.
    const auto left = [&](MkLeftPanelTab tab, bool &available, bool &shown) {
        available = viewModel.isLeftPanelTabAvailable(tab);
        shown = viewModel.leftPanelVisible() && viewModel.activeLeftPanelTab() == tab;
    };
    const auto right = [&](MkRightPanelTab tab, bool &available, bool &shown) {
        available = viewModel.isRightPanelTabEnabled(tab);
        shown = viewModel.rightPanelVisible() && viewModel.activeRightPanelTab() == tab;
    };
    left(MkLeftPanelTab::outline, in.outlineAvailable, in.outlineShown);
    // The field names differ from the tab names: the review tab feeds the recall fields, and on
    // the right the files tab feeds the folder fields and the search tab the files fields. The
    // toggles near the end of build use the same pairing, so a change here has to be made there
    // too.
    left(MkLeftPanelTab::review, in.recallAvailable, in.recallShown);
    left(MkLeftPanelTab::todo, in.todoAvailable, in.todoShown);
    right(MkRightPanelTab::files, in.folderAvailable, in.folderShown);
    right(MkRightPanelTab::search, in.filesAvailable, in.filesShown);
    right(MkRightPanelTab::fullTextSearch, in.fulltextAvailable, in.fulltextShown);

    in.documentFontFamily = state.documentFontFamily;
    in.documentCjkFontFamily = state.documentCjkFontFamily;
    in.documentZoomScale = state.documentZoomScale;
    // Without a settings controller the font, zoom and preferences callbacks stay empty, while the
    // font and zoom values above are still passed.
    if (settings != nullptr) {
        in.onSelectDocumentFont = [settings](const std::optional<QString> &family) {
            settings->selectDocumentFont(family);
        };
        in.onSelectDocumentCjkFont = [settings](const std::optional<QString> &family) {
            settings->selectDocumentCjkFont(family);
        };
        in.onZoomIn = [settings] { settings->zoomDocumentIn(); };
        in.onZoomOut = [settings] { settings->zoomDocumentOut(); };
        in.onResetZoom = [settings] { settings->resetDocumentZoom(); };
        in.onOpenPreferences = [settings] { settings->openPreferences(); };
    }
    in.helpActions = b.helpActions;

    in.onExit = mkLaunchAsync(b.exitApp);
    in.onNew = mkLaunchAsync(b.createWorkspaceNote);
    // New tab, undo and redo are handed over as they are, unlike their neighbours, which go
    // through mkLaunchAsync.
    in.onNewTab = b.createNewTabInActivePane;
    in.onSaveAs = mkLaunchAsync(b.saveActiveDocumentAs);
    in.onCloseFile = mkLaunchAsync(b.closeActiveFile);
    in.onToggleSplit = mkLaunchAsync(b.toggleSplit);
    in.onUndo = b.undo;
    in.onRedo = b.redo;
    if (opened != nullptr) {
        in.onOpen = mkLaunchTask([opened] { return opened->openSourceFile(); });
        // Opening a file needs no document, but the insert and record entries are set only when
        // the active document's type supports media.
        if (media) {
            in.onInsertImage = mkLaunchTask([opened] { return opened->insertImage(); });
            in.onInsertImageFromUrl = mkLaunchTask([opened] { return opened->insertImageFromUrl(); });
            in.onInsertAudio = mkLaunchTask([opened] { return opened->insertAudio(); });
            in.onRecordAudio = mkLaunchTask([opened] { return opened->recordAudio(); });
        }
    }
    // The two exports depend on separate controllers, so one can be offered without the other.
    // Both also need a document type that has an exporter.
    if (exportable && b.noteExportController != nullptr) {
        NoteExportController *exporter = b.noteExportController;
        in.onExportHtml = mkLaunchTask([exporter] { return exporter->exportHtmlFile(); });
    }
    if (exportable && b.pdfExportController != nullptr) {
        PdfExportController *exporter = b.pdfExportController;
        in.onExportPdf = mkLaunchTask([exporter] { return exporter->exportPdfFile(); });
    }

    // These callbacks are set whenever the editor actions exist, whatever the selection is at the
    // moment; the selection and undo states travel separately in the flags above.
    if (editor != nullptr) {
        in.onSave = mkLaunchTask([editor] { return editor->save(); });
        in.resolveDocAction = [editor](MkDocActionId id) { return editor->resolveDocAction(id); };
        // Unlike the editing commands below, table and code block are left empty unless the active
        // document's action set offers them.
        if (offers(MkDocActionId::insertTable)) {
            in.onInsertTable = [editor] { editor->insertTable(); };
        }
        if (offers(MkDocActionId::insertCodeBlock)) {
            in.onInsertCodeBlock = [editor] { editor->invokeDocAction(MkDocActionId::insertCodeBlock); };
        }
        in.onCut = [editor] { editor->cutSelection(); };
        in.onCopy = [editor] { editor->copySelection(); };
        in.onPaste = mkLaunchTask([editor] { return editor->paste(MkPasteMode::richest); });
        in.onPastePlainText = mkLaunchTask([editor] { return editor->pastePlainText(); });
        in.onDeleteSelection = [editor] { editor->deleteSelection(); };
        in.onSelectAll = [editor] { editor->selectAll(); };
        in.onSelectWord = [editor] { editor->selectWord(); };
        in.onToggleInteractionMode = [editor] { editor->toggleInteractionMode(); };
    }

    // Captured by value: the bar outlives this build object.
    const WorkspacePageBindings *bindings = &b;
    const auto toggleLeft = [bindings](MkLeftPanelTab tab) {
        return Operation([bindings, tab] {
            // The toggle reads the bindings and not the menu state, so an empty state is enough
            // for this temporary. Visibility and active tab are looked up at the time of the call,
            // so the result follows the panel as it is then, even if it changed after the build.
            WorkspaceMenuBar(*bindings, {}).toggleLeftPanelTab(tab);
        });
    };
    const auto toggleRight = [bindings](MkRightPanelTab tab) {
        return Operation([bindings, tab] {
            WorkspaceMenuBar(*bindings, {}).toggleRightPanelTab(tab);
        });
    };
    // The button and the menu entry run the same toggle, so either one undoes the other. The
    // folder pair below works alike.
    in.onOutlineButton = toggleLeft(MkLeftPanelTab::outline);
    in.onToggleOutlinePanel = toggleLeft(MkLeftPanelTab::outline);
    in.onToggleRecallPanel = toggleLeft(MkLeftPanelTab::review);
    in.onToggleTodoPanel = toggleLeft(MkLeftPanelTab::todo);
    in.onFolderButton = toggleRight(MkRightPanelTab::files);
    in.onToggleFolderPanel = toggleRight(MkRightPanelTab::files);
    in.onToggleFilesPanel = toggleRight(MkRightPanelTab::search);
    in.onToggleFulltextPanel = toggleRight(MkRightPanelTab::fullTextSearch);

    in.recentDocuments = viewModel.recentDocuments();
    MkWorkspaceViewModel *model = &viewModel;
    in.onOpenRecentDocument = [model](const MkRecentDocument &document) {
        // The slot is filled once the page is connected; before that a choice does nothing.
        if (model->openRecentDocument) {
            // The cast discards the returned value on purpose: the menu callback has nothing to
            // hand it to.
            static_cast<void>(model->openRecentDocument(document));
        }
    };
    return in;
}
