/*
 * Turns folder events and a periodic poll into serialized checks of the configuration file, and
 * calls back when the fingerprint has changed. The timers and refreshNow() go through
 * requestCheck(), which lets one runChecks() run at a time and folds requests made meanwhile into
 * a further pass. The file stamp spares unforced checks a read; the fingerprint then filters
 * forced ones too. start() must come first, since it sets the file to watch and the baseline
 * fingerprint. After a suspension the coroutines test a QPointer before touching members, because
 * the observer may have been destroyed.
 */
#include "config/mk_app_config_observer.h"

#include "config/mk_app_config_store.h"
#include "foundation/mk_paths.h"
#include "logging/mk_app_log_catch.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <QCoroFuture>

#ifdef Q_OS_UNIX
#include <sys/stat.h>

#include <cerrno>
#endif

#include <memory>

namespace {

const QString kConfigObserverLogArea = QStringLiteral("config");

} // namespace

MkAppConfigObserver::MkAppConfigObserver(MkAppConfigStore &store, ChangeCallback onChanged,
                                         std::chrono::milliseconds pollInterval,
                                         std::chrono::milliseconds debounceDelay, QObject *parent)
    : QObject(parent), m_store(store), m_onChanged(std::move(onChanged)),
      m_pollInterval(pollInterval), m_debounceDelay(debounceDelay),
      m_pollTimer(new QTimer(this)), m_debounceTimer(new QTimer(this))
{
    m_pollTimer->setInterval(m_pollInterval);
    // Unforced, so a poll costs one look at the file's metadata while the stamp stays the same.
    connect(m_pollTimer, &QTimer::timeout, this, [this] { requestCheckFromLoop(false); });
    m_debounceTimer->setInterval(m_debounceDelay);
    m_debounceTimer->setSingleShot(true);
    connect(m_debounceTimer, &QTimer::timeout, this, [this] { requestCheckFromLoop(true); });
}

MkAppConfigObserver::~MkAppConfigObserver()
{
    // A check still suspended sees the observer gone through its guard and stops.
    m_closed = true;
}

void MkAppConfigObserver::start(const MkAppConfig &config)
{
    if (m_closed || m_started) {
        return;
    }
    m_started = true;
    m_lastFingerprint = config.fingerprint();
    mkCatchAndLog(kConfigObserverLogArea, QStringLiteral("Could not resolve the app config file"),
                  [&] { m_watchedFile = m_store.activeFile(); });
    // An empty stamp equals no string, so the first check reads the file even when it is unforced;
    // the fingerprint taken above then keeps unchanged content from calling back.
    m_lastStamp.reset();
    ensureWatchSubscription();
    if (!m_closed) {
        m_pollTimer->start();
    }
}

QCoro::Task<void> MkAppConfigObserver::refreshNow()
{
    co_await requestCheck(true);
}

QCoro::Task<void> MkAppConfigObserver::close()
{
    QPointer<MkAppConfigObserver> self(this);
    m_closed = true;
    m_pollTimer->stop();
    m_debounceTimer->stop();
    dropWatchSubscription();
    if (m_checkInFlight) {
        // Waits on a copy, because requestCheck() resets the member when the check ends. The
        // change callback must not await close() or refreshNow(): the check in flight is itself
        // waiting for that callback.
        const QFuture<void> inFlight = *m_checkInFlight;
        co_await inFlight;
    }
}

void MkAppConfigObserver::requestCheckFromLoop(bool force)
{
    // Started from a timer: the task runs on by itself and logs what it raises.
    QCoro::Task<bool> running = mkAwaitAndLog(
        kConfigObserverLogArea, QStringLiteral("App config check failed"), requestCheck(force));
    Q_UNUSED(running);
}

// The first caller runs the checks itself and publishes a future; callers arriving meanwhile leave
// a flag and wait for that future. A single forced request among them makes the shared follow-up
// pass forced.
QCoro::Task<void> MkAppConfigObserver::requestCheck(bool force)
{
    QPointer<MkAppConfigObserver> self(this);
    if (m_closed) {
        co_return;
    }
    if (!m_checkInFlight) {
        auto finished = std::make_shared<QPromise<void>>();
        finished->start();
        const quint64 generation = ++m_checkGeneration;
        m_checkInFlight = finished->future();
        std::exception_ptr error;
        try {
            co_await runChecks(force);
        } catch (...) {
            // Held back until the future is finished; otherwise the callers waiting on it would
            // never resume.
            error = std::current_exception();
        }
        // Cleared before finish(), so that a resumed waiter finds no check in flight and can start
        // its own.
        if (self && m_checkGeneration == generation) {
            m_checkInFlight.reset();
        }
        finished->finish();
        if (error) {
            std::rethrow_exception(error);
        }
        co_return;
    }

    m_pending = true;
    m_pendingForce = m_pendingForce || force;
    const QFuture<void> inFlight = *m_checkInFlight;
    co_await inFlight;
    // Usually the running loop has already served the request and cleared the flag. If it ended
    // with the flag still set, the first waiter to resume takes the request over and clears both
    // flags, so the others return.
    if (!self || m_closed || !m_pending) {
        co_return;
    }
    const bool takenForce = m_pendingForce;
    m_pending = false;
    m_pendingForce = false;
    co_await requestCheck(takenForce);
}

