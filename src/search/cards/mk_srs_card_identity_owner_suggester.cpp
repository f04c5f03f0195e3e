/*
 * Proposes an owner for each shared id by counting, per copy, the id's review events recorded
 * under that copy's note. Events are grouped by id first, so each collision looks only at its own.
 * Copies within one note get equal counts, as events are matched by path alone.
 */
#include "search/cards/mk_srs_card_identity_owner_suggester.h"

#include "search/cards/mk_srs_card_occurrence.h"

#include <QHash>

MkInsertionOrderedMap<SrsCard> SrsCardIdentityOwnerSuggester::suggest(
    const QList<SrsCardIdCollision> &collisions, const QList<SrsReviewEvent> &events) const
{
    QHash<QString, QList<SrsReviewEvent>> eventsById;
    for (const SrsReviewEvent &event : events) {
        eventsById[event.id()].append(event);
    }
    MkInsertionOrderedMap<SrsCard> suggestions;
    for (const SrsCardIdCollision &collision : collisions) {
        // suggestForCollision starts from the first sorted occurrence and so needs at least one;
        // an empty collision gets no suggestion.
        if (collision.occurrences.isEmpty()) {
            continue;
        }
        suggestions.insertOrAssign(collision.cardId,
                           suggestForCollision(collision.occurrences,
                                               eventsById.value(collision.cardId)));
    }
    return suggestions;
}

SrsCard SrsCardIdentityOwnerSuggester::suggestForCollision(const QList<SrsCard> &occurrences,
                                                           const QList<SrsReviewEvent> &events) const
{
    const QList<SrsCard> sorted = sortedSrsCardOccurrences(occurrences);
    SrsCard best = sorted.first();
    qsizetype bestCount = -1;
    for (const SrsCard &occurrence : sorted) {
        const qsizetype count = std::count_if(
            events.cbegin(), events.cend(), [this, &occurrence](const SrsReviewEvent &event) {
                return m_rules->equals(event.path(), occurrence.filePath());
            });
        // Only a higher count wins: with 2, 5 and 5 events the second copy is kept. Without events
        // the first copy's 0 beats -1 and no later 0 replaces it.
        if (count > bestCount) {
            best = occurrence;
            bestCount = count;
        }
    }
    return best;
}
