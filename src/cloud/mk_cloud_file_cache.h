#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>

// The local cache folder "<local data root>/cloud_cache": one folder per entry, whose
// "metadata.json" names the workspace it belongs to.
class MkCloudFileCache
{
public:
    static inline const QString kFolderName = QStringLiteral("cloud_cache");
    static inline const QString kMetadataFileName = QStringLiteral("metadata.json");

    using LocalDataRoot = std::function<QCoro::Task<QString>()>;

    // The program's local data root unless another is given.
    explicit MkCloudFileCache(LocalDataRoot localDataRoot = {});

    // Deletes the entry folders whose metadata names `workspaceId`. Links are never followed,
    // and a folder whose metadata is missing or unreadable stays. A failure to list the cache or
    // to delete a folder raises MkFileSystemException and stops there.
    QCoro::Task<void> removeWorkspace(QString workspaceId);

private:
    LocalDataRoot m_localDataRoot;
};