QCoro::Task<void> MkAppConfigObserver::runChecks(bool force)
{
    QPointer<MkAppConfigObserver> self(this);
    bool firstPass = true;
    do {
        // Must be read before the flags are cleared below. If a folder event joins an unforced
        // poll, the first pass stays unforced and the second is forced.
        const bool forced = (firstPass && force) || m_pendingForce;
        firstPass = false;
        m_pending = false;
        m_pendingForce = false;

        ensureWatchSubscription();
        if (m_closed) {
            co_return;
        }
        // readFileStamp() dereferences the path, so a pass without one ends here. In this do-while
        // loop `continue` jumps to the condition, which still honours a queued request.
        if (!m_watchedFile) {
            continue;
        }
        const QString stamp = readFileStamp();
        if (!forced && m_lastStamp == stamp) {
            continue;
        }
        m_lastStamp = stamp;

        ++m_checksStarted;
        std::optional<MkAppConfig> config;
        try {
            config = co_await m_store.load();
        } catch (...) {
            // Skipped; the next event or poll tries again.
        }
        if (!self || m_closed) {
            co_return;
        }
        if (!config) {
            continue;
        }
        QByteArray fingerprint;
        try {
            fingerprint = config->fingerprint();
        } catch (...) {
            continue;
        }
        if (fingerprint == m_lastFingerprint) {
            continue;
        }
        // Stored before the callback runs, so a callback that fails is not called again for the
        // same content. It also silences the folder event caused when load() writes a recovered
        // configuration back.
        m_lastFingerprint = fingerprint;
        try {
            co_await m_onChanged(std::move(*config));
        } catch (...) {
            // The workspace reports its own failures; the observer keeps watching.
        }
        if (!self) {
            co_return;
        }
    } while (m_pending && !m_closed);
}

void MkAppConfigObserver::ensureWatchSubscription()
{
    if (m_closed || m_watch != nullptr || !m_watchedFile) {
        return;
    }
    // The folder is watched because a file watch ends when the file is replaced or removed, and
    // cannot begin before the file exists.
    const QString folder = MkPathRules::host().parent(*m_watchedFile);
    auto *watch = new QFileSystemWatcher(this);
    if (!watch->addPath(folder)) {
        // No folder yet, or no watch available: the poll still notices changes.
        delete watch;
        return;
    }
    m_watch = watch;
    // The folder's events name only the folder, and in-place writes make none, so every event
    // leads to a (debounced) forced check whose fingerprint drops unrelated changes.
    connect(m_watch, &QFileSystemWatcher::directoryChanged, this,
            [this](const QString &) { onFolderChanged(); });
}

void MkAppConfigObserver::dropWatchSubscription()
{
    if (m_watch != nullptr) {
        QFileSystemWatcher *watch = std::exchange(m_watch, nullptr);
        watch->disconnect(this);
        // Deleted later, since this can run inside a signal of the same watcher, by way of
        // onFolderChanged().
        watch->deleteLater();
    }
}

bool MkAppConfigObserver::isIdle() const
{
    return !m_pending && !m_checkInFlight
           && (m_debounceTimer == nullptr || !m_debounceTimer->isActive());
}

void MkAppConfigObserver::onFolderChanged()
{
    if (m_closed) {
        return;
    }
    if (m_watch != nullptr && m_watch->directories().isEmpty()) {
        // The folder went away, which ends the watch; the next check sets it up again.
        dropWatchSubscription();
    }
    // Restarting the timer merges a burst: with the default 200 ms, events at 0 and 150 ms lead to
    // one check at 350 ms.
    m_debounceTimer->start();
}

QString MkAppConfigObserver::readFileStamp() const
{
    const QString &file = *m_watchedFile;
#ifdef Q_OS_UNIX
    struct stat status {};
    if (::stat(QFile::encodeName(file).constData(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return QStringLiteral("notFound:-1:0");
        }
        return QStringLiteral("missing");
    }
    QString type = QStringLiteral("other");
    if (S_ISREG(status.st_mode)) {
        type = QStringLiteral("file");
    } else if (S_ISDIR(status.st_mode)) {
        type = QStringLiteral("directory");
    }
    // Microseconds since the epoch: 5 s and 1234567 ns give 5001234. The other branch scales its
    // milliseconds to the same unit.
    const qint64 modified =
        qint64(status.st_mtim.tv_sec) * 1'000'000 + status.st_mtim.tv_nsec / 1000;
    return QStringLiteral("%1:%2:%3").arg(type).arg(qint64(status.st_size)).arg(modified);
#else
    const QFileInfo info(file);
    if (!info.exists()) {
        return QStringLiteral("notFound:-1:0");
    }
    const QString type = info.isFile() ? QStringLiteral("file")
                         : info.isDir() ? QStringLiteral("directory")
                                        : QStringLiteral("other");
    return QStringLiteral("%1:%2:%3")
        .arg(type)
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch() * 1000);
#endif
}
