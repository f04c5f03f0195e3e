#pragma once

#include "foundation/mk_insertion_ordered_map.h"
#include "foundation/mk_paths.h"
#include "search/cards/mk_srs_card_index_store.h"
#include "srs/review_events/mk_srs_review_event.h"

#include <QList>

// Suggests which copy of a shared card id keeps it: the copy whose note holds the most review
// events of the id; among equal counts, and without events, the first in occurrence order.
class SrsCardIdentityOwnerSuggester
{
public:
    explicit SrsCardIdentityOwnerSuggester(const MkPathRules &rules = MkPathRules::host())
        : m_rules(&rules)
    {
    }

    // One entry per collision, keyed by its id, in the collisions' order.
    MkInsertionOrderedMap<SrsCard> suggest(const QList<SrsCardIdCollision> &collisions,
                                  const QList<SrsReviewEvent> &events) const;

private:
    SrsCard suggestForCollision(const QList<SrsCard> &occurrences,
                                const QList<SrsReviewEvent> &events) const;

    const MkPathRules *m_rules;
};
