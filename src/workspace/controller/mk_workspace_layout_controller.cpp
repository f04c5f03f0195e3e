/*
 * Decides from plain widths how the workspace page is laid out: compact or normal, and how wide
 * the side panels may be. The functions keep no state and work on logical pixels, so the result
 * follows from the arguments and the breakpoints fixed at construction.
 */
#include "workspace/controller/mk_workspace_layout_controller.h"

#include <QWidget>

#include <algorithm>

const MkWorkspaceLayoutController &MkWorkspaceLayoutController::instance()
{
    static constexpr MkWorkspaceLayoutController controller;
    return controller;
}

MkWorkspaceLayoutMode MkWorkspaceLayoutController::modeForWidth(double width) const
{
    // A NaN compares false, so it falls through to normal.
    return width < m_compactBreakpoint ? MkWorkspaceLayoutMode::compact
                                       : MkWorkspaceLayoutMode::normal;
}

MkWorkspacePanelWidths MkWorkspaceLayoutController::panelWidthsForNormalLayout(
    bool leftPanelVisible, bool rightPanelVisible, double availableWidth, double leftPanelWidth,
    double rightPanelWidth) const
{
    const int visibleCount = int(leftPanelVisible) + int(rightPanelVisible);
    const double minimum = kMinimumPanelWidth * visibleCount;
    const double requested =
        (leftPanelVisible ? leftPanelWidth : 0) + (rightPanelVisible ? rightPanelWidth : 0);
    const double available = availableWidth - m_minimumEditorWidth - kDividerWidth * visibleCount;
    if (available >= requested) {
        // The chosen widths go back untouched, so a visible panel chosen below 220 stays that
        // narrow as long as everything fits.
        return {leftPanelWidth, rightPanelWidth};
    }
    // With the default limits, 900 available and panels of 300 and 380: 548 is left for panels,
    // 108 above the two minimums. The excesses are 80 and 160, so the panels become 220 + 36 = 256
    // and 220 + 72 = 292, together 548.
    const double extra = std::max(0.0, available - minimum);
    const double leftExcess =
        leftPanelVisible ? std::max(0.0, leftPanelWidth - kMinimumPanelWidth) : 0;
    const double rightExcess =
        rightPanelVisible ? std::max(0.0, rightPanelWidth - kMinimumPanelWidth) : 0;
    const double total = leftExcess + rightExcess;
    const auto shrunk = [&](double excess) {
        // With no excess to share, the test avoids dividing zero by zero.
        return total > 0 ? kMinimumPanelWidth + excess * extra / total : kMinimumPanelWidth;
    };
    return {leftPanelVisible ? shrunk(leftExcess) : leftPanelWidth,
            rightPanelVisible ? shrunk(rightExcess) : rightPanelWidth};
}

bool isMkCompactWorkspace(const QWidget &widget)
{
    const QWidget *window = widget.window();
    return MkWorkspaceLayoutController::instance().isCompactForWidth(
        window ? window->width() : widget.width());
}
