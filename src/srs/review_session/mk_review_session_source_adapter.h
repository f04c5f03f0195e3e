#pragma once

#include "srs/cards/mk_srs_card.h"
#include "srs/review_events/mk_srs_review_event.h"

#include <QString>

#include <QCoroTask>

#include <optional>

// Where a review session over notes that are not plain local files finds and writes them (a
// cloud workspace's acquired copies). The session holds one while such a session runs; without
// one it reads and writes the local notes itself.
class ReviewSessionSourceAdapter
{
public:
    virtual ~ReviewSessionSourceAdapter() = default;

    // The card as its note holds it now; none when the note no longer has it.
    virtual std::optional<SrsCard> currentCard(const SrsCard &card) = 0;
    // Acquires the card's note when needed; false when it cannot be had.
    virtual QCoro::Task<bool> ensureSourceAvailable(SrsCard card) = 0;
    // The local copy of the card's note, none before it is acquired.
    virtual std::optional<QString> sourcePath(const SrsCard &card) const = 0;
    // Queues a rating; the card as written, or none when the card turned out stale.
    virtual QCoro::Task<std::optional<SrsCard>> persistReview(SrsCard reviewed, SrsCard source,
                                                              SrsReviewEvent event,
                                                              QString sessionKey) = 0;
    // Queues a save of the card's whole note, made against `previousSource`.
    virtual QCoro::Task<void> persistSourceDocument(SrsCard card, QString previousSource,
                                                    QString newSource) = 0;
};
