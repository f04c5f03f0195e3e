/*
 * Computes the snapshot that one page build shows, from the view model, the panes and the review
 * editors. The pane adapter forwards its reads to the real pane, so they reflect its state at the
 * time of the call. The build first settles which editor is the edit target and reads its flags
 * once, then copies them into both the menu bar and the shell state. Facts about the active pane,
 * the split and the local workspace are likewise worked out up front and shared by the parts that
 * need them.
 */
#include "workspace/mk_workspace_build_state.h"

#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_paths.h"
#include "srs/review_session/mk_review_card_back_editor_state.h"
#include "workspace/actions/mk_workspace_document_actions.h"
#include "workspace/controller/mk_workspace_editor_split_controller.h"
#include "workspace/mk_workspace_view_model.h"

// ---- the real pane ----

MkDocumentPaneLifecycleState WorkspaceBuildDocumentPane::lifecycleState() const
{
    return m_pane.lifecycleState();
}

NoteInteractionMode WorkspaceBuildDocumentPane::interactionMode() const
{
    return m_pane.interactionMode();
}

bool WorkspaceBuildDocumentPane::isDirty() const
{
    return m_pane.isDirty();
}

bool WorkspaceBuildDocumentPane::hasSelection() const
{
    return m_pane.hasSelection();
}

bool WorkspaceBuildDocumentPane::canUndo() const
{
    return m_pane.canUndo();
}

bool WorkspaceBuildDocumentPane::canRedo() const
{
    return m_pane.canRedo();
}

bool WorkspaceBuildDocumentPane::hasOpenedFile() const
{
    return m_pane.hasOpenedFile();
}

std::optional<QString> WorkspaceBuildDocumentPane::filePath() const
{
    return m_pane.filePath();
}

bool WorkspaceBuildDocumentPane::supportsMedia() const
{
    // The type is tested before it is dereferenced; a pane without a document type supports no
    // media.
    return m_pane.docType() && m_pane.docType()->media();
}

QList<NoteOutlineItem> WorkspaceBuildDocumentPane::outlineItems() const
{
    return m_pane.outlineItems();
}

std::optional<QList<MkOutlineRule>> WorkspaceBuildDocumentPane::outlineRules() const
{
    return m_pane.outlineRules();
}

std::optional<QString> WorkspaceBuildDocumentPane::outlineRuleError() const
{
    return m_pane.outlineRuleError();
}

// ---- one build ----

namespace {

// Undo, redo, dirty and selection of whatever is being edited.
struct WorkspaceEditFlags
{
    // Separate from isEditable: a pane in a mode other than edit is still a target, and its undo
    // and selection flags are still read.
    bool hasEditTarget = false;
    bool isEditable = false;
    bool isDirty = false;
    bool hasSelection = false;
    bool canUndo = false;
    bool canRedo = false;
};

// Picks at most one target and reads all flags from it, so they never mix two editors. On the
// document surface that is the active pane, on the review surface the source pane or else the
// answer editor. Any other surface has no target and leaves every flag false.
WorkspaceEditFlags editFlagsFor(const WorkspaceBuildStateInputs &inputs)
{
    const bool onDocument = inputs.surface == MkWorkspaceSurface::document;
    const bool onReview = inputs.surface == MkWorkspaceSurface::reviewSession;
    // On the review page a source pane, once open, takes over from the answer editor.
    const WorkspaceBuildPane *sourcePane = onReview ? inputs.reviewSourceController : nullptr;
    // Null whenever a source pane is open, so the two branches below cannot both have a target.
    const ReviewCardBackEditorState *answerEditor =
        onReview && !sourcePane ? inputs.reviewEditor : nullptr;
    // The active pane counts on the document surface alone; during a review it is ignored even if
    // it has unsaved edits.
    const WorkspaceBuildPane *targetPane =
        sourcePane ? sourcePane : (onDocument ? inputs.activeController : nullptr);

    WorkspaceEditFlags flags;
    // Set here for both kinds of target; on the review page with neither editor given it stays
    // false.
    flags.hasEditTarget = targetPane || answerEditor;
    if (answerEditor) {
        flags.isEditable = answerEditor->isEditing();
        flags.isDirty = answerEditor->isDirty();
        flags.hasSelection = answerEditor->hasSelection();
        flags.canUndo = answerEditor->canUndo();
        flags.canRedo = answerEditor->canRedo();
    } else if (targetPane) {
        // A pane must be both responsive and in edit mode. One in edit mode but in another
        // lifecycle state counts as not editable, though its other flags are still taken.
        flags.isEditable = targetPane->lifecycleState() == MkDocumentPaneLifecycleState::responsive
                           && targetPane->interactionMode() == NoteInteractionMode::edit;
        flags.isDirty = targetPane->isDirty();
        flags.hasSelection = targetPane->hasSelection();
        flags.canUndo = targetPane->canUndo();
        flags.canRedo = targetPane->canRedo();
    }
    return flags;
}

QSet<QString> asSet(const QStringList &paths)
{
    // Duplicate paths collapse and the list order is lost; the panel state holds these paths as
    // sets.
    return QSet<QString>(paths.begin(), paths.end());
}

} // namespace

