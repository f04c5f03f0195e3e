/*
 * Adds the open-in entries to a file context menu and carries out the one chosen. Each entry holds
 * its enum value as a QVariant, and the handler maps that value to a slot of the view model. The
 * two slots that return a task run detached, so the handler returns without waiting for them.
 */
#include "workspace/helpers/mk_workspace_file_open_menu.h"

#include "l10n/mk_app_localizations.h"
#include "logging/mk_detached_task.h"
#include "ui/controls/mk_popup_menu.h"
#include "workspace/mk_workspace_view_model.h"

#include <QVariant>

void mkWorkspaceFileOpenMenuItems(MkPopupMenu &menu, const AppLocalizations &texts)
{
    mkPopupMenuItem(&menu, texts.actionOpenInNewTab(),
                    QVariant::fromValue(MkWorkspaceFileMenuAction::openInNewTab));
    mkPopupMenuItem(&menu, texts.actionOpenInSplitView(),
                    QVariant::fromValue(MkWorkspaceFileMenuAction::openInSplitView));
    mkPopupMenuItem(&menu, texts.actionOpenInNewWindow(),
                    QVariant::fromValue(MkWorkspaceFileMenuAction::openInNewInstance));
}

bool handleMkWorkspaceFileOpenMenuAction(MkWorkspaceFileMenuAction action, const QString &path,
                                         MkWorkspaceViewModel &viewModel)
{
    switch (action) {
    case MkWorkspaceFileMenuAction::openInNewTab:
        // The slot is tested first because calling an empty function object would throw.
        if (viewModel.openFileInNewTab) {
            viewModel.openFileInNewTab(path);
        }
        // True means that the action was recognised, not that a file opened: an unset slot gives
        // true as well.
        return true;
    case MkWorkspaceFileMenuAction::openInSplitView:
        if (viewModel.openFileInSplitView) {
            // A failure of the task is reported by the detached runner under this message, since
            // the result has already gone back to the caller.
            mkRunDetached(viewModel.openFileInSplitView(path),
                          QStringLiteral("Could not open the split view"),
                          QStringLiteral("file-open"));
        }
        return true;
    case MkWorkspaceFileMenuAction::openInNewInstance:
        if (viewModel.openInNewInstance) {
            mkRunDetached(viewModel.openInNewInstance(path),
                          QStringLiteral("Could not open a new window"),
                          QStringLiteral("file-open"));
        }
        return true;
    default:
        return false;
    }
}
