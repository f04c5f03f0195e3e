/*
 * Keeps one hot key that brings the window to the front, either as a system-wide key from the hot
 * key service or as a shortcut inside the application. applyHotKey() stores the key, optionally
 * saves it, and registers it through tryRegisterHotKey(). If that fails, a single-shot timer calls
 * retry(), which arms it again until a registration succeeds or there is nothing left to try.
 * m_registered, m_withoutWindowSystem and m_disposed carry the result between these steps.
 * dispose() ends the retries and gives the keys back.
 */
#include "workspace/actions/mk_summon_hot_key_actions.h"

#include "config/mk_app_config_store.h"
#include "foundation/mk_single_shot_timer.h"
#include "logging/mk_app_logger.h"
#include "logging/mk_detached_task.h"
#include "platform/global_hot_keys/mk_global_hot_key_service.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"

#include <QPointer>
#include <QShortcut>
#include <QWidget>

SummonHotKeyActions::SummonHotKeyActions(SummonHotKeyActionsDependencies dependencies,
                                         QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
    // The timer source and the hot key service fall back to the system ones when none is handed
    // in.
    const MkTimerFactory &timers =
        m_dependencies.timers != nullptr ? *m_dependencies.timers : MkTimerFactory::system();
    m_retryTimer = timers.createSingleShotTimer([this] { retry(); });
}

// The shortcut is a child of the window and not of this object, so it would otherwise stay behind.
// System-wide keys are given back in dispose(), not here.
SummonHotKeyActions::~SummonHotKeyActions()
{
    delete m_inAppShortcut;
}

bool SummonHotKeyActions::isRetrying() const
{
    return m_retrying;
}

MkGlobalHotKeyService &SummonHotKeyActions::service() const
{
    return m_dependencies.service != nullptr ? *m_dependencies.service
                                             : MkGlobalHotKeyService::system();
}

void SummonHotKeyActions::summonWindow(QWidget *window)
{
    if (window == nullptr) {
        return;
    }
    // A visible window that is not minimized skips showNormal(), which would take a maximized
    // window out of that state.
    if (window->isMinimized() || !window->isVisible()) {
        window->showNormal();
    }
    window->raise();
    window->activateWindow();
}

// Translates the key for a Qt shortcut. Control with the key id of "k" (0x6B) becomes Ctrl+K, as
// the upper-case 0x4B is the value of Qt::Key_K. A key with fn or caps lock gives nullopt, because
// Qt has no keyboard modifier for either.
std::optional<QKeySequence> SummonHotKeyActions::inAppKeySequence(const MkHotKey &hotKey)
{
    const std::optional<qint64> keyId = hotKey.logicalKeyId();
    if (!keyId || hotKey.hasModifier(MkHotKeyModifier::fn) ||
        hotKey.hasModifier(MkHotKeyModifier::capsLock)) {
        return std::nullopt;
    }
    int key = 0;
    if (const std::optional<MkNamedKey> named = MkHotKey::namedKeyOfKeyId(*keyId)) {
        switch (*named) {
        case MkNamedKey::space: key = Qt::Key_Space; break;
        case MkNamedKey::enter: key = Qt::Key_Return; break;
        case MkNamedKey::tab: key = Qt::Key_Tab; break;
        case MkNamedKey::escape: key = Qt::Key_Escape; break;
        case MkNamedKey::left: key = Qt::Key_Left; break;
        case MkNamedKey::up: key = Qt::Key_Up; break;
        case MkNamedKey::right: key = Qt::Key_Right; break;
        case MkNamedKey::down: key = Qt::Key_Down; break;
        case MkNamedKey::home: key = Qt::Key_Home; break;
        case MkNamedKey::end: key = Qt::Key_End; break;
        case MkNamedKey::pageUp: key = Qt::Key_PageUp; break;
        case MkNamedKey::pageDown: key = Qt::Key_PageDown; break;
        // Relies on the function keys following one another in MkNamedKey as they do in Qt. F5
        // lies 4 after f1, which gives Qt::Key_F1 + 4, or Qt::Key_F5. A new named key that is not
        // a function key needs a case of its own above.
        default: key = Qt::Key_F1 + (int(*named) - int(MkNamedKey::f1)); break;
        }
    } else {
        // Qt names a letter's key by its upper-case character.
        key = int(QChar::toUpper(char32_t(*keyId)));
    }
    Qt::KeyboardModifiers modifiers;
    modifiers.setFlag(Qt::ControlModifier, hotKey.hasModifier(MkHotKeyModifier::control));
    modifiers.setFlag(Qt::AltModifier, hotKey.hasModifier(MkHotKeyModifier::alt));
    modifiers.setFlag(Qt::ShiftModifier, hotKey.hasModifier(MkHotKeyModifier::shift));
    modifiers.setFlag(Qt::MetaModifier, hotKey.hasModifier(MkHotKeyModifier::meta));
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(key)));
}

