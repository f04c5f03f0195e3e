#pragma once

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

enum class MkDirectoryEventKind { created, modified, removed, moved };

// One change in a watched folder, named by the path of the entry that changed (as the watcher
// was given it); a move also names where the entry went, when the platform knows.
struct MkDirectoryEvent
{
    MkDirectoryEventKind kind = MkDirectoryEventKind::modified;
    QString path;
    std::optional<QString> destinationPath;
};

// A live subscription to the events of one folder (not recursive). Files of the folder added
// with addFile are watched closely: their own changes, writes in place included, are reported
// under their path. Adding a file twice needs two removals.
class MkDirectoryWatchSubscription
{
public:
    virtual ~MkDirectoryWatchSubscription() = default;

    virtual void addFile(const QString &path) = 0;
    virtual void removeFile(const QString &path) = 0;
    // Ends the subscription; no event is delivered once it has completed.
    virtual QCoro::Task<void> cancel() = 0;
};

// The operating system's folder watching.
class MkDirectoryWatchPlatform
{
public:
    using EventCallback = std::function<void(const MkDirectoryEvent &)>;

    virtual ~MkDirectoryWatchPlatform() = default;

    // Starts watching `folder` and the given files in it; events reach `onEvent` on the calling
    // thread, never from inside this call. Raises an MkFileSystemException when the folder
    // cannot be watched.
    virtual std::unique_ptr<MkDirectoryWatchSubscription>
    subscribe(const QString &folder, const QStringList &files, EventCallback onEvent) = 0;

    // The implementation for this machine.
    static MkDirectoryWatchPlatform &system();
};
