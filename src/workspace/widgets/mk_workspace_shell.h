#pragma once

#include "workspace/mk_workspace_view_model_subscription.h"

#include "editor/note_editor/backing/mk_open_document_status.h"
#include "workspace/mk_workspace_build_state.h"
#include "workspace/widgets/compact/mk_compact_workspace_platform.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

class MkCloudWorkspaceActions;
class MkCompactWorkspaceLayout;
class MkScrollPosition;
class MkWorkspaceLayoutController;
class MkWorkspaceViewModel;
class PanelResizeDivider;
class QVBoxLayout;
class WorkspaceStatusBar;
struct WorkspacePageBindings;

// The workspace page below the menu bar. In the desktop layout: the left side panel, a divider,
// the editor column with the status bar at its bottom, a divider and the right side panel, side
// by side; the panels take the widths the user chose, shrunk (never below 220) when the window
// is too narrow. Dragging a divider changes the chosen width in the view model. The compact
// layout (MkCompactWorkspaceLayout) lets the panels slide over the editor column instead.
//
// A persistent view: the page hands it new inputs with setInputs whenever it rebuilds, and the
// shell also follows the view model's notifications and the active document's sync status by
// itself. It takes the three views it is given as its children and keeps them across rebuilds.
class MkWorkspaceShell final : public QWidget
{
    Q_OBJECT

public:
    struct Inputs
    {
        // Must outlive the shell's use of it.
        const WorkspacePageBindings *bindings = nullptr;
        // Its compact flag picks the layout; the status bar shows the label of its active
        // status document.
        WorkspaceShellState shell;
        QPointer<QWidget> leftPanel;
        QPointer<QWidget> centre;
        QPointer<QWidget> rightPanel;
        // The active pane's editor scroll position on the document surface; the compact
        // layout's page buttons follow it.
        QPointer<MkScrollPosition> editorScrollPosition = {};
    };

    explicit MkWorkspaceShell(QWidget *parent = nullptr,
                              MkCompactWorkspacePlatform compactPlatform = {});
    ~MkWorkspaceShell() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    // The label of the first active entry, else of the first entry, else "".
    static QString currentDocumentLabel(const QList<MkOpenDocumentStatus> &documents);

    bool isResizingLeftPanel() const { return m_resizingLeftPanel; }
    bool isResizingRightPanel() const { return m_resizingRightPanel; }
    PanelResizeDivider *leftDivider() const { return m_leftDivider; }
    PanelResizeDivider *rightDivider() const { return m_rightDivider; }
    QWidget *editorColumn() const { return m_editorColumn; }
    WorkspaceStatusBar *statusBar() const { return m_statusBar; }
    MkCompactWorkspaceLayout *compactLayout() const { return m_compact; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setResizingLeftPanel(bool value);
    void setResizingRightPanel(bool value);
    void updateResizeCursor();
    void adoptView(QPointer<QWidget> &slot, QWidget *view, QWidget *parent);
    void refresh();
    void refreshStatusBar();
    void layoutRow();
    const MkWorkspaceLayoutController &layoutController() const;
    MkWorkspaceViewModel *viewModel() const;
    MkCloudWorkspaceActions *cloudWorkspaceActions() const;

    Inputs m_inputs;
    MkWorkspaceViewModelSubscription m_viewModelSubscription;
    QPointer<MkCloudWorkspaceActions> m_listenedCloudActions;
    QMetaObject::Connection m_syncStatusConnection;
    QPointer<QWidget> m_leftPanel;
    QPointer<QWidget> m_centre;
    QPointer<QWidget> m_rightPanel;
    PanelResizeDivider *m_leftDivider;
    PanelResizeDivider *m_rightDivider;
    QWidget *m_editorColumn;
    QVBoxLayout *m_editorLayout;
    WorkspaceStatusBar *m_statusBar;
    MkCompactWorkspaceLayout *m_compact;
    bool m_resizingLeftPanel = false;
    bool m_resizingRightPanel = false;
    // Whether this shell holds an override cursor on the application.
    bool m_cursorOverridden = false;
};
