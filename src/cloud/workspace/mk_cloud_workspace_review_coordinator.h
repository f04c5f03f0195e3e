#pragma once

#include <QStringList>

#include <QCoroTask>

// Runs reviews of the active cloud workspace through its cloud runtime. No runtime runs yet, so
// it is never available and never runs a session.
class MkCloudWorkspaceReviewCoordinator
{
public:
    virtual ~MkCloudWorkspaceReviewCoordinator() = default;

    // A cloud runtime runs for the active cloud workspace, so its review can run now.
    virtual bool isAvailable() const { return false; }
    // The review session runs over cloud notes.
    virtual bool isSessionRunning() const { return false; }
    virtual QCoro::Task<void> startReview(QStringList paths);
    virtual QCoro::Task<void> startCustomRecall(QStringList paths);
    virtual QCoro::Task<void> exit();
    virtual QCoro::Task<void> resolveCardIdCollisions();
    // Stages the buffered review events in the cloud runtime; nothing is buffered yet.
    virtual QCoro::Task<void> flushPendingReviewEvents();
};
