/*
 * Copies the folders of an earlier release into new local and roaming roots.
 * migrateForCurrentRelease takes leases on the paths involved; under them migrateUnderLeases
 * either settles an installation that needs no copy or runs copyLegacyStorage. The copy fills two
 * staging folders, verifies each file and renames both folders into place. A pending marker
 * travels inside the local staging folder and is removed last, which lets needsMigration recognise
 * a run that was cut off. Review history is merged between the renames and that removal.
 */
#include "startup/mk_windows_legacy_storage_migration.h"

#include "coordination/mk_cross_process_lease_service.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kMigrationLeaseTimeout(10000);
// Bounds the memory of a copy to 256 * 1024 = 262144 bytes per read. A file of 600000 bytes is
// copied in chunks of 262144, 262144 and 75712 bytes.
constexpr qint64 kCopyChunkSize = 256 * 1024;

const QString kMakerFolderName = QStringLiteral("tervolk");
const QString kAppFolderName = QStringLiteral("Mnemark");
// Staging lies in the same parent folder as the final root, so moving it into place is a rename
// within one folder and not a second copy.
const QString kStagingFolderName = QStringLiteral(".Mnemark-legacy-migration.staging");
const QString kPendingMarkerName = QStringLiteral(".legacy-storage-migration-pending");

// encodeName here and decodeName in migrationPathText are a pair; both have to use Qt's file name
// encoding so that a listed name leads back to the same file.
fs::path nativeMigrationPath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString migrationPathText(const fs::path &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

QString joinMigrationPath(const QString &folder, const QString &name)
{
    return MkPathRules::host().join(folder, name);
}

// symlink_status does not follow links, so a dangling link counts as present here, whereas
// QFileInfo::exists reports it as absent.
bool migrationPathExists(const QString &path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(nativeMigrationPath(path), error));
}

void createMigrationFolder(const QString &folder)
{
    if (!QDir().mkpath(folder)) {
        throw MkFileSystemException(QStringLiteral("Could not create migration folder"), folder);
    }
}

// Only the presence of a marker counts; it is flushed so that a crash right after cannot lose it.
void writeMigrationMarker(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw MkFileSystemException(QStringLiteral("Could not write migration marker"), path,
                                    file.errorString());
    }
    // A short write, a failed flush and a failed fsync count alike. flush has to come first: it
    // hands Qt's buffer to the system, and fsync can only force to disk what the system already
    // has.
    if (file.write(content) != content.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        throw MkFileSystemException(QStringLiteral("Could not write migration marker"), path,
                                    file.errorString());
    }
}

// Used for completion records only. The pending marker goes through the throwing variant, because
// a run without it could not be recognised as cut off.
void writeMigrationMarkerIgnoringFailure(const QString &path, const QByteArray &content)
{
    try {
        writeMigrationMarker(path, content);
    } catch (const MkException &) {
        // A finished run stays finished without its record.
    }
}

// addData reads the open device to its end piece by piece, so a large database is hashed without
// being held in memory as a whole.
QByteArray streamedSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw MkFileSystemException(QStringLiteral("Could not read legacy storage file"), path,
                                    file.errorString());
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) {
        throw MkFileSystemException(QStringLiteral("Could not read legacy storage file"), path,
                                    file.errorString());
    }
    return hash.result();
}

// Different sizes settle the question without reading either file; equal sizes are decided by the
// digests. Modification times are not compared, so a difference in time alone is no conflict.
bool migrationFilesMatch(const QString &a, const QString &b)
{
    const QFileInfo first(a);
    const QFileInfo second(b);
    if (first.size() != second.size()) {
        return false;
    }
    return streamedSha256(a) == streamedSha256(b);
}

