#pragma once

#include "workspace/mk_workspace_view_model_subscription.h"

#include "workspace/mk_workspace_build_state.h"
#include "workspace/widgets/mk_side_panel_tab_row.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

class MkDocumentPaneController;
class MkWorkspaceViewModel;
class NoteHistoryPanel;
class OutlinePanel;
class ReviewPanel;
class TodoPanel;
struct WorkspacePageBindings;

// The host of the left side panel: a row of tabs (outline, recall, todo, as far as they are
// available, and the recent notes) with a close button, and below it the selected tab's panel with the inputs the host
// derives from the view model, the active pane and the build's snapshot. Panel text follows the
// document zoom.
//
// A persistent view: the page hands it new inputs with setInputs on every build; it also follows
// the view model's notifications. The four panels are kept across rebuilds.
class MkLeftPanel final : public SidePanelHostFrame
{
    Q_OBJECT

public:
    struct Inputs
    {
        // Must outlive the host's use of it.
        const WorkspacePageBindings *bindings = nullptr;
        WorkspaceLeftPanelState state;
    };

    explicit MkLeftPanel(QWidget *parent = nullptr);
    ~MkLeftPanel() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    OutlinePanel *outlinePanel() const { return m_outline; }
    ReviewPanel *reviewPanel() const { return m_review; }
    TodoPanel *todoPanel() const { return m_todo; }
    NoteHistoryPanel *noteHistoryPanel() const { return m_notes; }

    // The close button: closes the compact layout's sliding panel when one is open, else hides
    // the panel.
    void close();
    // The recall over the open note while no workspace is active: saves it first, and does
    // nothing for a note without a file or when the save fails.
    QCoro::Task<void> startStandaloneCurrentMnemark();

private:
    struct NoteContext;

    void refresh() override;
    NoteContext noteContext() const;
    void refreshOutline();
    void refreshReview(const NoteContext &context);
    void refreshTodo(const NoteContext &context);
    void refreshNotes();
    MkWorkspaceViewModel *viewModel() const;

    Inputs m_inputs;
    MkWorkspaceViewModelSubscription m_viewModelSubscription;
    // The active pane when the content was last built.
    QPointer<MkDocumentPaneController> m_capturedPane;
    OutlinePanel *m_outline;
    ReviewPanel *m_review;
    TodoPanel *m_todo;
    NoteHistoryPanel *m_notes;
    bool m_refreshing = false;
};
