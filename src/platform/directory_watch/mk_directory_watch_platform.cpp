/*
 * Supplies the QFileSystemWatcher implementation as one shared instance, built on first use.
 */
#include "platform/directory_watch/mk_directory_watch_platform.h"

#include "platform/directory_watch/mk_qt_directory_watch_platform.h"

MkDirectoryWatchPlatform &MkDirectoryWatchPlatform::system()
{
    static MkQtDirectoryWatchPlatform platform;
    return platform;
}
