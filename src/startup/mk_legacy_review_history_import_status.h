#pragma once

#include <QString>

// Where the import of an earlier release's review history stands, as the preferences show it.
enum class MkLegacyReviewHistoryImportStatus
{
    // A legacy review database exists and no import was requested or done.
    available,
    requested,
    completed,
    unavailable,
};

QString mkLegacyReviewHistoryImportStatusCode(MkLegacyReviewHistoryImportStatus status);
