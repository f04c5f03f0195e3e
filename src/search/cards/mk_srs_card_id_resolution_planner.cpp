/*
 * Turns the collisions and the user's choices into a plan, one collision at a time, with child ids
 * that avoid the ids in use. Occurrences are sorted first, which fixes both the fallback owner and
 * the order in which the other copies get their child ids.
 */
#include "search/cards/mk_srs_card_id_resolution_planner.h"

#include "search/cards/mk_srs_card_occurrence.h"

SrsCardIdPlan SrsCardIdResolutionPlanner::plan(const QList<SrsCard> &allCards,
                                               const QList<SrsCardIdCollision> &collisions,
                                               const QHash<QString, SrsCard> &chosenOwners,
                                               const QStringList &reviewEventCardIds) const
{
    SrsCardIdPlanBuilder plan(srsCardIdsInUse(allCards, reviewEventCardIds));
    for (const SrsCardIdCollision &collision : collisions) {
        plan.addCollision(collision.cardId);
        const QList<SrsCard> sorted = sortedSrsCardOccurrences(collision.occurrences);
        std::optional<SrsCard> owner;
        const auto chosen = chosenOwners.constFind(collision.cardId);
        if (chosen == chosenOwners.cend()) {
            // A collision that appeared after the choice goes to its first occurrence.
            if (!sorted.isEmpty()) {
                owner = sorted.first();
            }
        } else {
            // Takes the current occurrence, not the card passed in as the choice, so the plan's
            // owner holds what the index has now.
            for (const SrsCard &occurrence : sorted) {
                if (isSameSrsCardOccurrence(occurrence, *chosen)) {
                    owner = occurrence;
                    break;
                }
            }
        }
        // Reached when the chosen copy is gone or the collision has no occurrences. The id stays
        // shared instead of going to a copy the user did not pick.
        if (!owner) {
            plan.addUnresolved(collision.cardId);
            continue;
        }
        plan.assignOwner(collision.cardId, *owner, sorted);
    }
    return plan.build();
}
