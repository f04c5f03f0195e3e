#pragma once

#include "workspace/mk_workspace_build_state.h"

#include <QList>

#include <functional>

// The side panel shown over the editor in the compact layout.
enum class MobileWorkspacePanel
{
    none,
    left,
    right,
};

// What of one shell snapshot the compact layout compares with the next. Whether a card shows is
// taken when the snapshot arrives, since the review session object changes in place.
struct MkCompactSnapshotKey
{
    bool isCompact = false;
    MkWorkspaceSurface surface = MkWorkspaceSurface::start;
    bool isEditable = false;
    bool hasEditTarget = false;
    bool cardShown = false;
    const ReviewSessionViewModel *reviewSession = nullptr;

    static MkCompactSnapshotKey of(const WorkspaceShellState &shell);
};

// Whether a new snapshot changes what the dial and the tools panel act on: the layout, the
// surface, editability, the edit target (not while one review card follows another), whether a
// card shows, or the review session itself.
bool mkCompactSnapshotChanged(const MkCompactSnapshotKey &before, const MkCompactSnapshotKey &after);

// One swipe over an open panel: the next tab (forward) or the previous one, closing the panel
// past either end or when there are no tabs; an unknown current tab selects the first.
template <typename Tab>
void mkCyclePanelTabOrClose(const QList<Tab> &tabs, Tab current, bool forward,
                            const std::function<void(Tab)> &select,
                            const std::function<void()> &close)
{
    if (tabs.isEmpty()) {
        close();
        return;
    }
    const qsizetype index = tabs.indexOf(current);
    if (index < 0) {
        select(tabs.first());
        return;
    }
    const qsizetype next = forward ? index + 1 : index - 1;
    if (next < 0 || next >= tabs.size()) {
        close();
        return;
    }
    select(tabs.at(next));
}
