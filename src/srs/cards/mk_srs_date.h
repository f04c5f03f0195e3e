#pragma once

#include "foundation/mk_time.h"

#include <QString>

// A card link's date text, also used by the card index's date columns: a UTC instant as
// "YYYY-MM-DDTHH:MM:SS.mmmZ" (truncated to whole milliseconds, never microseconds), a local time
// as its calendar date "YYYY-MM-DD". Each form sorts as text in time order, and the letter "T"
// tells the two apart.
QString formatSrsDate(const MkDateTime &time);