// Accepts a copy only after it was flushed, read back and compared with its source. A target that
// already exists with the same content is kept without a write; one with other content raises the
// conflict and is left as it stands.
void copyFileVerified(const QString &source, const QString &target)
{
    createMigrationFolder(QFileInfo(target).absolutePath());
    if (migrationPathExists(target)) {
        if (!migrationFilesMatch(source, target)) {
            throw MkFileSystemException(
                MkWindowsLegacyStorageMigration::kConflictingFilesMessage, target);
        }
        return;
    }
    {
        // The enclosing scope closes both files before the target is compared and then opened
        // again for its time.
        QFile input(source);
        QFile output(target);
        if (!input.open(QIODevice::ReadOnly)) {
            throw MkFileSystemException(QStringLiteral("Could not read legacy storage file"),
                                        source, input.errorString());
        }
        // NewOnly makes the open fail if the target has appeared since the check above, so an
        // existing file is not overwritten.
        if (!output.open(QIODevice::NewOnly | QIODevice::WriteOnly)) {
            throw MkFileSystemException(QStringLiteral("Could not create migrated file"), target,
                                        output.errorString());
        }
        QByteArray chunk;
        // An empty chunk means either the end of the file or a read error; input.error() after the
        // loop tells the two apart.
        while (!(chunk = input.read(kCopyChunkSize)).isEmpty()) {
            if (output.write(chunk) != chunk.size()) {
                throw MkFileSystemException(QStringLiteral("Could not write migrated file"),
                                            target, output.errorString());
            }
        }
        if (input.error() != QFileDevice::NoError) {
            throw MkFileSystemException(QStringLiteral("Could not read legacy storage file"),
                                        source, input.errorString());
        }
        // The content has to be on disk before the run removes its pending marker, since no later
        // start copies again after that.
        if (!output.flush() || ::fsync(output.handle()) != 0) {
            throw MkFileSystemException(QStringLiteral("Could not write migrated file"), target,
                                        output.errorString());
        }
    }
    if (!migrationFilesMatch(source, target)) {
        throw MkFileSystemException(MkWindowsLegacyStorageMigration::kUnverifiedCopyMessage,
                                    target);
    }
    // The time is set last, as writing content would change it again. ReadWrite opens the file
    // without truncating it, whereas WriteOnly alone would empty the verified copy.
    QFile written(target);
    const QDateTime modified = QFileInfo(source).fileTime(QFileDevice::FileModificationTime);
    if (!written.open(QIODevice::ReadWrite)
        || !written.setFileTime(modified, QFileDevice::FileModificationTime)) {
        throw MkFileSystemException(QStringLiteral("Could not keep the migrated file's time"),
                                    target, written.errorString());
    }
}

// A single durable file of the legacy folders: copied when it is a regular file; a link in its
// place is refused like a link inside a copied folder.
void copyLegacyFileIfPresent(const QString &source, const QString &target)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(nativeMigrationPath(source), error);
    // Absence is no error: an earlier installation need not have each of the files asked for here.
    if (!fs::exists(status)) {
        return;
    }
    if (!fs::is_regular_file(status)) {
        throw MkFileSystemException(MkWindowsLegacyStorageMigration::kUnsupportedEntityMessage,
                                    source);
    }
    copyFileVerified(source, target);
}

// Copies a folder recursively and stops at the first entry that is neither a regular file nor a
// folder. The types come from symlink_status, so a link is refused and nothing from outside the
// legacy folder gets in through it. A missing source returns before the target is created.
void copyDirectoryContents(const QString &source, const QString &target)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(nativeMigrationPath(source), error);
    if (!fs::exists(status)) {
        return;
    }
    if (!fs::is_directory(status)) {
        throw MkFileSystemException(MkWindowsLegacyStorageMigration::kUnsupportedEntityMessage,
                                    source);
    }
    createMigrationFolder(target);
    // A failure to open the folder arrives in error. The range loop advances with operator++,
    // which reports a failure by throwing a filesystem_error; copyLegacyStorage catches that
    // together with the other failures of the copy.
    fs::directory_iterator entries(nativeMigrationPath(source), error);
    if (error) {
        throw MkFileSystemException(QStringLiteral("Could not list legacy storage folder"), source,
                                    QString::fromStdString(error.message()));
    }
    for (const fs::directory_entry &entry : entries) {
        const QString entryPath = migrationPathText(entry.path());
        const QString targetPath =
            joinMigrationPath(target, migrationPathText(entry.path().filename()));
        const fs::file_status entryStatus = entry.symlink_status(error);
        if (error) {
            throw MkFileSystemException(QStringLiteral("Could not inspect legacy storage entry"),
                                        entryPath, QString::fromStdString(error.message()));
        }
        if (fs::is_regular_file(entryStatus)) {
            copyFileVerified(entryPath, targetPath);
        } else if (fs::is_directory(entryStatus)) {
            copyDirectoryContents(entryPath, targetPath);
        } else {
            throw MkFileSystemException(
                MkWindowsLegacyStorageMigration::kUnsupportedEntityMessage, entryPath);
        }
    }
}

