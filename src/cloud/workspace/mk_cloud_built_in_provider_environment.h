#pragma once

#include "cloud/providers/mk_cloud_provider_build_settings.h"
#include "cloud/providers/webdav/webdav_api_service.h"
#include "cloud/workspace/mk_cloud_sign_in_dialogs.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class MkBrowserSignInFacility;
class MkSecureCredentialStorage;

// How the S3 and WebDAV modules ask for credentials on reconnect: the dialogs over the
// workspace page in the program, stand-ins in tests.
struct MkCloudCredentialPrompts
{
    std::function<QCoro::Task<std::optional<MkS3Credentials>>(
        std::optional<QString> endpointUrl, std::optional<QString> region,
        std::optional<QString> bucket, std::optional<QString> prefix,
        std::optional<QString> accessKeyId)>
        promptS3Credentials;
    std::function<QCoro::Task<std::optional<MkWebDavCredentials>>(QString serverUrl,
                                                                  QString username)>
        promptWebDavCredentials;
};

// What the built-in provider modules are built over. Apart from the modules themselves, so that
// the workspace actions can carry it without every includer of theirs parsing the six providers'
// services.
struct MkCloudBuiltInProviderEnvironment
{
    MkBrowserSignInFacility &browserSignIn;
    MkSecureCredentialStorage &credentialStorage;
    MkEnsurePluginRegistered ensurePluginRegistered;
    MkCloudCredentialPrompts prompts;
    // Client ids, secrets and service addresses.
    MkCloudProviderBuildSettings settings = MkCloudProviderBuildSettings::build();
    QString cappedWebDavHost = WebDavApiService::defaultCappedHost();
};