// False when there is no window yet or the key has no Qt form; the caller stores that as not
// registered.
bool SummonHotKeyActions::registerInApp(const MkHotKey &hotKey)
{
    QWidget *window = m_dependencies.window ? m_dependencies.window() : nullptr;
    const std::optional<QKeySequence> sequence = inAppKeySequence(hotKey);
    if (window == nullptr || !sequence) {
        return false;
    }
    m_inAppShortcut = new QShortcut(*sequence, window);
    // With this context the shortcut works while any window of the application is active, not just
    // the one that owns it.
    m_inAppShortcut->setContext(Qt::ApplicationShortcut);
    connect(m_inAppShortcut, &QShortcut::activated, this, [this] {
        // Asks for the window again at each press, so a window that has been replaced is not
        // summoned by mistake.
        if (m_dependencies.window) {
            summonWindow(m_dependencies.window());
        }
    });
    return true;
}

// Clears both kinds of registration, because the new key may have another scope than the one
// before it.
void SummonHotKeyActions::unregisterAll()
{
    delete m_inAppShortcut;
    service().unregisterAll();
}

QCoro::Task<void> SummonHotKeyActions::ensureRegistered()
{
    MkPluginRegistrationController &plugins = m_dependencies.pluginRegistration != nullptr
                                                  ? *m_dependencies.pluginRegistration
                                                  : MkPluginRegistrationController::instance();
    co_await plugins.ensureRegistered(MkNativePlugin::globalHotKeys);
}

// Drops the previous registration, then tries the current key once. Failures are not passed on:
// they show as m_registered being false, which is what ensureRetry() and retry() go by.
QCoro::Task<void> SummonHotKeyActions::tryRegisterHotKey()
{
    QPointer<SummonHotKeyActions> self(this);
    try {
        co_await ensureRegistered();
        if (!self) {
            co_return;
        }
        unregisterAll();
    } catch (...) {
        // The hot key is only a convenience: a failure here leaves it unregistered.
    }
    // Tested again after the await, so that an attempt still running when dispose() was called
    // does not register the key anew.
    if (!self || m_disposed) {
        co_return;
    }
    m_registered = false;
    // A cleared key ends here: the old one has been unregistered above and nothing takes its
    // place.
    if (!m_hotKey) {
        co_return;
    }
    if (m_hotKey->scope == MkHotKeyScope::inapp) {
        m_registered = registerInApp(*m_hotKey);
        co_return;
    }
    // Asked after the in-app branch, since a shortcut inside the application does not need the hot
    // key service.
    m_withoutWindowSystem = !service().hasWindowSystem();
    if (m_withoutWindowSystem) {
        // Several keys may be applied in one run, and each would come through here; the flag keeps
        // the log to one entry.
        if (!m_reportedWithoutWindowSystem) {
            m_reportedWithoutWindowSystem = true;
            MkAppLogger::error(QStringLiteral("The summon hot key is not registered: there is no "
                                              "X11 display to take global keys from"),
                               QStringLiteral("workspace"));
        }
        co_return;
    }
    try {
        // The service may call back after this object is gone, so the callback holds a QPointer
        // and not this.
        m_registered = service().registerHotKey(*m_hotKey, [self] {
            if (self && self->m_dependencies.window) {
                summonWindow(self->m_dependencies.window());
            }
        });
    } catch (...) {
        m_registered = false;
    }
}

