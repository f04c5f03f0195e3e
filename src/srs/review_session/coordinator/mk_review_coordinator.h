#pragma once

#include "foundation/mk_paths.h"
#include "search/cards/mk_srs_card_index_store.h"
#include "search/sync/mk_workspace_index_file_system.h"
#include "srs/cards/mk_srs_card.h"
#include "srs/review_events/mk_srs_review_event.h"

#include <QFuture>
#include <QHash>
#include <QList>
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

class MkDocumentPaneController;
class ReviewCoordinatorSearch;
class ReviewSessionViewModel;
struct ReviewStaleLocalSource;

// The owners chosen for duplicated card ids, by id.
using SrsCardIdOwners = QHash<QString, SrsCard>;

// Asks the user which copy of each duplicated card id keeps it, over `context`; none when the
// user cancelled.
using CardIdCollisionResolutionDialog = std::function<QCoro::Task<std::optional<SrsCardIdOwners>>(
    SrsCardIdOwners suggestions, QList<SrsCardIdCollision> collisions, QWidget *context)>;

// What the coordinator is handed by the workspace page. The search and the session must outlive
// the coordinator; an empty callback gives nothing (no panes, no exclusions, no message).
struct ReviewCoordinatorDependencies
{
    // The page, for the duplicate-id dialog; gone once the page is.
    QPointer<QWidget> context;
    std::function<QList<MkDocumentPaneController *>()> documentControllers;
    // The active local workspace's recall exclusions, read afresh for every card.
    std::function<QStringList()> excludedFilePaths;
    std::function<QStringList()> excludedFolderPaths;
    // None: no index is open.
    ReviewCoordinatorSearch *searchController = nullptr;
    ReviewSessionViewModel *reviewSession = nullptr;
    std::function<void(const QString &)> showMessage;
    // None: nothing is resolved.
    CardIdCollisionResolutionDialog showResolutionDialog;
    const MkPathRules *pathRules = &MkPathRules::host();
};

// Joins the page's review session to the local workspace: builds the queue of a scheduled review
// or a recall from the search index, refuses to start while card ids are duplicated, records every
// rating's event in the index at once and writes the buffered events to the workspace's review log
// in batches, keeps the index in step with notes the session found changed or gone, re-indexes
// the notes it wrote when the session ends, and resolves duplicate card ids. One per page.
class ReviewCoordinator : public QObject
{
    Q_OBJECT

public:
    // A flush starts once this many events are buffered.
    static constexpr qsizetype kFlushThreshold = 50;

    explicit ReviewCoordinator(ReviewCoordinatorDependencies dependencies = {},
                               QObject *parent = nullptr);
    ~ReviewCoordinator() override;

    // Hands the session back to local notes: no source adapter, this coordinator's event sink and
    // the index's re-index of a written note.
    virtual void restoreLocalSessionBindings();
    // A scheduled review of the due cards of the notes (all of them when empty).
    virtual QCoro::Task<void> startReview(QStringList paths);
    // A recall of all cards of the notes, with or without the review exclusions.
    virtual QCoro::Task<void> startCustomRecall(QStringList paths, bool applyExclusions);
    // Saves the pending answer, writes the events, waits for the index reconciliations,
    // re-indexes the written notes and resets the session; any failure keeps the session.
    virtual QCoro::Task<void> exit();
    virtual QCoro::Task<void> resolveCardIdCollisions();
    // Writes the buffered events as one batch; true when there was nothing to write or the write
    // succeeded. One flush at a time: a caller during a flush gets the running one.
    virtual QFuture<bool> flushPendingReviewEvents();
    // Stops following the session.
    void dispose();

    const QList<SrsReviewEvent> &pendingEvents() const { return m_pendingEvents; }
    const std::optional<QString> &pendingEventsRoot() const { return m_pendingEventsRoot; }
    bool isFlushing() const { return m_activeFlush.has_value(); }

private:
    struct FlushRun;

    QCoro::Task<void> startSession(bool loadAllCards, bool applyExclusions, QStringList paths);
    void recordEvent(const SrsReviewEvent &event);
    void onSessionChanged();
    void startDetachedFlush();
    static QCoro::Task<void> runFlush(QPointer<ReviewCoordinator> self,
                                      ReviewCoordinatorSearch *search,
                                      std::shared_ptr<FlushRun> run);
    void enqueueSourceReconciliation(std::function<QCoro::Task<void>()> operation);
    QCoro::Task<bool> flushSourceReconciliation();
    ReviewCoordinatorSearch &search() const;
    void show(const QString &message) const;
    void enqueueStaleReconciliation(const ReviewStaleLocalSource &stale);
    static QCoro::Task<void> reindexFile(QPointer<ReviewCoordinator> self, QString path);
    static QCoro::Task<void> reindexSnapshot(QPointer<ReviewCoordinator> self, QString path,
                                             QString source, WorkspaceEntryStatus expectedStat);

    ReviewCoordinatorDependencies m_dependencies;
    QList<SrsReviewEvent> m_pendingEvents;
    std::optional<QFuture<bool>> m_activeFlush;
    std::shared_ptr<FlushRun> m_activeFlushRun;
    std::optional<QString> m_pendingEventsRoot;
    // The tail of the chain of index reconciliations, and the promise behind it.
    std::optional<QFuture<void>> m_sourceReconciliation;
    std::shared_ptr<QPromise<void>> m_sourceReconciliationLink;
    QMetaObject::Connection m_sessionConnection;
};
