#pragma once

#include <functional>

class MkDocumentPaneController;

// What the tabs of the editor panes do, every one a callback of the host: the split
// controller's showing in a pane and the document session's closes (which confirm unsaved
// changes) and new tabs. A missing move or split callback leaves its context-menu entry out.
struct WorkspaceEditorTabActions
{
    using PaneCallback = std::function<void(MkDocumentPaneController *)>;
    using PaneIndexCallback = std::function<void(MkDocumentPaneController *, int paneIndex)>;

    PaneIndexCallback showInPane;
    PaneCallback close;
    PaneCallback closeOthers;
    std::function<void()> closeAll;
    PaneIndexCallback newTabAfter;
    PaneIndexCallback moveToOtherPane;
    PaneCallback splitDown;
};
