/*
 * Maps each plug-in to the text identifier it is registered under, or to none where the platform
 * has no entry for it. The lookup reads a per-platform availability table first and asks for the
 * code only when the plug-in is marked available. For example, imageCapture gives none on windows
 * and "imageCapture" on android.
 */
#include "platform/plugin_registration/mk_native_plugin.h"

namespace {

struct PluginAvailability
{
    bool windows;
    bool android;
    bool apple;
};

// Lists just the plug-ins that some platform lacks; the flags stand in the order windows, android,
// apple.
PluginAvailability availability(MkNativePlugin plugin)
{
    switch (plugin) {
    case MkNativePlugin::imageCapture:
    case MkNativePlugin::packageInformation:
        return {false, true, true};
    case MkNativePlugin::globalHotKeys:
    case MkNativePlugin::windowActivation:
        return {true, false, false};
    case MkNativePlugin::audioPlayback:
        return {true, true, false};
    // A plug-in added to the enum without a case here counts as available on all three platforms,
    // so it also needs its code in toCode().
    default:
        return {true, true, true};
    }
}

} // namespace

// These texts go to the runner as the call's argument, so changing one here requires the same
// change in the runner.
QString toCode(MkNativePlugin plugin)
{
    switch (plugin) {
    case MkNativePlugin::networkConnectivity:
        return QStringLiteral("networkConnectivity");
    case MkNativePlugin::fileDialogs:
        return QStringLiteral("fileDialogs");
    case MkNativePlugin::webView:
        return QStringLiteral("webView");
    case MkNativePlugin::imageCapture:
        return QStringLiteral("imageCapture");
    case MkNativePlugin::globalHotKeys:
        return QStringLiteral("globalHotKeys");
    case MkNativePlugin::audioPlayback:
        return QStringLiteral("audioPlayback");
    case MkNativePlugin::packageInformation:
        return QStringLiteral("packageInformation");
    case MkNativePlugin::permissions:
        return QStringLiteral("permissions");
    case MkNativePlugin::scriptEngine:
        return QStringLiteral("scriptEngine");
    case MkNativePlugin::audioRecorder:
        return QStringLiteral("audioRecorder");
    case MkNativePlugin::credentialStorage:
        return QStringLiteral("credentialStorage");
    case MkNativePlugin::sqliteLibrary:
        return QStringLiteral("sqliteLibrary");
    case MkNativePlugin::nativeClipboard:
        return QStringLiteral("nativeClipboard");
    case MkNativePlugin::urlOpener:
        return QStringLiteral("urlOpener");
    case MkNativePlugin::windowActivation:
        return QStringLiteral("windowActivation");
    }
    // Reached for a value outside the listed cases; with no default label above, the compiler can
    // warn when an enumerator is left out.
    return {};
}

std::optional<QString> mkNativePluginRegistrationId(MkNativePlugin plugin,
                                                    MkNativePlatform platform)
{
    const PluginAvailability available = availability(plugin);
    // Starts false so that a platform value without a case yields no identifier.
    bool registered = false;
    switch (platform) {
    case MkNativePlatform::windows:
        registered = available.windows;
        break;
    case MkNativePlatform::android:
        registered = available.android;
        break;
    case MkNativePlatform::apple:
        registered = available.apple;
        break;
    }
    // Our runners register each plug-in under the plug-in's own code.
    if (!registered) {
        return std::nullopt;
    }
    return toCode(plugin);
}
