#pragma once

#include <QCoroTask>

// Runs reviews of the active cloud workspace through its cloud runtime. No runtime runs yet.
class MkCloudWorkspaceReviewCoordinator
{
public:
    // A cloud runtime runs for the active cloud workspace, so its review can run now.
    bool isAvailable() const { return false; }
    // Stages the buffered review events in the cloud runtime; nothing is buffered yet.
    QCoro::Task<void> flushPendingReviewEvents();
};
