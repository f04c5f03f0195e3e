#pragma once

#include "foundation/mk_time.h"

#include <QString>

// The 20 UTC days, today included, that automatic imports look at: daily logs and inbox files
// are picked by the date in their names.
class MkReviewEventAutomaticWindow
{
public:
    MkReviewEventAutomaticWindow() = delete;

    static constexpr int kDays = 20;

    static QString currentUtcDate(const MkDateTime &now);
    // The UTC date 19 days before today.
    static QString oldestIncludedUtcDate(const MkDateTime &now);
    // Dates of the form YYYY-MM-DD compare as text.
    static bool includesUtcDate(const QString &date, const MkDateTime &now);
};
