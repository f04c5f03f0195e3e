/*
 * Provides the process-wide channel, built on first use, whose calls ignore their arguments and
 * finish without waiting for anything.
 */
#include "platform/plugin_registration/mk_plugin_registration_channel.h"

MkPluginRegistrationChannel &MkPluginRegistrationChannel::system()
{
    static MkDesktopPluginRegistrationChannel channel;
    return channel;
}

QCoro::Task<void> MkDesktopPluginRegistrationChannel::invokeMethod(QString method,
                                                                   std::optional<QString> argument)
{
    Q_UNUSED(method);
    Q_UNUSED(argument);
    co_return;
}
