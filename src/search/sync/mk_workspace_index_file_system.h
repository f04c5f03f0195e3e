#pragma once

#include "foundation/mk_time.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

enum class WorkspaceEntryType
{
    missing,
    file,
    folder,
    link,
    // Sockets, pipes, devices: never read, never indexed.
    other,
};

// What the walker needs of an entry's status, read without following links.
struct WorkspaceEntryStatus
{
    WorkspaceEntryType type = WorkspaceEntryType::missing;
    // Whole milliseconds since the epoch.
    qint64 modifiedAtMs = 0;
    // Bytes for a file; 0 for a folder, which has no portable size.
    qint64 size = 0;

    MkDateTime modifiedAt() const { return MkDateTime::fromMillisecondsSinceEpoch(modifiedAtMs, true); }
};

struct WorkspaceListedEntry
{
    QString path;
    // From the listing itself, without following links; `other` when it could not be told.
    WorkspaceEntryType type = WorkspaceEntryType::other;
};

// One folder's entries, read as they are asked for.
class WorkspaceFolderListing
{
public:
    virtual ~WorkspaceFolderListing() = default;
    // None at the end, or when reading the rest of the listing failed.
    virtual std::optional<WorkspaceListedEntry> next() = 0;
};

// How the index walker reads the workspace. The machine's own file system by default; tests
// put failing or hanging reads in its place. Implementations are used from several threads.
class WorkspaceIndexFileSystem
{
public:
    virtual ~WorkspaceIndexFileSystem() = default;

    // Raises MkFileSystemException when the status cannot be read; a missing entry is no error.
    virtual WorkspaceEntryStatus status(const QString &path) const;
    // Every byte of a file; raises MkFileSystemException.
    virtual QByteArray readAll(const QString &path) const;
    // None when the folder cannot be listed.
    virtual std::unique_ptr<WorkspaceFolderListing> list(const QString &folder) const;

    static std::shared_ptr<const WorkspaceIndexFileSystem> host();
};
