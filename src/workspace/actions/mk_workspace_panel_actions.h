#pragma once

#include "workspace/controller/mk_workspace_layout_controller.h"
#include "workspace/mk_workspace_side_panel.h"

#include <QObject>

#include <functional>
#include <optional>

class MkWorkspaceViewModel;

// Shows, hides and toggles the side panels under one rule: both may be open together only while
// the page is at least as wide as the layout's both-panels width; below it, opening one closes
// the other. A right panel hidden because the window narrowed comes back once it is wide enough.
class WorkspacePanelActions : public QObject
{
    Q_OBJECT

public:
    // The view model must outlive the actions; `pageWidth` is the page's last laid-out width
    // (0 before the first layout).
    WorkspacePanelActions(MkWorkspaceViewModel &viewModel, std::function<double()> pageWidth,
                          const MkWorkspaceLayoutController &layout =
                              MkWorkspaceLayoutController::instance(),
                          QObject *parent = nullptr);

    bool canShowBothSidePanels() const;
    const std::optional<MkWorkspaceSidePanel> &autoHiddenSidePanel() const { return m_autoHidden; }

    void toggleLeftPanel();
    void toggleRightPanel();
    void setLeftPanelVisible(bool visible);
    void setRightPanelVisible(bool visible);
    // Hides the right panel and remembers that it was hidden for want of width.
    void autoHideSidePanel();
    void restoreAutoHiddenSidePanelIfPossible();

private:
    void forgetAutoHidden(MkWorkspaceSidePanel panel);

    MkWorkspaceViewModel &m_viewModel;
    std::function<double()> m_pageWidth;
    const MkWorkspaceLayoutController &m_layout;
    std::optional<MkWorkspaceSidePanel> m_autoHidden;
};
