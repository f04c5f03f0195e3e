#pragma once

#include "platform/global_hot_keys/mk_hot_key.h"

#include <QKeySequence>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MkAppConfigStore;
class MkGlobalHotKeyService;
class MkPluginRegistrationController;
class MkSingleShotTimer;
class MkTimerFactory;
class QShortcut;
class QWidget;

// What the summon hot-key actions are handed by the composition root; the objects must outlive
// them.
struct SummonHotKeyActionsDependencies
{
    MkAppConfigStore *configStore = nullptr;
    // Rebuilds the page after the hot key changed.
    std::function<void()> changed;
    // The window brought to the front; none does nothing.
    std::function<QWidget *()> window;
    // The system's when none.
    MkGlobalHotKeyService *service = nullptr;
    MkPluginRegistrationController *pluginRegistration = nullptr;
    const MkTimerFactory *timers = nullptr;
};

// The global hot key that brings the program's window to the front from anywhere: it is
// registered with the system and stored in the configuration, and while the system refuses it
// (another program holds it) registration is tried again every 3 seconds.
class SummonHotKeyActions : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kRetryInterval{3000};

    explicit SummonHotKeyActions(SummonHotKeyActionsDependencies dependencies,
                                 QObject *parent = nullptr);
    ~SummonHotKeyActions() override;

    const std::optional<MkHotKey> &hotKey() const { return m_hotKey; }
    bool isRegistered() const { return m_registered; }
    bool isRetrying() const;
    // Whether the system has no window system to register a global key with; then nothing
    // is retried.
    bool isWithoutWindowSystem() const { return m_withoutWindowSystem; }

    // Installs the key (none removes it) and registers it; with `persist` the configuration's
    // `summonHotKey` is updated too, without waiting for the write.
    QCoro::Task<void> applyHotKey(std::optional<MkHotKey> hotKey, bool persist = true);
    // Stops retrying and lets go of the program's global hot keys.
    QCoro::Task<void> dispose();

    // Shows the window if it was minimised, raises and activates it.
    static void summonWindow(QWidget *window);
    // The key sequence of a hot key that only the program's own windows see; none for a key or
    // modifier that the keyboard cannot type to Qt (CapsLock, fn).
    static std::optional<QKeySequence> inAppKeySequence(const MkHotKey &hotKey);

private:
    QCoro::Task<void> tryRegisterHotKey();
    QCoro::Task<void> ensureRegistered();
    void ensureRetry();
    void stopRetry();
    void retry();
    void unregisterAll();
    bool registerInApp(const MkHotKey &hotKey);
    MkGlobalHotKeyService &service() const;

    SummonHotKeyActionsDependencies m_dependencies;
    std::optional<MkHotKey> m_hotKey;
    bool m_registered = false;
    bool m_disposed = false;
    std::unique_ptr<MkSingleShotTimer> m_retryTimer;
    bool m_retrying = false;
    bool m_withoutWindowSystem = false;
    bool m_reportedWithoutWindowSystem = false;
    // The application shortcut of an in-app hot key, on the window.
    QPointer<QShortcut> m_inAppShortcut;
};
