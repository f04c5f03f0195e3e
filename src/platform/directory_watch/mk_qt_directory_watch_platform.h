#pragma once

#include "platform/directory_watch/mk_directory_watch_platform.h"

// Folder watching through QFileSystemWatcher. Its folder signal names only the folder and, on
// Linux, misses writes in place (inotify's IN_MODIFY is not asked for folders), so each subscribed
// file is watched too: a file signal is reported under the file's path, and a folder signal is
// turned into one event for every subscribed file whose existence, size, modification time or
// file id changed. A file replaced by a rename is a new file for the system, so its watch is
// added again.
class MkQtDirectoryWatchPlatform : public MkDirectoryWatchPlatform
{
public:
    std::unique_ptr<MkDirectoryWatchSubscription>
    subscribe(const QString &folder, const QStringList &files, EventCallback onEvent) override;
};
