#pragma once

// The domain and intent of a touch pointer's claim or commit, shared by the views that claim
// pointers (editor views included) and the workspace's touch coordinator that arbitrates them.

// Where a claim comes from, ranked in this order (0, 1, 2): a claim of a higher rank wins over
// lower ones on the same pointer.
enum class MkMobilePointerDomain
{
    local,
    document,
    workspace,
};

// What an owner wants to do with a pointer; only compared for equality.
enum class MkMobilePointerIntent
{
    concealedTableCellTap,
    contextMenu,
    directManipulation,
    documentContextMenu,
    documentSelection,
    documentTap,
    drawing,
    reviewQuestionSwipe,
    selectionHandleDrag,
    workspaceControl,
    workspacePanelSwipe,
};
