#pragma once

#include "foundation/mk_time.h"
#include "srs/cards/mk_srs_card.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

// New ids for the cards that have none or an invalid one, before a note is written. Each new id
// is the clock's time in whole UTC milliseconds in base 36, moved on by one millisecond while it
// is taken, so it never equals a valid id of `cards`, a valid reserved id (ids with review
// events) or an id given earlier in the same call. The clock is read for every card.
//
// The result maps a card's position in `cards` to its new id; cards with a valid id and cards
// that `shouldAssign` rejects are absent.
QMap<qsizetype, QString>
replacementSrsCardIds(const QList<SrsCard> &cards, const QStringList &reservedIds,
                      const std::function<bool(const SrsCard &)> &shouldAssign,
                      const MkClock &clock = MkClock::system());
