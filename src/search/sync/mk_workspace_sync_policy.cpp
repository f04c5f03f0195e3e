/*
 * Decides from the running flag, the last completion time, the current time and the reason whether
 * a full synchronisation runs and after what delay. It keeps no state and reads no clock, so the
 * same inputs give the same decision.
 */
#include "search/sync/mk_workspace_sync_policy.h"

QString toCode(WorkspaceSyncReason reason)
{
    switch (reason) {
    case WorkspaceSyncReason::startup:
        return QStringLiteral("startup");
    case WorkspaceSyncReason::manualRefresh:
        return QStringLiteral("manualRefresh");
    case WorkspaceSyncReason::rootChanged:
        return QStringLiteral("rootChanged");
    case WorkspaceSyncReason::appResumed:
        return QStringLiteral("appResumed");
    case WorkspaceSyncReason::settingsChanged:
        return QStringLiteral("settingsChanged");
    }
    // Reached only by a value outside the enumerators, since the switch returns for each of them.
    return QStringLiteral("manualRefresh");
}

WorkspaceSyncDecision WorkspaceSyncPolicy::decide(bool isRunning,
                                                  const std::optional<MkDateTime> &lastFullSyncAt,
                                                  const MkDateTime &now,
                                                  WorkspaceSyncReason reason) const
{
    const WorkspaceSyncDecision skip{WorkspaceSyncDecisionKind::skip, std::chrono::milliseconds(0)};
    // Checked before the reason, so even a manual refresh is skipped during a run.
    if (isRunning) {
        return skip;
    }
    // The default 30 minutes become 1,800,000,000 microseconds. The comparison is strict: an age
    // of 29:59 is fresh, exactly 30:00 is not. Without a stored time the test is false and the run
    // goes ahead.
    const qint64 freshnessMicroseconds =
        std::chrono::duration_cast<std::chrono::microseconds>(fullSyncFreshness).count();
    const bool fresh = lastFullSyncAt
                       && now.microsecondsSinceEpoch() - lastFullSyncAt->microsecondsSinceEpoch()
                              < freshnessMicroseconds;
    switch (reason) {
    case WorkspaceSyncReason::startup:
        return fresh ? skip : WorkspaceSyncDecision{WorkspaceSyncDecisionKind::full, startupDelay};
    case WorkspaceSyncReason::appResumed:
        return fresh ? skip : WorkspaceSyncDecision{WorkspaceSyncDecisionKind::full, resumeDelay};
    case WorkspaceSyncReason::manualRefresh:
    case WorkspaceSyncReason::rootChanged:
    case WorkspaceSyncReason::settingsChanged:
        break;
    }
    return WorkspaceSyncDecision{WorkspaceSyncDecisionKind::full, std::chrono::milliseconds(0)};
}
