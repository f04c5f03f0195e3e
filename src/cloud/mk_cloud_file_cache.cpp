/*
 * Deletes one workspace's entry folders from the local cloud cache. The folders directly under the
 * cache root are listed first, then each is matched by the workspaceId in its metadata file.
 * Entries whose owner cannot be told stay in place. A failure to list or delete is thrown and
 * stops the run, and entries deleted before it stay deleted.
 */
#include "cloud/mk_cloud_file_cache.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_json.h"
#include "foundation/mk_paths.h"
#include "persistence/mk_app_storage_paths.h"
#include "persistence/mk_persisted_file.h"

#include <QStringList>

#include <filesystem>
#include <optional>
#include <system_error>

namespace {

// Passes through UTF-16, as pathText does on the way back, so names outside ASCII do not depend on
// the system's narrow encoding.
std::filesystem::path nativePath(const QString &path)
{
    return std::filesystem::path(path.toStdU16String());
}

QString pathText(const std::filesystem::path &path)
{
    return QString::fromStdU16String(path.u16string());
}

MkFileSystemException cacheError(const QString &message, const QString &path,
                                 const std::error_code &error)
{
    MkFileSystemException exception(message, path, QString::fromStdString(error.message()));
    exception.setOsErrorCode(error.value());
    return exception;
}

// The workspace that owns the entry folder, or none when its metadata cannot tell.
std::optional<QString> entryOwner(const QString &folder)
{
    try {
        const MkJson metadata = mkJsonParse(
            mkReadPersistedFile(MkPathRules::host().join(folder, MkCloudFileCache::kMetadataFileName),
                                QStringLiteral("Cloud cache metadata"),
                                QStringLiteral("Could not read cloud cache metadata")),
            QStringLiteral("cloud cache metadata"));
        return metadata.is_object() ? mkJsonString(metadata, "workspaceId") : std::nullopt;
    } catch (const MkException &) {
        return std::nullopt;
    }
}

} // namespace

MkCloudFileCache::MkCloudFileCache(LocalDataRoot localDataRoot)
    : m_localDataRoot(localDataRoot ? std::move(localDataRoot) : LocalDataRoot(&MkAppStoragePaths::localDataRoot))
{
}

QCoro::Task<void> MkCloudFileCache::removeWorkspace(QString workspaceId)
{
    const MkPathRules &rules = MkPathRules::host();
    const QString dataRoot = co_await m_localDataRoot();
    const QString root = rules.absolute(rules.join(dataRoot, kFolderName));
    std::error_code error;
    // The status is that of the path itself, so a root that is a link is left alone. A missing
    // root is no directory either, which is why the error code needs no look here.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(nativePath(root), error))) {
        co_return;
    }

    // Listed whole first, so the deletions never race the listing.
    QStringList folders;
    std::filesystem::directory_iterator entries(nativePath(root), error);
    const std::filesystem::directory_iterator end;
    while (!error && entries != end) {
        const std::filesystem::file_status status = entries->symlink_status(error);
        if (error) {
            break;
        }
        // Plain files and links are skipped, wherever a link points.
        if (std::filesystem::is_directory(status)) {
            folders.append(rules.absolute(pathText(entries->path())));
        }
        // Reports failure through the error code, which ends the loop and is thrown below, so a
        // partial listing deletes nothing.
        entries.increment(error);
    }
    if (error) {
        throw cacheError(QStringLiteral("Could not list the cloud cache"), root, error);
    }
    for (const QString &folder : folders) {
        const std::optional<QString> relative = rules.relativeWithinRoot(folder, root);
        // An entry without a known owner compares unequal to every id and is skipped. The "." test
        // keeps the cache root itself from being removed.
        if (!relative || *relative == u"." || entryOwner(folder) != workspaceId) {
            continue;
        }
        // Links inside the entry are removed as links; what they point to is untouched.
        std::filesystem::remove_all(nativePath(folder), error);
        if (error) {
            throw cacheError(QStringLiteral("Could not delete a cloud cache entry"), folder, error);
        }
    }
}
