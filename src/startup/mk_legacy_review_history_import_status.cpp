/*
 * Turns an import status into a fixed text code. The switch has no default label, so a value
 * outside the four enumerators falls through to a null QString.
 */
#include "startup/mk_legacy_review_history_import_status.h"

QString mkLegacyReviewHistoryImportStatusCode(MkLegacyReviewHistoryImportStatus status)
{
    switch (status) {
    case MkLegacyReviewHistoryImportStatus::available:
        return QStringLiteral("available");
    case MkLegacyReviewHistoryImportStatus::requested:
        return QStringLiteral("requested");
    case MkLegacyReviewHistoryImportStatus::completed:
        return QStringLiteral("completed");
    case MkLegacyReviewHistoryImportStatus::unavailable:
        return QStringLiteral("unavailable");
    }
    return {};
}
