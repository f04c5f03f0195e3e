#pragma once

#include "startup/mk_legacy_review_history_import_status.h"
#include "startup/mk_legacy_storage_migration.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>

class MkCrossProcessLeaseService;
class MkSqliteDatabase;

// Moves the data of earlier Windows releases ("Mnemark" and "com.example/Mnemark" under the
// roaming application-data folder) into the current roots ("tervolk/Mnemark" under the roaming
// and the local application-data folder) once: everything is copied into staging folders,
// verified by length and SHA-256, renamed into place, and the old review history is merged into
// the current search databases. The old folders are only ever read, so a failed run can simply
// be repeated. The object keeps no state; every operation reads the folders afresh.
class MkWindowsLegacyStorageMigration final : public MkLegacyStorageMigration
{
public:
    // Brings an open search database to the current schema; the search library gives it, as it
    // lies above this one.
    using SearchIndexSchema = std::function<void(MkSqliteDatabase &database)>;

    // The name of the secure-storage data file in the application-support folder; the current
    // release finds it in the roaming data root.
    static inline const QString kSecureStorageFileName = QStringLiteral("secure_storage.dat");
    static inline const QString kUnsupportedEntityMessage =
        QStringLiteral("Legacy storage contains an unsupported link or entity");
    static inline const QString kConflictingFilesMessage =
        QStringLiteral("Legacy storage migration found conflicting durable files");
    static inline const QString kUnverifiedCopyMessage =
        QStringLiteral("Legacy storage migration could not verify copied data");
    static inline const QString kForeignDeleteMessage =
        QStringLiteral("Refusing to delete migration staging outside its expected parent.");

    MkWindowsLegacyStorageMigration(QString localAppDataDirectory, QString roamingAppDataDirectory,
                                    SearchIndexSchema ensureSearchIndexSchema,
                                    const MkCrossProcessLeaseService &leaseService);
    MkWindowsLegacyStorageMigration(QString localAppDataDirectory, QString roamingAppDataDirectory,
                                    SearchIndexSchema ensureSearchIndexSchema);

    const QString &localAppDataDirectory() const { return m_localAppDataDirectory; }
    const QString &roamingAppDataDirectory() const { return m_roamingAppDataDirectory; }

    QCoro::Task<bool> needsMigration() override;
    // False once the import is complete, else whether the user asked for it.
    QCoro::Task<bool> hasRequestedReviewHistoryImport() override;
    QCoro::Task<void> migrateForCurrentRelease(bool skipReviewHistory = false) override;
    // Runs a requested import; a failed one is not retried until the user asks again.
    QCoro::Task<void> importRequestedReviewHistory() override;
    QCoro::Task<MkLegacyReviewHistoryImportStatus> reviewHistoryImportStatus();
    // Records the request for the next start; nothing once the import is complete.
    QCoro::Task<void> requestReviewHistoryImport();

    // Deletes `folder` with everything in it (links are removed, never followed) when it exists,
    // after checking that its parent is `expectedParent`.
    static void deleteOwnedDirectory(const QString &folder, const QString &expectedParent);
    static void deleteOwnedDirectoryIfEmpty(const QString &folder, const QString &expectedParent);

    // Folders and markers, all derived from the two application-data folders.
    struct MigrationPaths
    {
        QString localMakerRoot;
        QString roamingMakerRoot;
        QString localRoot;
        QString roamingRoot;
        QString localStaging;
        QString roamingStaging;
        QString legacyRoamingRoot;
        QString legacySupportRoot;

        QString pendingMarker() const;
        QString completionMarker() const;
        QString reviewImportRequestMarker() const;
        QString reviewImportCompletionMarker() const;
        QString legacySearchRoot() const;
        QString targetSearchRoot() const;
    };
    MigrationPaths resolvePaths() const;

private:
    QCoro::Task<void> migrateUnderLeases(MigrationPaths paths, bool makerExisted,
                                         bool skipReviewHistory);
    QCoro::Task<void> copyLegacyStorage(MigrationPaths paths, bool makerExisted,
                                        bool skipReviewHistory);
    // Path leases, waiting at most 10 seconds. Their lock files live beside the maker folder,
    // never inside a folder whose existence the move reads as its state.
    QCoro::Task<void> withMigrationLeases(QStringList paths,
                                          std::function<QCoro::Task<void>()> action) const;
    QString lockFolder() const;

    bool hasLegacyReviewDatabase(const MigrationPaths &paths) const;
    QCoro::Task<void> mergeLegacyReviewHistory(MigrationPaths paths);
    void mergeLegacyReviewHistoryUnderLeases(const MigrationPaths &paths);

    QString m_localAppDataDirectory;
    QString m_roamingAppDataDirectory;
    SearchIndexSchema m_ensureSearchIndexSchema;
    const MkCrossProcessLeaseService &m_leaseService;
};
