#pragma once

#include "srs/cards/mk_srs_card.h"
#include "srs/cards/mk_srs_card_source_snapshot.h"

#include <QString>

// A review written into a parsed note: the snapshot of the new text and the card as written.
struct SrsCardSourceUpdate
{
    SrsCardSourceSnapshot snapshot;
    SrsCard card;
};

// A review written into a note text: the new text and the card as written.
struct SrsCardMarkdownUpdate
{
    QString markdown;
    SrsCard card;
};