// Removes links as links: a link or junction is never entered, so whatever it points at stays.
void removeTreeWithoutFollowingLinks(const fs::path &path)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (!fs::exists(status)) {
        return;
    }
    if (fs::is_directory(status)) {
        fs::directory_iterator entries(path, error);
        if (error) {
            throw MkFileSystemException(QStringLiteral("Could not delete migration staging"),
                                        migrationPathText(path),
                                        QString::fromStdString(error.message()));
        }
        // The contents go first, because fs::remove deletes a folder only when it is empty.
        for (const fs::directory_entry &entry : entries) {
            removeTreeWithoutFollowingLinks(entry.path());
        }
    }
    // remove returns false without an error when the path is already gone. That is the wanted
    // state, so only a reported error raises.
    if (!fs::remove(path, error) && error) {
        throw MkFileSystemException(QStringLiteral("Could not delete migration staging"),
                                    migrationPathText(path),
                                    QString::fromStdString(error.message()));
    }
}

// The folder made absolute, after checking that it lies directly in the expected parent.
QString requireOwnedDirectory(const QString &folder, const QString &expectedParent)
{
    const MkPathRules &rules = MkPathRules::host();
    const QString absoluteFolder = rules.absolute(folder);
    const QString absoluteParent = rules.absolute(expectedParent);
    // Keeps the recursive deletion to direct children of the expected parent. With the parent
    // /data/maker, the folder /data/maker/app passes, while /data/maker itself and
    // /data/maker/app/search raise MkStateException before anything is removed.
    if (!rules.equals(rules.parent(absoluteFolder), absoluteParent)) {
        throw MkStateException(MkWindowsLegacyStorageMigration::kForeignDeleteMessage);
    }
    return absoluteFolder;
}

// A target folder that already has entries makes the rename fail, which is why migrateUnderLeases
// deletes the roots of a pending run before a new copy starts.
void renameIntoPlace(const QString &from, const QString &to)
{
    std::error_code error;
    fs::rename(nativeMigrationPath(from), nativeMigrationPath(to), error);
    if (error) {
        throw MkFileSystemException(QStringLiteral("Could not move migrated storage into place"),
                                    to, QString::fromStdString(error.message()));
    }
}

// Steps of the copy that hold no lease or await; kept out of the coroutines, where GCC 12
// destroys the temporaries of an initializer list twice.
void copyLegacyFolders(const MkWindowsLegacyStorageMigration::MigrationPaths &paths)
{
    // The old roaming folder and the secure storage file go to the roaming side, the cloud runtime
    // data to the local side. Nothing else from the support folder is copied here.
    copyDirectoryContents(paths.legacyRoamingRoot, paths.roamingStaging);
    // If the roaming folder has already brought a file of this name, the two must have the same
    // content; otherwise copyFileVerified raises the conflict.
    copyLegacyFileIfPresent(joinMigrationPath(paths.legacySupportRoot, MkWindowsLegacyStorageMigration::kSecureStorageFileName),
                            joinMigrationPath(paths.roamingStaging, MkWindowsLegacyStorageMigration::kSecureStorageFileName));
    const QString runtimeFolder =
        joinMigrationPath(paths.legacySupportRoot, QStringLiteral("mnemark"));
    copyDirectoryContents(joinMigrationPath(runtimeFolder, QStringLiteral("cloud_runtime")),
                          joinMigrationPath(paths.localStaging, QStringLiteral("cloud_runtime")));
    // SQLite can hold committed changes in the -wal file until a checkpoint moves them into the
    // database, so the database file copied alone could lack them.
    for (const QString &name : {QStringLiteral("cloud-provider-coordination.sqlite"),
                                QStringLiteral("cloud-provider-coordination.sqlite-wal"),
                                QStringLiteral("cloud-provider-coordination.sqlite-shm")}) {
        copyLegacyFileIfPresent(joinMigrationPath(runtimeFolder, name),
                                joinMigrationPath(paths.localStaging, name));
    }
}

// Names the targets, the staging folders and the sources together, so that a second migrating
// process waits for the leases and does not rename or delete beneath the first.
QStringList movedPaths(const MkWindowsLegacyStorageMigration::MigrationPaths &paths)
{
    return {paths.localRoot,     paths.roamingRoot,       paths.localStaging,
            paths.roamingStaging, paths.legacyRoamingRoot, paths.legacySupportRoot};
}

} // namespace

