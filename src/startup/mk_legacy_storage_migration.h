#pragma once

#include <QCoroTask>

// The one-time move of an earlier release's data, and the import of its review history that the
// user may request, as start-up asks about them.
class MkLegacyStorageMigration
{
public:
    virtual ~MkLegacyStorageMigration() = default;

    // Whether migrateForCurrentRelease has work to do.
    virtual QCoro::Task<bool> needsMigration() = 0;
    virtual QCoro::Task<bool> hasRequestedReviewHistoryImport() = 0;
    virtual QCoro::Task<void> migrateForCurrentRelease(bool skipReviewHistory = false) = 0;
    virtual QCoro::Task<void> importRequestedReviewHistory() = 0;
};

// Where the Windows roots do not apply, no earlier release left anything to migrate.
class MkNoLegacyStorageMigration : public MkLegacyStorageMigration
{
public:
    QCoro::Task<bool> needsMigration() override;
    QCoro::Task<bool> hasRequestedReviewHistoryImport() override;
    QCoro::Task<void> migrateForCurrentRelease(bool skipReviewHistory = false) override;
    QCoro::Task<void> importRequestedReviewHistory() override;
};
