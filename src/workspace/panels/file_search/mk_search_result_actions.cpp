/*
 * Connects the search panels to the workspace view model: it picks the empty state's action, moves
 * the keyboard focus into a field across frames, and turns index paths into folders to show. The
 * view model's slots may be unset, so each one is tested before it is called; the asynchronous
 * ones run detached, with a message to log under the shared area. The focus helpers hold their
 * field through a QPointer, since it may be destroyed before the next frame comes.
 */
#include "workspace/panels/file_search/mk_search_result_actions.h"

#include "foundation/mk_paths.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_detached_task.h"
#include "ui/mk_frame_callback.h"
#include "ui/mk_view_context.h"
#include "workspace/mk_workspace_view_model.h"

#include <QPointer>
#include <QWidget>

namespace {

const QString kSearchActionsLogArea = QStringLiteral("search");

} // namespace

MkWorkspaceChoiceAction mkWorkspaceChoiceAction(const MkWorkspaceViewModel &model,
                                                const QWidget *context)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(context);
    const bool known = !model.localWorkspaces().isEmpty() || !model.cloudWorkspaces().isEmpty();
    // The reference picks one of the two slots without copying it; the lambda below captures it by
    // value, so the returned action holds its own copy of the callable.
    const MkWorkspaceViewModel::AsyncAction &slot =
        known ? model.showWorkspaceSwitcher : model.showAddWorkspaceDialog;
    if (!slot) {
        return {};
    }
    return {known ? texts.actionSwitchWorkspace() : texts.actionAddWorkspace(), [slot] {
                mkRunDetached(slot(), QStringLiteral("Could not show the workspaces"),
                              kSearchActionsLogArea);
            }};
}

void mkFocusFieldNowAndAfterNextFrame(QWidget *field, std::function<bool()> stillWanted)
{
    field->setFocus(Qt::OtherFocusReason);
    const QPointer<QWidget> guarded(field);
    mkAfterNextFrame(field, [guarded, stillWanted = std::move(stillWanted)] {
        // The guard is tested first: a field destroyed in the meantime ends the callback before
        // stillWanted is asked.
        if (guarded && !guarded->hasFocus() && stillWanted()) {
            guarded->setFocus(Qt::OtherFocusReason);
        }
    });
}

void mkFocusFieldOnRequest(QWidget *field, std::function<bool()> stillWanted,
                           std::function<bool()> consumeRequest)
{
    const QPointer<QWidget> guarded(field);
    mkAfterNextFrame(field, [guarded, stillWanted = std::move(stillWanted),
                             consumeRequest = std::move(consumeRequest)] {
        // The order matters: consumeRequest runs last, so the request stays pending when the field
        // is gone or no longer wanted.
        if (guarded && stillWanted() && consumeRequest()) {
            mkFocusFieldNowAndAfterNextFrame(guarded, stillWanted);
        }
    });
}

std::optional<QString> mkWorkspaceIndexPath(const MkWorkspaceViewModel *model,
                                            const QString &relativePath)
{
    const std::optional<MkWorkspaceConfig> workspace =
        model != nullptr ? model->activeLocalWorkspace() : std::nullopt;
    if (!workspace) {
        return std::nullopt;
    }
    // Leading, trailing and doubled slashes drop out, so "/docs//a/" is joined below the root as
    // "docs/a".
    const QStringList segments = relativePath.split(u'/', Qt::SkipEmptyParts);
    // The index's paths are data: one that would leave the root has no place to open.
    return MkPathRules::host().safeJoinRelativePath(workspace->rootDirectory(),
                                                    segments.join(u'/'));
}

void mkShowIndexedFolder(MkWorkspaceViewModel &model, const QString &relativePath)
{
    if (model.activeLocalWorkspace()) {
        const std::optional<QString> path = mkWorkspaceIndexPath(&model, relativePath);
        if (!path) {
            return;
        }
        if (model.updateFileEntries) {
            model.updateFileEntries(*path);
        }
        // The tab is selected even when updateFileEntries is unset.
        model.setActiveRightPanelTab(MkRightPanelTab::files);
    } else if (model.activeCloudWorkspace() && model.openIndexedDirectory) {
        mkRunDetached(model.openIndexedDirectory(relativePath),
                      QStringLiteral("Could not open folder"), kSearchActionsLogArea);
    }
}
