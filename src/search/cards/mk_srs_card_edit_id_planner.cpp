/*
 * Turns the collisions that touch one edited file into a plan of id changes. Each collision is
 * reduced to its copies in that file: none skips it, one makes that copy the owner, and more leave
 * the id unresolved.
 */
#include "search/cards/mk_srs_card_edit_id_planner.h"

#include "search/cards/mk_srs_card_occurrence.h"

SrsCardIdPlan SrsCardEditIdPlanner::plan(const QList<SrsCard> &allCards,
                                         const QList<SrsCardIdCollision> &collisions,
                                         const QString &editedRelativePath,
                                         const QStringList &reviewEventCardIds) const
{
    // Ids found only in review events count as in use too, not just those of current cards.
    SrsCardIdPlanBuilder plan(srsCardIdsInUse(allCards, reviewEventCardIds));
    for (const SrsCardIdCollision &collision : collisions) {
        QList<SrsCard> inFile;
        for (const SrsCard &occurrence : collision.occurrences) {
            if (m_rules->equals(occurrence.filePath(), editedRelativePath)) {
                inFile.append(occurrence);
            }
        }
        if (inFile.isEmpty()) {
            continue;
        }
        // Recorded before the branch, so unresolved collisions are part of the plan as well.
        plan.addCollision(collision.cardId);
        if (inFile.size() > 1) {
            // Copies inside the saved note itself wait for the user's choice.
            plan.addUnresolved(collision.cardId);
            continue;
        }
        // The full list of copies is passed, owner included: with one copy here and two elsewhere,
        // it holds three.
        plan.assignOwner(collision.cardId, inFile.first(),
                         sortedSrsCardOccurrences(collision.occurrences));
    }
    return plan.build();
}
