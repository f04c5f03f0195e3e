#pragma once

#include <QString>

class AppLocalizations;
class MkPopupMenu;
class MkWorkspaceViewModel;

// The entries of the file context menus of the folder panel, the result trees and the review
// panel. The three open-in actions are handled here; the panels handle the rest.
enum class MkWorkspaceFileMenuAction {
    openInNewTab,
    openInSplitView,
    openInNewInstance,
    openFolder,
    showInExplorer,
    rename,
    remove,
    copy,
    cut,
    paste,
    restore,
    recallAllCards,
};

// Appends "Open in New Tab", "Open in Split View" and "Open in New Window", in this order.
void mkWorkspaceFileOpenMenuItems(MkPopupMenu &menu, const AppLocalizations &texts);

// Runs an open-in action through the view model's slot (an unset slot does nothing) and answers
// true; any other action answers false, for the caller to handle.
bool handleMkWorkspaceFileOpenMenuAction(MkWorkspaceFileMenuAction action, const QString &path,
                                         MkWorkspaceViewModel &viewModel);
