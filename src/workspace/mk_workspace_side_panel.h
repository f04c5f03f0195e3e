#pragma once

// The side panels' tabs and sides, in declaration order. The review tab is shown as the recall
// panel.
enum class MkLeftPanelTab
{
    outline,
    review,
    todo,
};

enum class MkRightPanelTab
{
    files,
    search,
    fullTextSearch,
};

enum class MkWorkspaceSidePanel
{
    left,
    right,
};