// The marker is written into the local staging folder and appears under this path once that folder
// has been renamed to the local root.
QString MkWindowsLegacyStorageMigration::MigrationPaths::pendingMarker() const
{
    return joinMigrationPath(localRoot, kPendingMarkerName);
}

// needsMigration does not read this marker; it goes by the roots, the pending marker and the
// staging folders.
QString MkWindowsLegacyStorageMigration::MigrationPaths::completionMarker() const
{
    return joinMigrationPath(localRoot, QStringLiteral(".legacy-storage-migration-complete"));
}

QString MkWindowsLegacyStorageMigration::MigrationPaths::reviewImportRequestMarker() const
{
    return joinMigrationPath(localRoot,
                             QStringLiteral(".legacy-review-history-import-v1-requested"));
}

QString MkWindowsLegacyStorageMigration::MigrationPaths::reviewImportCompletionMarker() const
{
    return joinMigrationPath(localRoot, QStringLiteral(".legacy-review-history-import-v1-complete"));
}

QString MkWindowsLegacyStorageMigration::MigrationPaths::legacySearchRoot() const
{
    return joinMigrationPath(legacySupportRoot, QStringLiteral("search"));
}

QString MkWindowsLegacyStorageMigration::MigrationPaths::targetSearchRoot() const
{
    return joinMigrationPath(localRoot, QStringLiteral("search"));
}

MkWindowsLegacyStorageMigration::MkWindowsLegacyStorageMigration(
    QString localAppDataDirectory, QString roamingAppDataDirectory,
    SearchIndexSchema ensureSearchIndexSchema, const MkCrossProcessLeaseService &leaseService)
    : m_localAppDataDirectory(std::move(localAppDataDirectory)),
      m_roamingAppDataDirectory(std::move(roamingAppDataDirectory)),
      m_ensureSearchIndexSchema(std::move(ensureSearchIndexSchema)),
      m_leaseService(leaseService)
{
}

MkWindowsLegacyStorageMigration::MkWindowsLegacyStorageMigration(
    QString localAppDataDirectory, QString roamingAppDataDirectory,
    SearchIndexSchema ensureSearchIndexSchema)
    : MkWindowsLegacyStorageMigration(std::move(localAppDataDirectory),
                                      std::move(roamingAppDataDirectory),
                                      std::move(ensureSearchIndexSchema),
                                      MkCrossProcessLeaseService::instance())
{
}

// Only computes paths and creates nothing. Old and new folders end in the same application name
// and differ by the maker folder: with R as the roaming data folder, legacyRoamingRoot is R/app
// while roamingRoot is R/maker/app.
MkWindowsLegacyStorageMigration::MigrationPaths MkWindowsLegacyStorageMigration::resolvePaths() const
{
    MigrationPaths paths;
    paths.localMakerRoot = joinMigrationPath(m_localAppDataDirectory, kMakerFolderName);
    paths.roamingMakerRoot = joinMigrationPath(m_roamingAppDataDirectory, kMakerFolderName);
    paths.localRoot = joinMigrationPath(paths.localMakerRoot, kAppFolderName);
    paths.roamingRoot = joinMigrationPath(paths.roamingMakerRoot, kAppFolderName);
    paths.localStaging = joinMigrationPath(paths.localMakerRoot, kStagingFolderName);
    paths.roamingStaging = joinMigrationPath(paths.roamingMakerRoot, kStagingFolderName);
    paths.legacyRoamingRoot = joinMigrationPath(m_roamingAppDataDirectory, kAppFolderName);
    paths.legacySupportRoot = MkPathRules::host().join(
        m_roamingAppDataDirectory, QStringList{QStringLiteral("com.example"), kAppFolderName});
    return paths;
}

QString MkWindowsLegacyStorageMigration::lockFolder() const
{
    // Not the usual lock folder under the local data root: creating that would make the root
    // exist before the move, which then reads as a finished move.
    return MkCrossProcessLeaseService::lockFolderUnder(
        joinMigrationPath(m_localAppDataDirectory, QStringLiteral(".Mnemark-legacy-migration")));
}

// Runs the action while the leases on all the given paths are held. Both arguments are taken by
// value, so they stay in the coroutine frame while it waits, for which the service is given a
// timeout of 10000 ms.
QCoro::Task<void> MkWindowsLegacyStorageMigration::withMigrationLeases(
    QStringList paths, std::function<QCoro::Task<void>()> action) const
{
    const QString folder = lockFolder();
    QList<MkCrossProcessLeaseResource> resources;
    for (const QString &path : paths) {
        resources.append(MkCrossProcessLeaseResource::path(path, MkPathRules::host(), folder));
    }
    co_await m_leaseService.withLeases(std::move(resources), std::move(action),
                                       kMigrationLeaseTimeout);
}

