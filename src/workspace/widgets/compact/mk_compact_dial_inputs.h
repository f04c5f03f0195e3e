#pragma once

#include "workspace/mk_workspace_build_state.h"
#include "workspace/mk_workspace_side_panel.h"
#include "workspace/widgets/mobile/mk_mobile_action_dial.h"
#include "workspace/widgets/mobile_workspace_chrome/mk_mobile_title_overlay.h"

#include <functional>

class MkScrollPosition;
struct WorkspacePageBindings;

// What the compact layout itself gives the dial besides the page's actions.
struct MkCompactDialState
{
    bool isExpanded = false;
    bool isToolsPanelOpen = false;
    bool isKeyboardRestorePending = false;
    double toolsPanelHeight = 0;
    // The active editor's scroll position on the document surface; none elsewhere.
    const MkScrollPosition *scrollPosition = nullptr;
    std::function<void()> onToggleExpanded;
    std::function<void()> onCollapse;
    std::function<void()> onToggleToolsPanel;
    std::function<void(MkLeftPanelTab)> openLeftPanel;
    std::function<void(MkRightPanelTab)> openRightPanel;
};

// The dial's inputs for one rebuild: the snapshot's flags, the layout's state and the page's
// actions, each action left out where the page has none or the tab is not offered.
MobileActionDial::Inputs mkCompactDialInputs(const WorkspacePageBindings *bindings,
                                             const WorkspaceShellState &shell,
                                             const MkCompactDialState &state);

// The title overlay's document and navigation actions from the page bindings; opening the
// preferences first runs `closeDial`.
void mkFillTitleOverlayActions(MobileTitleOverlay::Inputs &inputs,
                               const WorkspacePageBindings &bindings,
                               std::function<void()> closeDial);
