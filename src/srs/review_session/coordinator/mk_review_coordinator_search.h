#pragma once

#include "search/cards/mk_srs_card_id_document_update.h"
#include "search/cards/mk_srs_card_index_store.h"
#include "search/sync/mk_workspace_index_file_system.h"
#include "srs/cards/mk_srs_card.h"
#include "srs/review_events/mk_srs_review_event.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <optional>

class NoteSearchController;

// What the review coordinator uses of the active workspace's search index. The base class acts
// as if no index were open: loads are empty, there is no root, and a batch write answers false.
class ReviewCoordinatorSearch
{
public:
    virtual ~ReviewCoordinatorSearch() = default;

    // The active local workspace's root folder.
    virtual std::optional<QString> searchRootDirectory() const { return std::nullopt; }
    virtual QList<SrsCard> loadDueSrsCards() { return {}; }
    virtual QList<SrsCard> loadAllSrsCards() { return {}; }
    virtual QList<SrsCardIdCollision> loadSrsCardIdCollisions() { return {}; }
    virtual QList<SrsReviewEvent> loadSrsReviewEventsForCardIds(const QSet<QString> &)
    {
        return {};
    }
    // Queued; returns at once.
    virtual void recordSrsReviewEvent(const SrsReviewEvent &) {}
    // The two re-index operations report their own failures and never fail.
    virtual QCoro::Task<void> upsertMarkdownFile(QString path);
    virtual QCoro::Task<void> upsertMarkdownSnapshot(QString path, QString source,
                                                     WorkspaceEntryStatus expectedStat);
    // True once the events are written as one batch (or there were none).
    virtual QCoro::Task<bool> writeLocalReviewEventBatch(QList<SrsReviewEvent> events,
                                                         std::optional<QString> rootDirectory);
    virtual QCoro::Task<void> syncAllLocalReviewEvents();
    // The empty result on failure, which the controller reports itself.
    virtual QCoro::Task<SrsCardIdResolutionResult>
    resolveSrsCardIdCollisions(QHash<QString, SrsCard> chosenOwners);

    // The one without an index, for a coordinator handed none.
    static ReviewCoordinatorSearch &none();
};

// The note search controller of a workspace page; once the controller is gone it acts as if no
// index were open.
class NoteSearchReviewCoordinatorSearch final : public ReviewCoordinatorSearch
{
public:
    explicit NoteSearchReviewCoordinatorSearch(NoteSearchController &controller);

    std::optional<QString> searchRootDirectory() const override;
    QList<SrsCard> loadDueSrsCards() override;
    QList<SrsCard> loadAllSrsCards() override;
    QList<SrsCardIdCollision> loadSrsCardIdCollisions() override;
    QList<SrsReviewEvent> loadSrsReviewEventsForCardIds(const QSet<QString> &cardIds) override;
    void recordSrsReviewEvent(const SrsReviewEvent &event) override;
    QCoro::Task<void> upsertMarkdownFile(QString path) override;
    QCoro::Task<void> upsertMarkdownSnapshot(QString path, QString source,
                                             WorkspaceEntryStatus expectedStat) override;
    QCoro::Task<bool> writeLocalReviewEventBatch(QList<SrsReviewEvent> events,
                                                 std::optional<QString> rootDirectory) override;
    QCoro::Task<void> syncAllLocalReviewEvents() override;
    QCoro::Task<SrsCardIdResolutionResult>
    resolveSrsCardIdCollisions(QHash<QString, SrsCard> chosenOwners) override;

private:
    QPointer<NoteSearchController> m_controller;
};