WorkspaceBuildState WorkspaceBuildState::from(const WorkspaceBuildStateInputs &inputs)
{
    // Dereferenced without a test, so the caller must set it. The other pointers in the inputs may
    // be null and are tested before use.
    const MkWorkspaceViewModel &model = *inputs.viewModel;
    const WorkspaceBuildPane *active = inputs.activeController;
    const WorkspaceEditorSplitController *split = inputs.splitController;
    const bool onDocument = inputs.surface == MkWorkspaceSurface::document;
    const WorkspaceEditFlags flags = editFlagsFor(inputs);
    // Kept for the whole function, so the root and the excluded paths below come from the same
    // configuration.
    const std::optional<MkWorkspaceConfig> localWorkspace = model.activeLocalWorkspace();
    const std::optional<QString> root =
        localWorkspace ? std::optional<QString>(localWorkspace->rootDirectory()) : std::nullopt;
    const bool isSplit = split && split->isSplit();
    // False both without an active pane and for a pane whose document has no file yet;
    // canAddToDaily below has to tell these two cases apart.
    const bool activeHasFile = active && active->hasOpenedFile();
    // Gates the costly outline read further down: the document surface, a visible left panel and
    // the outline tab are all needed.
    const bool outlineOnScreen = onDocument && model.leftPanelVisible()
                                 && model.activeLeftPanelTab() == MkLeftPanelTab::outline;
    const bool mediaSupported = onDocument && active && active->supportsMedia();

    WorkspaceBuildState state;
    state.isCompact = inputs.isCompact;

    WorkspaceMenuBarState &menuBar = state.menuBar;
    menuBar.hasSourceFile = onDocument && activeHasFile;
    menuBar.isDocumentSurface = onDocument;
    menuBar.isDirty = flags.isDirty;
    menuBar.isEditable = flags.isEditable;
    menuBar.hasEditTarget = flags.hasEditTarget;
    menuBar.canUndo = flags.canUndo;
    menuBar.canRedo = flags.canRedo;
    menuBar.hasSelection = flags.hasSelection;
    // Narrower than hasSelection. With text selected in the answer editor during a review,
    // hasSelection is true but this is false.
    menuBar.canDeleteSelection = onDocument && flags.hasSelection;
    menuBar.isSplit = isSplit;
    menuBar.documentFontFamily = inputs.documentFontFamily;
    menuBar.documentCjkFontFamily = inputs.documentCjkFontFamily;
    menuBar.documentZoomScale = inputs.documentZoomScale;

    WorkspaceShellState &shell = state.shell;
    shell.isCompact = inputs.isCompact;
    shell.surface = inputs.surface;
    // Off the document surface, or without the actions object, the list keeps its empty default.
    if (onDocument && inputs.documentActions) {
        shell.statusDocuments = inputs.documentActions->statusDocuments(onDocument, root);
    }
    shell.isEditable = flags.isEditable;
    shell.hasEditTarget = flags.hasEditTarget;
    shell.isDirty = flags.isDirty;
    shell.canUndo = flags.canUndo;
    shell.canRedo = flags.canRedo;
    shell.hasSelection = flags.hasSelection;
    // An untitled note with edits goes whole; anything else needs a selection.
    shell.canAddToDaily =
        onDocument && (flags.hasSelection || (active && !activeHasFile && active->isDirty()));
    shell.canInsertPhoto = false;
    shell.canInsertImage = mediaSupported;
    shell.canRecordAudio = mediaSupported;
    shell.reviewSession = inputs.reviewSession;

    WorkspaceLeftPanelState &leftPanel = state.leftPanel;
    // The rules and the error below are read for any active pane, whether or not the outline tab
    // shows; the items are not.
    if (outlineOnScreen && active) {
        leftPanel.outlineItems = active->outlineItems();
    }
    if (active) {
        leftPanel.outlineRules = active->outlineRules();
        leftPanel.outlineRuleError = active->outlineRuleError();
        // A pane without a path leaves the name disengaged rather than empty.
        if (const std::optional<QString> path = active->filePath()) {
            leftPanel.activeFileName = MkPathRules::host().fileName(*path);
        }
    }
    leftPanel.isSplit = isSplit;
    // Without a split controller the titles keep their defaults and the active index stays 0.
    if (split) {
        if (const MkDocumentPaneController *primary = split->primaryController()) {
            leftPanel.primaryTitle = primary->title();
        }
        // With no secondary pane its title stays disengaged, which differs from a pane whose title
        // is empty.
        if (const MkDocumentPaneController *secondary = split->secondaryController()) {
            leftPanel.secondaryTitle = secondary->title();
        }
        leftPanel.activePaneIndex = split->activePane();
    }
    leftPanel.documentZoomScale = inputs.documentZoomScale;
    leftPanel.reviewSession = inputs.reviewSession;
    leftPanel.cardStats = inputs.cardStats;
    leftPanel.cardFiles = inputs.cardFiles;
    // For a cloud workspace, or none, both sets stay empty and the root assigned below is
    // disengaged.
    if (localWorkspace) {
        leftPanel.recallExcludedFilePaths = asSet(localWorkspace->recallExcludedFilePaths());
        leftPanel.recallExcludedFolderPaths = asSet(localWorkspace->recallExcludedFolderPaths());
    }
    leftPanel.workspaceRootDirectory = root;

    WorkspaceRightPanelState &rightPanel = state.rightPanel;
    rightPanel.documentZoomScale = inputs.documentZoomScale;
    // Both document paths are passed through as supplied; matching the document to its workspace
    // is left to whoever fills the inputs.
    rightPanel.localDocumentPath = inputs.localDocumentPath;
    rightPanel.cloudDocumentRemotePath = inputs.cloudDocumentRemotePath;
    return state;
}
