#pragma once

#include "srs/cards/mk_card_review_source_edit.h"
#include "srs/cards/mk_srs_card.h"

#include <QString>

#include <optional>

// A card's note as read for the whole-note editor during a review.
struct ReviewSourceDocumentSnapshot
{
    // The note's absolute path, or the acquired copy's in a cloud session.
    QString path;
    QString source;
    QString fileName;
    qsizetype lineIndex = 0;

    bool operator==(const ReviewSourceDocumentSnapshot &) const = default;
};

// The current card found again in a note text just saved during its review. It serves the next
// reveal of the answer without reading the note, and only while `generation` is the session's.
struct ReviewSourceReconciliation
{
    qint64 generation = 0;
    QString source;
    // As the card holds it: relative to the session's root in a local session.
    QString filePath;
    std::optional<SrsCard> card;
    std::optional<CardReviewSourceRange> range;
};
