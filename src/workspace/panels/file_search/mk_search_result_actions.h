#pragma once

#include <QString>

#include <functional>
#include <optional>

class MkWorkspaceViewModel;
class QWidget;

// What the search panels and their result trees do through the view model's slots.

// The empty state's workspace action without an active workspace: the switcher when any
// workspace is registered, else the add-workspace dialog; an empty label when that slot is unset.
struct MkWorkspaceChoiceAction
{
    QString label;
    std::function<void()> action;
};
MkWorkspaceChoiceAction mkWorkspaceChoiceAction(const MkWorkspaceViewModel &model,
                                                const QWidget *context);

// Focuses `field` now and once more after the next frame if it still lacks the focus and
// `stillWanted` answers true: a field may only take the focus once it is shown.
void mkFocusFieldNowAndAfterNextFrame(QWidget *field, std::function<bool()> stillWanted);
// After the next frame, while `stillWanted` answers true, consumes a pending focus request and,
// when there was one, focuses `field` as above.
void mkFocusFieldOnRequest(QWidget *field, std::function<bool()> stillWanted,
                           std::function<bool()> consumeRequest);

// The active local workspace's root joined with an index path's segments; none without a local
// workspace or for a path that would leave the root.
std::optional<QString> mkWorkspaceIndexPath(const MkWorkspaceViewModel *model,
                                            const QString &relativePath);

// Shows a workspace folder: for a local workspace it is listed in the folder panel, whose tab is
// selected (a path that would leave the root shows nothing); for a cloud workspace the indexed
// folder opens.
void mkShowIndexedFolder(MkWorkspaceViewModel &model, const QString &relativePath);
