#pragma once

#include "platform/plugin_registration/mk_native_plugin.h"
#include "platform/plugin_registration/mk_plugin_registration_channel.h"

#include <QFuture>
#include <QHash>

#include <QCoroTask>

#include <functional>
#include <optional>

// Asks the native runner to register its lazily registered plug-ins: each one just before its
// first use, and those held back until after the first frame once that frame is shown. Every
// request is made at most once per run; concurrent and later callers share its outcome, and a
// failed registration stays failed.
class MkPluginRegistrationController
{
public:
    explicit MkPluginRegistrationController(
        MkPluginRegistrationChannel &channel = MkPluginRegistrationChannel::system(),
        MkNativePlatform platform = kMkRunningNativePlatform);

    MkPluginRegistrationController(const MkPluginRegistrationController &) = delete;
    MkPluginRegistrationController &operator=(const MkPluginRegistrationController &) = delete;

    // The process-wide controller, created on first use and never disposed.
    static MkPluginRegistrationController &instance();

    // Completes once the runner has registered the plug-in (at once when the running platform
    // needs no registration of it). Raises the runner's MkPlatformException on failure.
    QCoro::Task<void> ensureRegistered(MkNativePlugin plugin);

    // Asks the runner, once per run, for the plug-ins it holds back until after the first frame.
    QCoro::Task<void> registerAfterFirstFramePlugins();

private:
    MkPluginRegistrationChannel &m_channel;
    MkNativePlatform m_platform;
    QHash<MkNativePlugin, QFuture<void>> m_registrations;
    std::optional<QFuture<void>> m_afterFirstFrameRegistration;
};

// The registration step as a function value, handed to what registers plug-ins before use.
using MkEnsurePluginRegistered = std::function<QCoro::Task<void>(MkNativePlugin plugin)>;

// `ensureRegistered` of the process-wide controller.
MkEnsurePluginRegistered mkSharedPluginRegistration();
