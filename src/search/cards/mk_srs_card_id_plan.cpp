/*
 * Collects the plan that a planner fills: each collision names the copy that keeps the id, the
 * other copies become changes grouped by file, and build copies the collected sets out.
 */
#include "search/cards/mk_srs_card_id_plan.h"

#include "search/cards/mk_srs_card_occurrence.h"
#include "srs/cards/mk_srs_card_id.h"

// The owner must be one of the occurrences; if none matched, every copy would lose the id. With
// copies A, B and C and owner B, A gets the first child id and C the next.
void SrsCardIdPlanBuilder::assignOwner(const QString &id, const SrsCard &owner,
                                       const QList<SrsCard> &occurrences)
{
    m_owners.insertOrAssign(id, owner);
    for (const SrsCard &occurrence : occurrences) {
        if (isSameSrsCardOccurrence(occurrence, owner)) {
            continue;
        }
        const QString childId = SrsCardId::allocateChild(id, m_usedIds);
        m_childIdsById[id].insert(childId);
        m_changesByPath[occurrence.filePath()].append(
            SrsCardIdChange{occurrence.lineIndex(), id, childId, occurrence.front()});
    }
}

SrsCardIdPlan SrsCardIdPlanBuilder::build() const
{
    return SrsCardIdPlan(m_collisionIds, m_unresolvedIds, m_owners, m_childIdsById,
                         m_changesByPath);
}

QSet<QString> srsCardIdsInUse(const QList<SrsCard> &allCards, const QStringList &reviewEventCardIds)
{
    QSet<QString> used;
    for (const SrsCard &card : allCards) {
        if (card.id() && !card.id()->isEmpty()) {
            used.insert(*card.id());
        }
    }
    for (const QString &id : reviewEventCardIds) {
        if (!id.isEmpty()) {
            used.insert(id);
        }
    }
    return used;
}
