#pragma once

#include <QString>

#include <array>
#include <optional>

// The native plug-ins that the runner registers lazily, before their first use or after the first
// frame. Each carries the runner's registration identifier per platform; a plug-in without one
// for the running platform needs no registration there.
enum class MkNativePlugin {
    networkConnectivity,
    fileDialogs,
    webView,
    imageCapture,
    globalHotKeys,
    audioPlayback,
    packageInformation,
    permissions,
    scriptEngine,
    audioRecorder,
    credentialStorage,
    sqliteLibrary,
    nativeClipboard,
    urlOpener,
    windowActivation,
};

inline constexpr std::array<MkNativePlugin, 15> kMkNativePlugins{
    MkNativePlugin::networkConnectivity, MkNativePlugin::fileDialogs,
    MkNativePlugin::webView,             MkNativePlugin::imageCapture,
    MkNativePlugin::globalHotKeys,       MkNativePlugin::audioPlayback,
    MkNativePlugin::packageInformation,  MkNativePlugin::permissions,
    MkNativePlugin::scriptEngine,        MkNativePlugin::audioRecorder,
    MkNativePlugin::credentialStorage,   MkNativePlugin::sqliteLibrary,
    MkNativePlugin::nativeClipboard,     MkNativePlugin::urlOpener,
    MkNativePlugin::windowActivation,
};

// The platform families whose runners know identifiers.
enum class MkNativePlatform { windows, android, apple };

// The desktop build registers as the Windows runner does.
inline constexpr MkNativePlatform kMkRunningNativePlatform = MkNativePlatform::windows;

QString toCode(MkNativePlugin plugin);

// The identifier that the runner of `platform` registers the plug-in under; none when that
// platform needs no registration for it.
std::optional<QString> mkNativePluginRegistrationId(MkNativePlugin plugin,
                                                    MkNativePlatform platform);
