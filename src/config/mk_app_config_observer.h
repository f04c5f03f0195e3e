#pragma once

#include "config/mk_app_config.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class MkAppConfigStore;
class QFileSystemWatcher;
class QTimer;

// Notices when another process (or anything else) changed the configuration file, by watching
// its folder and by a periodic check, and hands the changed configuration to its callback. A
// check calls back only when the configuration's fingerprint differs from the last one seen.
// Lives on the interface thread.
class MkAppConfigObserver : public QObject
{
    Q_OBJECT

public:
    using ChangeCallback = std::function<QCoro::Task<void>(MkAppConfig)>;

    static constexpr std::chrono::milliseconds kPollInterval{60000};
    static constexpr std::chrono::milliseconds kDebounceDelay{200};

    // `store` must outlive the observer.
    MkAppConfigObserver(MkAppConfigStore &store, ChangeCallback onChanged,
                        std::chrono::milliseconds pollInterval = kPollInterval,
                        std::chrono::milliseconds debounceDelay = kDebounceDelay,
                        QObject *parent = nullptr);
    ~MkAppConfigObserver() override;

    // Begins watching; `config` is the configuration just loaded. Does nothing a second time
    // or after close().
    void start(const MkAppConfig &config);
    // A forced check; completes when the check it joined has ended.
    QCoro::Task<void> refreshNow();
    // Stops for good; completes when a check in flight has ended.
    QCoro::Task<void> close();

    // How many checks read the file; for tests of the debounce.
    int checksStarted() const { return m_checksStarted; }
    // No check waits for its debounce, runs or is queued.
    bool isIdle() const;

private:
    QCoro::Task<void> requestCheck(bool force);
    QCoro::Task<void> runChecks(bool force);
    void requestCheckFromLoop(bool force);
    void ensureWatchSubscription();
    void dropWatchSubscription();
    void onFolderChanged();
    QString readFileStamp() const;

    MkAppConfigStore &m_store;
    ChangeCallback m_onChanged;
    std::chrono::milliseconds m_pollInterval;
    std::chrono::milliseconds m_debounceDelay;
    std::optional<QString> m_watchedFile;
    QFileSystemWatcher *m_watch = nullptr; // child; none while not subscribed
    QTimer *m_pollTimer = nullptr;
    QTimer *m_debounceTimer = nullptr;
    std::optional<QFuture<void>> m_checkInFlight;
    quint64 m_checkGeneration = 0;
    QByteArray m_lastFingerprint;
    std::optional<QString> m_lastStamp;
    bool m_pending = false;
    bool m_pendingForce = false;
    bool m_started = false;
    bool m_closed = false;
    int m_checksStarted = 0;
};
