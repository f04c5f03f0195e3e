#pragma once

// The side panels' tabs and sides, in declaration order. The review tab is shown as the recall
// panel; the notes tab (the open panes and the recent notes) is named by no setting, so it is
// always there.
enum class MkLeftPanelTab
{
    outline,
    review,
    todo,
    notes,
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
