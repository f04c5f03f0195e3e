#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

inline const QString kMkPluginRegistrationChannelName =
    QStringLiteral("mnemark/plugin_registration");
inline const QString kMkEnsureRegisteredMethod = QStringLiteral("ensureRegistered");
inline const QString kMkRegisterAfterFirstFramePluginsMethod =
    QStringLiteral("registerAfterFirstFramePlugins");

// The method channel to the native runner that registers plug-ins on request. A call completes on
// the runner's empty success and raises MkPlatformException when the runner reports an error
// (an unknown method or identifier among them).
class MkPluginRegistrationChannel
{
public:
    virtual ~MkPluginRegistrationChannel() = default;

    // `argument` is sent as a plain text, not a map; none sends no argument.
    virtual QCoro::Task<void> invokeMethod(QString method, std::optional<QString> argument) = 0;

    // The channel of this machine. The desktop runner registers every plug-in at launch, so it
    // answers every call with success at once.
    static MkPluginRegistrationChannel &system();
};

class MkDesktopPluginRegistrationChannel : public MkPluginRegistrationChannel
{
public:
    QCoro::Task<void> invokeMethod(QString method, std::optional<QString> argument) override;
};
