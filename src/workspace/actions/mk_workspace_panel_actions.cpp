/*
 * Carries out the side panel commands on the view model, asking for the page width anew on each
 * one to tell whether both panels fit. The calls share one remembered panel: autoHideSidePanel
 * sets it, restoreAutoHiddenSidePanelIfPossible consumes it, and an explicit command for that same
 * panel drops it, so a later widening cannot undo the user's choice.
 */
#include "workspace/actions/mk_workspace_panel_actions.h"

#include "workspace/mk_workspace_view_model.h"

WorkspacePanelActions::WorkspacePanelActions(MkWorkspaceViewModel &viewModel,
                                             std::function<double()> pageWidth,
                                             const MkWorkspaceLayoutController &layout,
                                             QObject *parent)
    : QObject(parent), m_viewModel(viewModel), m_pageWidth(std::move(pageWidth)), m_layout(layout)
{
}

bool WorkspacePanelActions::canShowBothSidePanels() const
{
    return (m_pageWidth ? m_pageWidth() : 0) >= m_layout.bothPanelsWidth();
}

void WorkspacePanelActions::forgetAutoHidden(MkWorkspaceSidePanel panel)
{
    if (m_autoHidden == panel) {
        m_autoHidden.reset();
    }
}

void WorkspacePanelActions::toggleLeftPanel()
{
    forgetAutoHidden(MkWorkspaceSidePanel::left);
    m_viewModel.toggleLeftPanelForLayout(canShowBothSidePanels());
}

void WorkspacePanelActions::toggleRightPanel()
{
    forgetAutoHidden(MkWorkspaceSidePanel::right);
    m_viewModel.toggleRightPanelForLayout(canShowBothSidePanels());
}

void WorkspacePanelActions::setLeftPanelVisible(bool visible)
{
    forgetAutoHidden(MkWorkspaceSidePanel::left);
    m_viewModel.setLeftPanelVisibleForLayout(visible, canShowBothSidePanels());
}

void WorkspacePanelActions::setRightPanelVisible(bool visible)
{
    forgetAutoHidden(MkWorkspaceSidePanel::right);
    m_viewModel.setRightPanelVisibleForLayout(visible, canShowBothSidePanels());
}

void WorkspacePanelActions::autoHideSidePanel()
{
    // Recorded whether or not the right panel was open: a call while it is already closed would
    // make the next restore open it.
    m_autoHidden = MkWorkspaceSidePanel::right;
    m_viewModel.setRightPanelVisible(false);
}

void WorkspacePanelActions::restoreAutoHiddenSidePanelIfPossible()
{
    // While the page is still too narrow the record stays, so a later call can try again.
    if (!m_autoHidden || !canShowBothSidePanels()) {
        return;
    }
    const MkWorkspaceSidePanel panel = *m_autoHidden;
    // Cleared before the view model is called, so a nested call finds nothing left to restore.
    m_autoHidden.reset();
    if (panel == MkWorkspaceSidePanel::right) {
        m_viewModel.setRightPanelVisible(true);
    } else {
        m_viewModel.setLeftPanelVisible(true);
    }
}