// A local root means that the move is over unless the pending marker lies in it, and a roaming
// root alone also counts as settled. A maker folder without roots calls for the move only if a
// staging folder is left. Without a maker folder, the old folders decide. A crash in the middle of
// copying leaves staging folders but no root, which gives true.
QCoro::Task<bool> MkWindowsLegacyStorageMigration::needsMigration()
{
    const MigrationPaths paths = resolvePaths();
    if (QFileInfo::exists(paths.localRoot)) {
        co_return QFileInfo::exists(paths.pendingMarker());
    }
    if (QFileInfo::exists(paths.roamingRoot)) {
        co_return false;
    }
    if (QFileInfo::exists(paths.localMakerRoot) || QFileInfo::exists(paths.roamingMakerRoot)) {
        co_return migrationPathExists(paths.localStaging)
            || migrationPathExists(paths.roamingStaging);
    }
    co_return QFileInfo::exists(paths.legacyRoamingRoot)
        || QFileInfo::exists(paths.legacySupportRoot);
}

QCoro::Task<bool> MkWindowsLegacyStorageMigration::hasRequestedReviewHistoryImport()
{
    const MigrationPaths paths = resolvePaths();
    // Completion outranks the request, so a request marker left behind by a finished import does
    // not start it again.
    if (QFileInfo::exists(paths.reviewImportCompletionMarker())) {
        co_return false;
    }
    co_return QFileInfo::exists(paths.reviewImportRequestMarker());
}

QCoro::Task<void> MkWindowsLegacyStorageMigration::migrateForCurrentRelease(bool skipReviewHistory)
{
    const MigrationPaths paths = resolvePaths();
    // Read before any lease: the lock files must not be what makes a maker folder exist.
    const bool makerExisted =
        QFileInfo::exists(paths.localMakerRoot) || QFileInfo::exists(paths.roamingMakerRoot);
    const QStringList leased = movedPaths(paths);
    // A local, not a temporary of the co_await expression, which GCC 12 destroys twice.
    std::function<QCoro::Task<void>()> move = [this, paths, makerExisted, skipReviewHistory] {
        return migrateUnderLeases(paths, makerExisted, skipReviewHistory);
    };
    co_await withMigrationLeases(leased, std::move(move));
}

// Looks at the disk anew, since another process may have finished the move while this one waited
// for the leases; only makerExisted dates from before. A maker folder without roots or staging
// gets empty roots, and the legacy folders are not copied. With a staging folder left over, the
// same state leads to the copy.
QCoro::Task<void> MkWindowsLegacyStorageMigration::migrateUnderLeases(MigrationPaths paths,
                                                                      bool makerExisted,
                                                                      bool skipReviewHistory)
{
    // Has to be read before the deletion below, which removes the marker along with the local
    // root. interrupted then still steers the run to the copy, although the disk no longer shows
    // why.
    const bool wasPending = QFileInfo::exists(paths.pendingMarker());
    const bool interrupted = wasPending || migrationPathExists(paths.localStaging)
                             || migrationPathExists(paths.roamingStaging);
    if (wasPending) {
        // The remains of a run cut off after its renames.
        deleteOwnedDirectory(paths.localRoot, paths.localMakerRoot);
        // If the earlier run stopped between its two renames, this root does not exist and the
        // call does nothing.
        deleteOwnedDirectory(paths.roamingRoot, paths.roamingMakerRoot);
    }
    if (QFileInfo::exists(paths.roamingRoot)) {
        createMigrationFolder(paths.localRoot);
    } else if (makerExisted && !interrupted) {
        createMigrationFolder(paths.localRoot);
        createMigrationFolder(paths.roamingRoot);
    } else if (QFileInfo::exists(paths.localRoot) && !QFileInfo::exists(paths.pendingMarker())) {
        // A local root without the marker is not the remains of a cut-off run, so only its roaming
        // partner is added. This happens, for example, when a staging folder was left beside such
        // a root.
        createMigrationFolder(paths.roamingRoot);
    } else {
        co_await copyLegacyStorage(paths, makerExisted, skipReviewHistory);
        // copyLegacyStorage writes the completion marker itself.
        co_return;
    }
    writeMigrationMarkerIgnoringFailure(paths.completionMarker(), "complete\n");
}

