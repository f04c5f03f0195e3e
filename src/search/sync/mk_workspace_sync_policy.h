#pragma once

#include "foundation/mk_time.h"

#include <QString>

#include <chrono>
#include <optional>

// Why a full synchronisation of a workspace's index is asked for.
enum class WorkspaceSyncReason { startup, manualRefresh, rootChanged, appResumed, settingsChanged };

// The reason's name as logs write it: "startup", "manualRefresh", ...
QString toCode(WorkspaceSyncReason reason);

enum class WorkspaceSyncDecisionKind { skip, full };

struct WorkspaceSyncDecision
{
    WorkspaceSyncDecisionKind kind = WorkspaceSyncDecisionKind::skip;
    // Zero for every skip.
    std::chrono::milliseconds delay{0};

    bool operator==(const WorkspaceSyncDecision &) const = default;
};

// Decides whether and when a requested full synchronisation runs. Start-up and resume wait a few
// seconds and are skipped while the last completion is fresh; a refresh, a new root or new
// settings always synchronise at once.
struct WorkspaceSyncPolicy
{
    std::chrono::milliseconds fullSyncFreshness{30 * 60 * 1000};
    std::chrono::milliseconds startupDelay{5000};
    std::chrono::milliseconds resumeDelay{2000};

    // Fresh: the last completion is known and less than `fullSyncFreshness` before `now` (one in
    // the future counts as fresh).
    WorkspaceSyncDecision decide(bool isRunning, const std::optional<MkDateTime> &lastFullSyncAt,
                                 const MkDateTime &now, WorkspaceSyncReason reason) const;
};
