/*
 * Supplies the review coordinator's index operations in two forms: one that does nothing, and one
 * that forwards to a note search controller. The forwarding form checks its guarded pointer at
 * every call, and once the controller is destroyed it gives the same answers as the form without
 * an index. Callers therefore need no null check of their own, but an empty list can mean either
 * no data or no controller.
 */
#include "srs/review_session/coordinator/mk_review_coordinator_search.h"

#include "search/controller/mk_note_search_controller.h"

QCoro::Task<void> ReviewCoordinatorSearch::upsertMarkdownFile(QString)
{
    co_return;
}

QCoro::Task<void> ReviewCoordinatorSearch::upsertMarkdownSnapshot(QString, QString,
                                                                  WorkspaceEntryStatus)
{
    co_return;
}

QCoro::Task<bool> ReviewCoordinatorSearch::writeLocalReviewEventBatch(QList<SrsReviewEvent> events,
                                                                      std::optional<QString>)
{
    // An empty batch counts as written, while events that cannot be stored answer false: 0 events
    // give true, 3 give false.
    co_return events.isEmpty();
}

QCoro::Task<void> ReviewCoordinatorSearch::syncAllLocalReviewEvents()
{
    co_return;
}

QCoro::Task<SrsCardIdResolutionResult>
ReviewCoordinatorSearch::resolveSrsCardIdCollisions(QHash<QString, SrsCard>)
{
    co_return SrsCardIdResolutionResult();
}

ReviewCoordinatorSearch &ReviewCoordinatorSearch::none()
{
    // Built on the first call and shared by all callers until the program ends; the class has no
    // data members, so they share no state.
    static ReviewCoordinatorSearch search;
    return search;
}

// Keeps a QPointer, which does not own the controller and turns null when it is destroyed.
NoteSearchReviewCoordinatorSearch::NoteSearchReviewCoordinatorSearch(
    NoteSearchController &controller)
    : m_controller(&controller)
{
}

std::optional<QString> NoteSearchReviewCoordinatorSearch::searchRootDirectory() const
{
    return m_controller ? m_controller->searchRootDirectory() : std::nullopt;
}

QList<SrsCard> NoteSearchReviewCoordinatorSearch::loadDueSrsCards()
{
    return m_controller ? m_controller->loadDueSrsCards() : QList<SrsCard>();
}

QList<SrsCard> NoteSearchReviewCoordinatorSearch::loadAllSrsCards()
{
    return m_controller ? m_controller->loadAllSrsCards() : QList<SrsCard>();
}

QList<SrsCardIdCollision> NoteSearchReviewCoordinatorSearch::loadSrsCardIdCollisions()
{
    return m_controller ? m_controller->loadSrsCardIdCollisions() : QList<SrsCardIdCollision>();
}

QList<SrsReviewEvent>
NoteSearchReviewCoordinatorSearch::loadSrsReviewEventsForCardIds(const QSet<QString> &cardIds)
{
    return m_controller ? m_controller->loadSrsReviewEventsForCardIds(cardIds)
                        : QList<SrsReviewEvent>();
}

void NoteSearchReviewCoordinatorSearch::recordSrsReviewEvent(const SrsReviewEvent &event)
{
    if (m_controller) {
        m_controller->recordSrsReviewEvent(event);
    }
}

// The path is taken by value so that the coroutine frame owns it across suspension. QCoro tasks
// start eagerly, so the check and the forwarded call run before the caller gets the task back.
QCoro::Task<void> NoteSearchReviewCoordinatorSearch::upsertMarkdownFile(QString path)
{
    if (m_controller) {
        co_await m_controller->upsertMarkdownFile(std::move(path));
    }
}

QCoro::Task<void> NoteSearchReviewCoordinatorSearch::upsertMarkdownSnapshot(
    QString path, QString source, WorkspaceEntryStatus expectedStat)
{
    if (m_controller) {
        co_await m_controller->upsertMarkdownSnapshot(std::move(path), std::move(source),
                                                      expectedStat);
    }
}

QCoro::Task<bool>
NoteSearchReviewCoordinatorSearch::writeLocalReviewEventBatch(QList<SrsReviewEvent> events,
                                                              std::optional<QString> rootDirectory)
{
    // Must match the base class's answer, so that unsaved events are not reported as written.
    if (!m_controller) {
        co_return events.isEmpty();
    }
    co_return co_await m_controller->writeLocalReviewEventBatch(std::move(events),
                                                                std::move(rootDirectory));
}

QCoro::Task<void> NoteSearchReviewCoordinatorSearch::syncAllLocalReviewEvents()
{
    if (m_controller) {
        co_await m_controller->syncAllLocalReviewEvents();
    }
}

QCoro::Task<SrsCardIdResolutionResult>
NoteSearchReviewCoordinatorSearch::resolveSrsCardIdCollisions(
    QHash<QString, SrsCard> chosenOwners)
{
    // Without a controller the result is default-constructed, so it does not tell the caller why
    // nothing was resolved.
    if (!m_controller) {
        co_return SrsCardIdResolutionResult();
    }
    co_return co_await m_controller->resolveSrsCardIdCollisions(std::move(chosenOwners));
}
