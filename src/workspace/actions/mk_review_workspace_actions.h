#pragma once

#include "srs/review_session/mk_review_coordinator.h"
#include "srs/review_session/mk_review_session_view_model.h"

#include <QObject>
#include <QStringList>

#include <QCoroTask>

// The workspace's review commands. Reviews cannot be started yet: the session stays idle, and
// every command completes at once without an effect.
class ReviewWorkspaceActions : public QObject
{
    Q_OBJECT

public:
    explicit ReviewWorkspaceActions(QObject *parent = nullptr) : QObject(parent) {}

    ReviewCoordinator &reviewCoordinator() { return m_reviewCoordinator; }
    ReviewSessionViewModel &reviewSession() { return m_reviewSession; }

    QCoro::Task<void> startReview(QStringList files);
    // A recall over the given notes, as the index names them.
    virtual QCoro::Task<void> startCustomRecall(QStringList files);
    // Leaves the review page; completes at once while no review runs.
    QCoro::Task<void> exitReviewPage();

private:
    ReviewCoordinator m_reviewCoordinator;
    ReviewSessionViewModel m_reviewSession;
};
