#pragma once

#include "srs/cards/mk_srs_card.h"

#include <QList>
#include <QString>

// Where a card's link sits in the text of its note: offsets (UTF-16 code units) of its "[" and
// one past its ")".
struct SrsCardTagSourceRange
{
    qsizetype start = 0;
    qsizetype end = 0;

    bool operator==(const SrsCardTagSourceRange &) const = default;
};

// A parsed note: the whole text (asset block included), its cards in line order and, for each
// card, the range of its link in that text.
struct SrsCardSourceSnapshot
{
    QString filePath;
    QString text;
    QList<SrsCard> cards;
    QList<SrsCardTagSourceRange> tagRanges;
};