QCoro::Task<void> SummonHotKeyActions::applyHotKey(std::optional<MkHotKey> hotKey, bool persist)
{
    QPointer<SummonHotKeyActions> self(this);
    m_hotKey = std::move(hotKey);
    // Called before registration, so listeners see the new key but cannot yet learn whether it
    // could be registered.
    if (m_dependencies.changed) {
        m_dependencies.changed();
    }
    if (persist && m_dependencies.configStore != nullptr) {
        std::optional<MkJson> stored =
            m_hotKey ? std::optional<MkJson>(m_hotKey->toJson()) : std::nullopt;
        MkAppConfig::Changes changes;
        changes.summonHotKey = std::move(stored);
        // The save runs on its own, so a slow or failing store does not hold up the registration.
        // The change is applied to the config that update() passes in, which leaves its other
        // settings as they are there.
        mkRunDetached(m_dependencies.configStore->update([changes](const MkAppConfig &config) {
            return config.copyWith(changes);
        }),
                      QStringLiteral("Could not save the summon hot key"),
                      QStringLiteral("workspace"));
    }
    co_await tryRegisterHotKey();
    if (self && !m_disposed) {
        ensureRetry();
    }
}

void SummonHotKeyActions::ensureRetry()
{
    // Without a window system a retry cannot succeed.
    if (m_hotKey && !m_registered && !m_withoutWindowSystem) {
        // A retry that is already running keeps its pace; starting the timer again would push the
        // next attempt back.
        if (!m_retrying) {
            m_retrying = true;
            m_retryTimer->start(kRetryInterval);
        }
    } else {
        stopRetry();
    }
}

void SummonHotKeyActions::stopRetry()
{
    m_retrying = false;
    m_retryTimer->cancel();
}

void SummonHotKeyActions::retry()
{
    // The state may have changed since the timer was set, for instance through a cleared key, so
    // the conditions are checked at each tick.
    if (!m_hotKey || m_registered || m_withoutWindowSystem || m_disposed) {
        stopRetry();
        return;
    }
    // The next tick is due 3 s after this one, whether or not this attempt is still running.
    m_retryTimer->start(kRetryInterval);
    QPointer<SummonHotKeyActions> self(this);
    mkRunDetached(
        [](QPointer<SummonHotKeyActions> actions) -> QCoro::Task<void> {
            // The pointer is a parameter and not a capture: the lambda object is destroyed at the
            // end of the statement, while parameters are copied into the coroutine's own frame.
            co_await actions->tryRegisterHotKey();
            if (actions && actions->m_registered) {
                actions->stopRetry();
            }
        }(self),
        QStringLiteral("Could not register the summon hot key"), QStringLiteral("workspace"));
}

// Marks the object as disposed and stops the timer before the first await, so neither a tick nor a
// waiting attempt can register the key again while the service is being cleared.
QCoro::Task<void> SummonHotKeyActions::dispose()
{
    QPointer<SummonHotKeyActions> self(this);
    // Taken first: the keys are let go of even when the page is gone by then.
    MkGlobalHotKeyService &hotKeys = service();
    delete m_inAppShortcut;
    m_disposed = true;
    m_registered = false;
    stopRetry();
    try {
        co_await ensureRegistered();
    } catch (...) {
        // Unregistering is still worth trying.
    }
    try {
        hotKeys.unregisterAll();
    } catch (...) {
        // Nothing is left to do about keys the system will not let go of.
    }
}
