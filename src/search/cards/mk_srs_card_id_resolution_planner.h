#pragma once

#include "search/cards/mk_srs_card_id_plan.h"
#include "search/cards/mk_srs_card_index_store.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Plans the resolution of every collision of the workspace from the owners the user chose: the
// owner keeps the id, every other copy (in its note too) gets a fresh child id. A collision
// without a chosen owner goes to its first occurrence; one whose chosen owner matches no current
// occurrence stays unresolved.
class SrsCardIdResolutionPlanner
{
public:
    SrsCardIdPlan plan(const QList<SrsCard> &allCards, const QList<SrsCardIdCollision> &collisions,
                       const QHash<QString, SrsCard> &chosenOwners,
                       const QStringList &reviewEventCardIds) const;
};
