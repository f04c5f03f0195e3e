#pragma once

#include "editor/mk_editor/document/history/mk_ordered_id_set.h"
#include "foundation/mk_insertion_ordered_map.h"
#include "srs/cards/mk_srs_card.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// One planned rewrite of one card link: the id on that line becomes `newId`, but only while the
// card there still holds `oldId` and `front`.
struct SrsCardIdChange
{
    qsizetype lineIndex = 0;
    QString oldId;
    QString newId;
    QString front;

    bool operator==(const SrsCardIdChange &) const = default;
};

// What the claim and the collision resolution planners decide: which copy keeps each shared id,
// the child ids given to the other copies and the link rewrites per file. Every set and map keeps
// the order in which the planner added its entries.
class SrsCardIdPlan
{
public:
    SrsCardIdPlan() = default;
    SrsCardIdPlan(MkOrderedIdSet collisionIds, MkOrderedIdSet unresolvedIds,
                  MkInsertionOrderedMap<SrsCard> owners,
                  MkInsertionOrderedMap<MkOrderedIdSet> childIdsById,
                  MkInsertionOrderedMap<QList<SrsCardIdChange>> changesByPath)
        : m_collisionIds(std::move(collisionIds)), m_unresolvedIds(std::move(unresolvedIds)),
          m_owners(std::move(owners)), m_childIdsById(std::move(childIdsById)),
          m_changesByPath(std::move(changesByPath))
    {
    }

    // Ids of the collisions that the plan took into account.
    const MkOrderedIdSet &collisionIds() const { return m_collisionIds; }
    // Ids that the plan leaves duplicated.
    const MkOrderedIdSet &unresolvedIds() const { return m_unresolvedIds; }
    // The occurrence that keeps each id.
    const MkInsertionOrderedMap<SrsCard> &owners() const { return m_owners; }
    const MkInsertionOrderedMap<MkOrderedIdSet> &childIdsById() const { return m_childIdsById; }
    // Keyed by the occurrences' workspace-relative paths.
    const MkInsertionOrderedMap<QList<SrsCardIdChange>> &changesByPath() const
    {
        return m_changesByPath;
    }

    bool isEmpty() const { return m_changesByPath.isEmpty(); }

private:
    MkOrderedIdSet m_collisionIds;
    MkOrderedIdSet m_unresolvedIds;
    MkInsertionOrderedMap<SrsCard> m_owners;
    MkInsertionOrderedMap<MkOrderedIdSet> m_childIdsById;
    MkInsertionOrderedMap<QList<SrsCardIdChange>> m_changesByPath;
};

// Collects a plan as the planners walk the collisions.
class SrsCardIdPlanBuilder
{
public:
    // `usedIds`: the ids that child ids must avoid; each allocated child id joins them.
    explicit SrsCardIdPlanBuilder(QSet<QString> usedIds) : m_usedIds(std::move(usedIds)) {}

    void addCollision(const QString &id) { m_collisionIds.insert(id); }
    void addUnresolved(const QString &id) { m_unresolvedIds.insert(id); }
    // The owner keeps the id; every other occurrence, in the given order, gets the next free
    // child id and a change in its file.
    void assignOwner(const QString &id, const SrsCard &owner, const QList<SrsCard> &occurrences);

    SrsCardIdPlan build() const;

private:
    QSet<QString> m_usedIds;
    MkOrderedIdSet m_collisionIds;
    MkOrderedIdSet m_unresolvedIds;
    MkInsertionOrderedMap<SrsCard> m_owners;
    MkInsertionOrderedMap<MkOrderedIdSet> m_childIdsById;
    MkInsertionOrderedMap<QList<SrsCardIdChange>> m_changesByPath;
};

// The ids that child ids must avoid: every non-empty card id and every non-empty id that has
// review events, so a renamed copy never inherits a history.
QSet<QString> srsCardIdsInUse(const QList<SrsCard> &allCards, const QStringList &reviewEventCardIds);
