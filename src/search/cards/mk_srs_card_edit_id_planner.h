#pragma once

#include "foundation/mk_paths.h"
#include "search/cards/mk_srs_card_id_plan.h"
#include "search/cards/mk_srs_card_index_store.h"

#include <QList>
#include <QString>
#include <QStringList>

// Plans a claim after a note was saved: where the note holds a shared id once, that copy keeps it
// and every other copy gets a fresh child id; where it holds it twice or more, the id is left to
// an explicit resolution. Collisions without a copy in the note are not part of the plan.
class SrsCardEditIdPlanner
{
public:
    explicit SrsCardEditIdPlanner(const MkPathRules &rules = MkPathRules::host()) : m_rules(&rules) {}

    SrsCardIdPlan plan(const QList<SrsCard> &allCards, const QList<SrsCardIdCollision> &collisions,
                       const QString &editedRelativePath,
                       const QStringList &reviewEventCardIds) const;

private:
    const MkPathRules *m_rules;
};
