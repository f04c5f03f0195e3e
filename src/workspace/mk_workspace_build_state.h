#pragma once

#include "editor/note_editor/backing/mk_open_document_status.h"
#include "editor/note_editor/mk_note_interaction_mode.h"
#include "editor/note_editor/pane/mk_document_pane_lifecycle_state.h"
#include "editor/outline/mk_note_outline_item.h"
#include "editor/outline/mk_outline_rule.h"
#include "search/cards/mk_srs_card_index_store.h"
#include "workspace/controller/mk_workspace_surface.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class MkDocumentPaneController;
class MkWorkspaceViewModel;
class ReviewCardBackEditorState;
class ReviewSessionViewModel;
class WorkspaceDocumentActions;
class WorkspaceEditorSplitController;

// What one page build reads of an open document's pane. The page hands its panes in through
// WorkspaceBuildDocumentPane; a build reads the outline only when it is on screen, since that is
// the one read whose cost grows with the note.
class WorkspaceBuildPane
{
public:
    virtual ~WorkspaceBuildPane() = default;

    virtual MkDocumentPaneLifecycleState lifecycleState() const = 0;
    virtual NoteInteractionMode interactionMode() const = 0;
    virtual bool isDirty() const = 0;
    virtual bool hasSelection() const = 0;
    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;
    // A file is behind the document (its open-file monitor holds a backing).
    virtual bool hasOpenedFile() const = 0;
    virtual std::optional<QString> filePath() const = 0;
    // The document's type takes images, audio and video.
    virtual bool supportsMedia() const = 0;
    virtual QList<NoteOutlineItem> outlineItems() const = 0;
    // None unless the note has a plain-text outline.
    virtual std::optional<QList<MkOutlineRule>> outlineRules() const = 0;
    virtual std::optional<QString> outlineRuleError() const = 0;
};

// A workspace tab's pane as a build reads it; valid while the pane lives.
class WorkspaceBuildDocumentPane final : public WorkspaceBuildPane
{
public:
    explicit WorkspaceBuildDocumentPane(const MkDocumentPaneController &pane) : m_pane(pane) {}

    MkDocumentPaneLifecycleState lifecycleState() const override;
    NoteInteractionMode interactionMode() const override;
    bool isDirty() const override;
    bool hasSelection() const override;
    bool canUndo() const override;
    bool canRedo() const override;
    bool hasOpenedFile() const override;
    std::optional<QString> filePath() const override;
    bool supportsMedia() const override;
    QList<NoteOutlineItem> outlineItems() const override;
    std::optional<QList<MkOutlineRule>> outlineRules() const override;
    std::optional<QString> outlineRuleError() const override;

private:
    const MkDocumentPaneController &m_pane;
};

// What the menu bar shows enabled and checked.
struct WorkspaceMenuBarState
{
    bool hasSourceFile = false;
    bool isDocumentSurface = false;
    bool isDirty = false;
    bool isEditable = false;
    bool hasEditTarget = false;
    bool canUndo = false;
    bool canRedo = false;
    bool hasSelection = false;
    bool canDeleteSelection = false;
    bool isSplit = false;
    std::optional<QString> documentFontFamily = {};
    std::optional<QString> documentCjkFontFamily = {};
    double documentZoomScale = 1.0;
};

// What the shell, its compact layout and the action dial read.
struct WorkspaceShellState
{
    bool isCompact = false;
    MkWorkspaceSurface surface = MkWorkspaceSurface::start;
    // One entry per open pane; empty unless the document surface is shown.
    QList<MkOpenDocumentStatus> statusDocuments;
    bool isEditable = false;
    bool hasEditTarget = false;
    bool isDirty = false;
    bool canUndo = false;
    bool canRedo = false;
    bool hasSelection = false;
    // The selection, or a whole unsaved new note, can go to today's daily note.
    bool canAddToDaily = false;
    // Taking a photo is not offered.
    bool canInsertPhoto = false;
    bool canInsertImage = false;
    bool canRecordAudio = false;
    ReviewSessionViewModel *reviewSession = nullptr;
};

// What the left panel host hands its outline, recall and todo tabs.
struct WorkspaceLeftPanelState
{
    // Read only while the outline tab is on screen; else empty.
    QList<NoteOutlineItem> outlineItems;
    std::optional<QList<MkOutlineRule>> outlineRules;
    std::optional<QString> outlineRuleError;
    bool isSplit = false;
    std::optional<QString> activeFileName;
    QString primaryTitle;
    std::optional<QString> secondaryTitle;
    int activePaneIndex = 0;
    double documentZoomScale = 1.0;
    ReviewSessionViewModel *reviewSession = nullptr;
    SrsCardCacheStats cardStats = {};
    QList<SrsCardFileStat> cardFiles = {};
    // The active local workspace's; empty without one.
    QSet<QString> recallExcludedFilePaths;
    QSet<QString> recallExcludedFolderPaths;
    std::optional<QString> workspaceRootDirectory;
};

// What the right panel host marks in its folder and cloud panels.
struct WorkspaceRightPanelState
{
    double documentZoomScale = 1.0;
    // The active document's path when it belongs to the active local workspace or no workspace
    // is active.
    std::optional<QString> localDocumentPath = {};
    // The active document's remote path when it belongs to the active cloud workspace.
    std::optional<QString> cloudDocumentRemotePath = {};
};

// What the page frame supplies to one build. Everything referred to outlives the build.
struct WorkspaceBuildStateInputs
{
    // The split controller's active pane.
    const WorkspaceBuildPane *activeController = nullptr;
    const WorkspaceDocumentActions *documentActions = nullptr;
    std::optional<QString> documentCjkFontFamily = {};
    std::optional<QString> documentFontFamily = {};
    const WorkspaceEditorSplitController *splitController = nullptr;
    bool isCompact = false;
    double documentZoomScale = 1.0;
    // From the active pane's document scope.
    std::optional<QString> cloudDocumentRemotePath = {};
    std::optional<QString> localDocumentPath = {};
    QList<SrsCardFileStat> cardFiles = {};
    SrsCardCacheStats cardStats = {};
    // The answer editor shown on the review page.
    const ReviewCardBackEditorState *reviewEditor = nullptr;
    ReviewSessionViewModel *reviewSession = nullptr;
    // The pane that edits the current card's source note on the review page.
    const WorkspaceBuildPane *reviewSourceController = nullptr;
    MkWorkspaceSurface surface = MkWorkspaceSurface::start;
    // Required.
    const MkWorkspaceViewModel *viewModel = nullptr;
};

// The snapshot of one workspace page build, which the menu bar, the shell and the side-panel
// hosts share so that they agree on the edit target, the undo state, the outline and the path
// to mark. `from` is its only producer; nothing is kept between builds.
struct WorkspaceBuildState
{
    bool isCompact = false;
    WorkspaceMenuBarState menuBar;
    WorkspaceShellState shell;
    WorkspaceLeftPanelState leftPanel;
    WorkspaceRightPanelState rightPanel;

    static WorkspaceBuildState from(const WorkspaceBuildStateInputs &inputs);
};
