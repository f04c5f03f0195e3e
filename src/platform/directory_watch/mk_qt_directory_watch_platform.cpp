/*
 * Turns QFileSystemWatcher signals into events for the subscribed files. Each file has a use count
 * and a stamp of its last known state, taken when it is first added. A file signal is passed on
 * directly, while a folder signal makes every file's stamp be taken again and compared; both store
 * the new stamp and renew the file's watch before calling back. Cancelling clears the files and
 * cuts the signals, and a flag stops a folder pass that is still running.
 */
#include "platform/directory_watch/mk_qt_directory_watch_platform.h"

#include "foundation/mk_exceptions.h"
#include "logging/mk_app_log_catch.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QHash>

#include <sys/stat.h>

namespace {

// What a folder signal compares to tell which subscribed files it concerns.
struct MkWatchedFileStamp
{
    bool exists = false;
    qint64 size = 0;
    qint64 modifiedNanoseconds = 0;
    quint64 device = 0;
    quint64 inode = 0;

    bool operator==(const MkWatchedFileStamp &) const = default;
    // A missing file is never the same as anything, not even as another missing one, so a
    // disappearance or return always counts as a different file.
    bool sameFileAs(const MkWatchedFileStamp &other) const
    {
        return exists && other.exists && device == other.device && inode == other.inode;
    }
};

MkWatchedFileStamp stampOf(const QString &path)
{
    struct stat status {};
    // Any failure of stat, not just a missing file, gives the empty stamp and so counts as not
    // existing.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return {};
    }
    return {true, static_cast<qint64>(status.st_size),
            static_cast<qint64>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
            static_cast<quint64>(status.st_dev), static_cast<quint64>(status.st_ino)};
}

class MkQtDirectoryWatchSubscription : public MkDirectoryWatchSubscription
{
public:
    MkQtDirectoryWatchSubscription(const QString &folder,
                                   MkDirectoryWatchPlatform::EventCallback onEvent)
        : m_onEvent(std::move(onEvent))
    {
        // The folder is watched before any file is stamped, so a change that follows a stamp still
        // raises a folder signal.
        if (!m_watcher.addPath(folder)) {
            throw MkFileSystemException(QStringLiteral("Could not watch folder"), folder);
        }
        QObject::connect(&m_watcher, &QFileSystemWatcher::directoryChanged, [this] {
            // Qt does not support exceptions leaving a slot, so the callback runs inside
            // mkCatchAndLog.
            mkCatchAndLog(QStringLiteral("platform"), QStringLiteral("Folder change not delivered"),
                          [this] { onFolderChanged(); });
        });
        QObject::connect(&m_watcher, &QFileSystemWatcher::fileChanged, [this](const QString &path) {
            mkCatchAndLog(QStringLiteral("platform"), QStringLiteral("File change not delivered"),
                          [this, &path] { onFileChanged(path); });
        });
    }

    void addFile(const QString &path) override
    {
        Tracked &tracked = m_files[path];
        // Only the first add takes a stamp; doing it again on a second add could swallow a change
        // not yet reported. A missing file may be added too, and a folder signal later reveals its
        // creation.
        if (++tracked.count == 1) {
            tracked.stamp = stampOf(path);
            rewatch(path, tracked.stamp, false);
        }
    }

    void removeFile(const QString &path) override
    {
        const auto found = m_files.find(path);
        if (found == m_files.end() || --found->count > 0) {
            return;
        }
        m_files.erase(found);
        if (m_watcher.files().contains(path)) {
            m_watcher.removePath(path);
        }
    }

    QCoro::Task<void> cancel() override
    {
        // Set first for a cancel made from inside a callback: onFolderChanged reads it when the
        // callback returns and stops.
        m_cancelled = true;
        m_files.clear();
        m_watcher.disconnect();
        const QStringList paths = m_watcher.files() + m_watcher.directories();
        // QFileSystemWatcher prints a warning when given an empty list.
        if (!paths.isEmpty()) {
            m_watcher.removePaths(paths);
        }
        co_return;
    }

private:
    struct Tracked
    {
        int count = 0;
        MkWatchedFileStamp stamp;
    };

    // Watches the file that the path names now. A file that was replaced by a rename or
    // deleted and created again is another file, whose changes the old watch never sees.
    void rewatch(const QString &path, const MkWatchedFileStamp &stamp, bool fileChanged)
    {
        // QFileSystemWatcher drops a deleted file by itself, so the real state is asked for. A
        // replaced file that is still watched is removed and added, a vanished one only removed,
        // and one that came back only added.
        const bool watched = m_watcher.files().contains(path);
        if (watched && (fileChanged || !stamp.exists)) {
            m_watcher.removePath(path);
        }
        if (stamp.exists && (!watched || fileChanged)) {
            m_watcher.addPath(path);
        }
    }

    void onFileChanged(const QString &path)
    {
        const auto found = m_files.find(path);
        if (m_cancelled || found == m_files.end()) {
            return;
        }
        const MkWatchedFileStamp stamp = stampOf(path);
        const bool otherFile = !stamp.sameFileAs(found->stamp);
        // Stored before the callback, so a folder signal for the same change finds equal stamps
        // and reports nothing twice.
        found->stamp = stamp;
        rewatch(path, stamp, otherFile);
        // The system saw a change even when the stamp looks the same: a write within the
        // time grain that keeps the size.
        m_onEvent({stamp.exists ? MkDirectoryEventKind::modified : MkDirectoryEventKind::removed,
                   path, std::nullopt});
    }

    void onFolderChanged()
    {
        if (m_cancelled) {
            return;
        }
        // The callback may add or remove files; walk a copy.
        const QStringList paths = m_files.keys();
        for (const QString &path : paths) {
            const auto found = m_files.find(path);
            if (found == m_files.end()) {
                continue;
            }
            const MkWatchedFileStamp stamp = stampOf(path);
            const MkWatchedFileStamp earlier = found->stamp;
            // Equal stamps cover unchanged files and those still missing, so neither gives an
            // event.
            if (stamp == earlier) {
                continue;
            }
            found->stamp = stamp;
            rewatch(path, stamp, !stamp.sameFileAs(earlier));
            // Existing before and after means modified, even for a replacement: inode 10 becoming
            // 11 renews the watch but is not reported as created.
            MkDirectoryEventKind kind = MkDirectoryEventKind::modified;
            if (!stamp.exists) {
                kind = MkDirectoryEventKind::removed;
            } else if (!earlier.exists) {
                kind = MkDirectoryEventKind::created;
            }
            m_onEvent({kind, path, std::nullopt});
            // The subscription must still exist here, so a callback may cancel it but not destroy
            // it.
            if (m_cancelled) {
                return;
            }
        }
    }

    MkDirectoryWatchPlatform::EventCallback m_onEvent;
    QFileSystemWatcher m_watcher;
    QHash<QString, Tracked> m_files;
    bool m_cancelled = false;
};

} // namespace

std::unique_ptr<MkDirectoryWatchSubscription>
MkQtDirectoryWatchPlatform::subscribe(const QString &folder, const QStringList &files,
                                      EventCallback onEvent)
{
    auto subscription = std::make_unique<MkQtDirectoryWatchSubscription>(folder, std::move(onEvent));
    for (const QString &file : files) {
        subscription->addFile(file);
    }
    return subscription;
}
