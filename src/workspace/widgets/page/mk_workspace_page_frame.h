#pragma once

#include "workspace/controller/mk_workspace_surface.h"
#include "theme/mk_theme_data.h"
#include "workspace/mk_workspace_build_state.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class MkDocumentPaneController;
class MkLeftPanel;
class MkRightPanel;
class MkWorkspaceDocumentSessionController;
class MkWorkspaceFileDropTarget;
class MkWorkspacePageContent;
class MkWorkspaceShell;
class NoteEditorMenuBar;
class QShortcut;
class QVBoxLayout;
class ReviewCardBackEditorState;
class ReviewSessionViewModel;
class WorkspaceEditorSplitController;
class WorkspaceKeyActions;
enum class MkOpenSourceFileResult;
struct WorkspacePageBindings;

// The outermost view of the workspace page. It owns the new-note, open-file and save shortcuts
// (Ctrl or Meta with N, O, S), whose commands the workspace key actions run, hands every other
// unhandled key to those actions, takes files dropped on the window, puts the menu bar above
// the shell in the desktop layout, derives the snapshot of each build from the controllers, and
// hides the right side panel when the window becomes too narrow for both panels, bringing it
// back once it is wide enough.
//
// A persistent view: the page hands it new inputs with setInputs on every rebuild, and the
// frame rebuilds itself with the same inputs when the window's width changes. It keeps its
// menu bar, shell and side-panel hosts across rebuilds.
class MkWorkspacePageFrame final : public QWidget
{
    Q_OBJECT

public:
    struct Inputs
    {
        // Must outlive the frame's use of it.
        const WorkspacePageBindings *bindings = nullptr;
        MkWorkspaceSurface surface = MkWorkspaceSurface::document;
        const ReviewCardBackEditorState *reviewEditor = nullptr;
        MkDocumentPaneController *activeController = nullptr;
        // The pane of the review card's source note while one is edited during a review.
        MkDocumentPaneController *reviewSourceController = nullptr;
        WorkspaceEditorSplitController *splitController = nullptr;
        MkWorkspaceDocumentSessionController *documentSession = nullptr;
        ReviewSessionViewModel *reviewSession = nullptr;
        WorkspaceKeyActions *keyActions = nullptr;
        // Whether the workspace page is still there; an empty query counts as mounted.
        std::function<bool()> isMounted;
        // The window width the page last reported.
        std::function<double()> lastWidth;
        std::function<void(double width)> reportWidth;
        // Shows the text in a transient bar for one second.
        std::function<void(const QString &text)> showMessage;
        // The theme of the editor column; the window's when none.
        std::optional<MkThemeData> documentTheme;
        std::optional<QString> documentFontFamily;
        std::optional<QString> documentCjkFontFamily;
        double documentZoomScale = 1.0;
        // The centre of the shell; the frame takes it as a child and keeps it across rebuilds.
        QPointer<MkWorkspacePageContent> content;
    };

    explicit MkWorkspacePageFrame(QWidget *parent = nullptr);
    ~MkWorkspacePageFrame() override;

    // Rebuilds with the new inputs.
    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }
    // Rebuilds with the current inputs.
    void rebuild();

    // The snapshot of the last build.
    const WorkspaceBuildState &buildState() const { return m_buildState; }
    int buildCount() const { return m_buildCount; }

    MkWorkspaceFileDropTarget *dropTarget() const { return m_dropTarget; }
    // Hidden in the compact layout.
    NoteEditorMenuBar *menuBar() const { return m_menuBar; }
    MkWorkspaceShell *shell() const { return m_shell; }
    MkLeftPanel *leftPanel() const { return m_leftPanel; }
    MkRightPanel *rightPanel() const { return m_rightPanel; }
    QList<QShortcut *> shortcuts() const { return m_shortcuts; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static QCoro::Task<MkOpenSourceFileResult>
    openDroppedFile(QPointer<MkWorkspaceDocumentSessionController> session, QString path);
    bool isMounted() const;
    double windowWidth() const;
    void scheduleSidePanelAdjustment(bool isCompact);
    WorkspaceBuildState deriveBuildState(bool isCompact);
    void applyDocumentStyle();
    void scheduleRebuild();
    void updateKeyboardInset(bool isCompact);

    Inputs m_inputs;
    WorkspaceBuildState m_buildState;
    int m_buildCount = 0;
    // The width the frame last built for, so a resize rebuilds only when it changes.
    std::optional<double> m_builtWidth;
    bool m_rebuildScheduled = false;
    // What the content was last styled with, so a rebuild restyles it only on a change.
    QPointer<QWidget> m_styledContent;
    std::optional<MkThemeData> m_appliedTheme;
    QStringList m_appliedFamilies;
    MkWorkspaceFileDropTarget *m_dropTarget;
    QWidget *m_skeleton;
    QVBoxLayout *m_skeletonLayout;
    NoteEditorMenuBar *m_menuBar;
    MkWorkspaceShell *m_shell;
    MkLeftPanel *m_leftPanel;
    MkRightPanel *m_rightPanel;
    QList<QShortcut *> m_shortcuts;
};
