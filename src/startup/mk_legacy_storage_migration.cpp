/*
 * Answers both questions with false and finishes both actions without touching any data, so
 * start-up can await the same interface where there is nothing to move.
 */
#include "startup/mk_legacy_storage_migration.h"

QCoro::Task<bool> MkNoLegacyStorageMigration::needsMigration()
{
    co_return false;
}

QCoro::Task<bool> MkNoLegacyStorageMigration::hasRequestedReviewHistoryImport()
{
    co_return false;
}

QCoro::Task<void> MkNoLegacyStorageMigration::migrateForCurrentRelease(bool skipReviewHistory)
{
    Q_UNUSED(skipReviewHistory);
    co_return;
}

QCoro::Task<void> MkNoLegacyStorageMigration::importRequestedReviewHistory()
{
    co_return;
}
