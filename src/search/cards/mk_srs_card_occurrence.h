#pragma once

#include "srs/cards/mk_srs_card.h"

#include <QList>

// How the card-id planners, the owner suggester and the collision dialog tell the copies of one
// card id apart and put them in a stable order.

// Negative, zero or positive: by file path with "\" read as "/", then line, then front, then
// heading (an absent heading as ""), texts compared by UTF-16 code units.
int compareSrsCardOccurrences(const SrsCard &a, const SrsCard &b);
// The occurrences sorted by compareSrsCardOccurrences (stable for equal ones).
QList<SrsCard> sortedSrsCardOccurrences(QList<SrsCard> occurrences);
// Same file path text, line, front and heading (two absent headings are equal). A chosen owner
// matches a current occurrence only this way, so an owner whose note was edited meanwhile
// matches nothing.
bool isSameSrsCardOccurrence(const SrsCard &a, const SrsCard &b);
