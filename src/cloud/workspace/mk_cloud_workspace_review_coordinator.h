#pragma once

#include "cloud/mk_cloud_workspace_config.h"
#include "search/cards/mk_srs_card_id_document_update.h"
#include "srs/review_session/coordinator/mk_review_coordinator.h"

#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class MkCloudRuntimeClient;
class MkCloudWorkspaceActions;
class ReviewCoordinatorSearch;
class ReviewSessionViewModel;

// What the workspace page hands the cloud review coordinator. The actions, the search and the
// session must outlive the coordinator; an empty callback gives nothing (no message, no dialog),
// and an empty start check lets every start go on.
struct MkCloudWorkspaceReviewCoordinatorDependencies
{
    MkCloudWorkspaceActions *cloudWorkspaceActions = nullptr;
    std::function<QCoro::Task<bool>()> canStartReview;
    // Points the session back at local notes.
    std::function<void()> restoreLocalBindings;
    ReviewCoordinatorSearch *searchController = nullptr;
    ReviewSessionViewModel *reviewSession = nullptr;
    std::function<void(const QString &)> showMessage;
    // The page, for the duplicate-id dialog; gone once the page is.
    QPointer<QWidget> context;
    CardIdCollisionResolutionDialog showResolutionDialog;
};

// Runs the page's review session over the active cloud workspace in place of the local
// coordinator: starts reviews and recalls over the cloud index's cards with a cloud source in
// the session, counts the session's review events (which the worker staged with each rating)
// and has the worker turn them into upload batches, leaves the session only once they are
// queued, and resolves duplicate card ids in cloud notes. One per page, on the interface thread.
class MkCloudWorkspaceReviewCoordinator : public QObject
{
    Q_OBJECT

public:
    // A flush starts once this many events are counted.
    static constexpr int kFlushThreshold = 50;
    static inline const QString kLogArea = QStringLiteral("cloud review");
    static inline const QString kEventsLogArea = QStringLiteral("cloud review events");
    static inline const QString kCacheUnavailable =
        QStringLiteral("The local cloud workspace cache is not available.");

    explicit MkCloudWorkspaceReviewCoordinator(
        MkCloudWorkspaceReviewCoordinatorDependencies dependencies = {}, QObject *parent = nullptr);
    ~MkCloudWorkspaceReviewCoordinator() override;

    // A runtime runs for the active cloud workspace, so reviews go through this coordinator.
    virtual bool isAvailable() const;
    // A session started here runs (until its exit, even once finished).
    virtual bool active() const { return m_active; }
    int pendingEventCount() const { return m_pendingEventCount; }

    // A scheduled review of the due cards of the notes (all of them when empty).
    virtual QCoro::Task<void> startReview(QStringList paths);
    // A recall of all cards of the notes (all of them when empty).
    virtual QCoro::Task<void> startCustomRecall(QStringList paths);
    // Leaves the session once the pending answer is saved and the events are queued; nothing
    // while no session of this coordinator runs.
    virtual QCoro::Task<void> exit();
    virtual QCoro::Task<void> resolveCardIdCollisions();
    // Has the worker batch the counted events; true when there were none or it did. One flush
    // at a time: a caller during a flush gets the running one.
    virtual QFuture<bool> flushPendingReviewEvents();
    // Stops following the session.
    void dispose();

    // What the user is told after a resolution.
    static QString resolutionReport(const SrsCardIdResolutionResult &result);

private:
    struct FlushRun;

    QCoro::Task<void> start(bool customRecall, QStringList paths);
    void recordEvent(const SrsReviewEvent &event);
    void onSessionChanged();
    static QCoro::Task<void> runFlush(QPointer<MkCloudWorkspaceReviewCoordinator> self,
                                      std::shared_ptr<MkCloudRuntimeClient> runtime,
                                      std::shared_ptr<FlushRun> run);
    std::shared_ptr<MkCloudRuntimeClient> activeRuntime() const;
    std::optional<MkCloudWorkspaceConfig> activeWorkspace() const;
    void show(const QString &message) const;

    MkCloudWorkspaceReviewCoordinatorDependencies m_dependencies;
    int m_pendingEventCount = 0;
    std::optional<QFuture<bool>> m_flushInFlight;
    std::shared_ptr<FlushRun> m_flushRun;
    bool m_active = false;
    QMetaObject::Connection m_sessionConnection;
};