// The order of steps is what makes a cut-off run recoverable. The pending marker is on disk before
// the first file is copied, and it goes away only after both renames and the merge, so a stop at a
// point in between leaves either staging folders or a marked local root, and needsMigration
// returns true for both.
QCoro::Task<void> MkWindowsLegacyStorageMigration::copyLegacyStorage(MigrationPaths paths,
                                                                     bool makerExisted,
                                                                     bool skipReviewHistory)
{
    // Leftovers of an earlier run have to go first, or a half-written file among them would meet
    // copyFileVerified as a conflict.
    deleteOwnedDirectory(paths.localStaging, paths.localMakerRoot);
    deleteOwnedDirectory(paths.roamingStaging, paths.roamingMakerRoot);
    createMigrationFolder(paths.localStaging);
    createMigrationFolder(paths.roamingStaging);
    writeMigrationMarker(joinMigrationPath(paths.localStaging, kPendingMarkerName), "pending\n");

    std::exception_ptr failure;
    try {
        copyLegacyFolders(paths);
        // The local folder moves first because it carries the marker. In the other order a stop
        // between the renames could leave a roaming root alone, which needsMigration takes for a
        // settled installation.
        renameIntoPlace(paths.localStaging, paths.localRoot);
        renameIntoPlace(paths.roamingStaging, paths.roamingRoot);
        // The merge is awaited while the pending marker is still in place, so if it fails, the
        // next start repeats the whole copy.
        if (!skipReviewHistory && hasLegacyReviewDatabase(paths)) {
            co_await mergeLegacyReviewHistory(paths);
            // With this record hasRequestedReviewHistoryImport returns false even if a request
            // marker exists.
            writeMigrationMarkerIgnoringFailure(paths.reviewImportCompletionMarker(),
                                                "complete\n");
        }
        // Removing the marker commits the run: as long as it is there, the next start deletes both
        // roots and copies again. A failed removal therefore raises and does not pass for a
        // finished migration.
        if (migrationPathExists(paths.pendingMarker()) && !QFile::remove(paths.pendingMarker())) {
            throw MkFileSystemException(QStringLiteral("Could not finish the storage migration"),
                                        paths.pendingMarker());
        }
        writeMigrationMarkerIgnoringFailure(paths.completionMarker(), "complete\n");
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    // After the renames the roots keep the pending marker, so the next start discards them and
    // copies anew from the untouched legacy folders.
    try {
        // A staging folder that was already renamed no longer exists under this name, so the call
        // then deletes nothing.
        deleteOwnedDirectory(paths.localStaging, paths.localMakerRoot);
        deleteOwnedDirectory(paths.roamingStaging, paths.roamingMakerRoot);
        // A maker folder that this run created must not stay behind empty. The next start would
        // take it for an existing installation and create empty roots where it should copy.
        if (!makerExisted) {
            deleteOwnedDirectoryIfEmpty(paths.localMakerRoot, m_localAppDataDirectory);
            deleteOwnedDirectoryIfEmpty(paths.roamingMakerRoot, m_roamingAppDataDirectory);
        }
    } catch (...) {
        // The copy's own failure is the one the user must see.
    }
    std::rethrow_exception(failure);
}

// Deletes by the absolute path that the check returned, not by the argument, so that the path
// checked and the path deleted are the same. A missing folder is no error.
void MkWindowsLegacyStorageMigration::deleteOwnedDirectory(const QString &folder,
                                                           const QString &expectedParent)
{
    const QString owned = requireOwnedDirectory(folder, expectedParent);
    removeTreeWithoutFollowingLinks(nativeMigrationPath(owned));
}

void MkWindowsLegacyStorageMigration::deleteOwnedDirectoryIfEmpty(const QString &folder,
                                                                  const QString &expectedParent)
{
    const QString owned = requireOwnedDirectory(folder, expectedParent);
    std::error_code error;
    const fs::path native = nativeMigrationPath(owned);
    // A link to an empty folder does not count as a folder here, and a query that fails leaves the
    // folder alone. One that has gained other entries in the meantime stays as well.
    if (fs::is_directory(fs::symlink_status(native, error)) && fs::is_empty(native, error)
        && !error) {
        removeTreeWithoutFollowingLinks(native);
    }
}
