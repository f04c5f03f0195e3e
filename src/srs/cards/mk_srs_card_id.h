#pragma once

#include "foundation/mk_time.h"

#include <QSet>
#include <QString>

#include <optional>

// Card ids: a base, the time of creation in milliseconds since the epoch written in base 36
// ("lqu5m2o0"; bases of decimal digits only are valid too), optionally followed by child counters
// in base 36 separated by "." ("lqu5m2o0.0.a"). A copy of a card gets a child id of the original.
class SrsCardId
{
public:
    SrsCardId() = delete;

    // The whole milliseconds of the instant (floored) in lower-case base 36.
    static QString initialAt(const MkDateTime &time);
    // The first of baseId.0, baseId.1, … (counters in base 36) not in usedIds; it is added there.
    static QString allocateChild(const QString &baseId, QSet<QString> &usedIds);
    // False for none and for empty text; the first piece must be ASCII digits or at least eight
    // lower-case base-36 characters, every further piece at least one of them.
    static bool isValid(const std::optional<QString> &id);
};
