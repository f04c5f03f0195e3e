/*
 * Condenses the shell state into a small key and decides whether two successive keys differ in a
 * way that counts.
 */
#include "workspace/widgets/compact/mk_compact_workspace_rules.h"

#include "srs/review_session/mk_review_session_view_model.h"

MkCompactSnapshotKey MkCompactSnapshotKey::of(const WorkspaceShellState &shell)
{
    // The values go in by position; without a session the card counts as not shown.
    return {shell.isCompact,
            shell.surface,
            shell.isEditable,
            shell.hasEditTarget,
            shell.reviewSession != nullptr && shell.reviewSession->isShowingCard(),
            shell.reviewSession};
}

bool mkCompactSnapshotChanged(const MkCompactSnapshotKey &before, const MkCompactSnapshotKey &after)
{
    // While review stays up with a card showing, hasEditTarget flipping from true to false alone
    // gives no change; with the card hidden it does.
    const bool bothReview = before.surface == MkWorkspaceSurface::reviewSession
        && after.surface == MkWorkspaceSurface::reviewSession && after.cardShown;
    return before.isCompact != after.isCompact || before.surface != after.surface
        || before.isEditable != after.isEditable
        || (before.hasEditTarget != after.hasEditTarget && !bothReview)
        || before.cardShown != after.cardShown || before.reviewSession != after.reviewSession;
}
