#pragma once

#include "foundation/mk_time.h"

// A todo's due time as tags and the search index write it: "YYYY-MM-DD HH:MM" from the time's
// own calendar fields, without converting its zone. Fixed width, so the texts sort like times.
QString formatTodoDate(const MkDateTime &time);
