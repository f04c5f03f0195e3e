#pragma once

#include "srs/cards/mk_srs_card.h"
#include "srs/cards/mk_srs_card_source_snapshot.h"

#include <QString>

#include <optional>

// Where a card's question and answer lie in a note text (UTF-16 offsets). The question runs from
// the start of its first line to the end of the card line (typed links) or to the start of the
// link (legacy links); the answer covers its lines without trailing blank lines, and an empty
// answer is an empty range at the end of the card line.
struct CardReviewSourceRange
{
    qsizetype questionStart = 0;
    qsizetype questionEnd = 0;
    qsizetype answerStart = 0;
    qsizetype answerEnd = 0;

    bool operator==(const CardReviewSourceRange &) const = default;
};

// An edit made in the review screen's answer editor: the replacement of the span from
// range.questionStart to range.answerEnd of `source`.
struct SrsCardSourceEdit
{
    QString replacement;
    QString source;
    CardReviewSourceRange range;
    // The whole text after the edit, when the editor already holds it, so that a huge note is
    // not joined a second time. It must be exactly `source` with the replacement in place.
    std::optional<QString> joined = std::nullopt;
};

// An edit applied to a note text: the new text, the card found again in it (none when it cannot
// be told apart) with its new range, and how many lines the edit added (negative: removed).
struct SrsCardSourceEditResult
{
    SrsCardSourceEdit edit;
    SrsCard editedCard;
    QString text;
    std::optional<SrsCard> card;
    std::optional<CardReviewSourceRange> range;
    qsizetype lineDelta = 0;
    // The new text's cards, parsed once for the card search and kept for the session's cache.
    SrsCardSourceSnapshot snapshot;
};

// A note parsed once: its snapshot and the range of one chosen card (none when it has none).
struct SrsCardReviewSourceParse
{
    SrsCardSourceSnapshot snapshot;
    std::optional<CardReviewSourceRange> range;
};
