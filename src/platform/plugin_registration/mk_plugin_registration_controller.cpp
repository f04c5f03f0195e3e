/*
 * Turns registration requests into channel calls and remembers each call as a shared future. The
 * first request for a plug-in starts the call and stores its future; later ones find that future
 * and wait on it. Entries are never removed, which is what keeps a second call from being made,
 * even after a failure.
 */
#include "platform/plugin_registration/mk_plugin_registration_controller.h"

#include "foundation/mk_shared_future.h"

MkPluginRegistrationController::MkPluginRegistrationController(
    MkPluginRegistrationChannel &channel, MkNativePlatform platform)
    : m_channel(channel), m_platform(platform)
{
}

MkPluginRegistrationController &MkPluginRegistrationController::instance()
{
    static MkPluginRegistrationController controller;
    return controller;
}

QCoro::Task<void> MkPluginRegistrationController::ensureRegistered(MkNativePlugin plugin)
{
    const std::optional<QString> identifier = mkNativePluginRegistrationId(plugin, m_platform);
    // Nothing is stored here, so the channel never hears of a plug-in that needs no registration.
    if (!identifier) {
        co_return;
    }
    auto registration = m_registrations.constFind(plugin);
    if (registration == m_registrations.constEnd()) {
        // Stored before anyone awaits it, so an overlapping caller finds it and joins.
        MkPluginRegistrationChannel &channel = m_channel;
        // The lambda carries its own copy of the identifier but just a reference to the channel,
        // which must outlive the call.
        const QString argument = *identifier;
        registration = m_registrations.insert(
            plugin, mkStartShared<void>([&channel, argument]() -> QCoro::Task<void> {
                return channel.invokeMethod(kMkEnsureRegisteredMethod, argument);
            }));
    }
    // Copied out of the hash because another plug-in's insert during the wait can invalidate the
    // iterator.
    const QFuture<void> registered = *registration;
    co_await registered;
}

QCoro::Task<void> MkPluginRegistrationController::registerAfterFirstFramePlugins()
{
    if (!m_afterFirstFrameRegistration) {
        MkPluginRegistrationChannel &channel = m_channel;
        m_afterFirstFrameRegistration = mkStartShared<void>([&channel]() -> QCoro::Task<void> {
            return channel.invokeMethod(kMkRegisterAfterFirstFramePluginsMethod, std::nullopt);
        });
    }
    const QFuture<void> registered = *m_afterFirstFrameRegistration;
    co_await registered;
}

MkEnsurePluginRegistered mkSharedPluginRegistration()
{
    // The controller is looked up on each call, so obtaining this function does not create it.
    return [](MkNativePlugin plugin) {
        return MkPluginRegistrationController::instance().ensureRegistered(plugin);
    };
}
