#pragma once

#include "cloud/mk_cloud_browser_auth.h"
#include "cloud/mk_cloud_secure_credential_store.h"
#include "cloud/providers/baidu_pan/baidu_pan_api_service.h"
#include "cloud/providers/dropbox/dropbox_api_service.h"
#include "cloud/providers/google_drive/google_drive_api_service.h"
#include "cloud/providers/mk_cloud_provider_build_settings.h"
#include "cloud/providers/onedrive/onedrive_browser_auth.h"
#include "cloud/providers/onedrive/onedrive_credential_store.h"
#include "cloud/providers/onedrive/onedrive_graph_service.h"
#include "cloud/providers/s3/s3_api_service.h"
#include "cloud/providers/webdav/webdav_api_service.h"
#include "cloud/runtime/mk_cloud_provider_registry.h"
#include "cloud/workspace/mk_cloud_built_in_provider_environment.h"
#include "cloud/workspace/mk_cloud_sign_in_dialogs.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

// The six built-in provider modules and the services, stores and sign-ins they act on, built
// once for the workspace actions and kept as long as they live. The WebDAV and S3 services are
// made afresh from the workspace's metadata for every call, so an edited registry takes effect
// at the next one.
class MkCloudBuiltInProviderModules
{
public:
    using Environment = MkCloudBuiltInProviderEnvironment;

    explicit MkCloudBuiltInProviderModules(Environment environment);
    MkCloudBuiltInProviderModules(const MkCloudBuiltInProviderModules &) = delete;
    MkCloudBuiltInProviderModules &operator=(const MkCloudBuiltInProviderModules &) = delete;

    // onedrive, dropbox, google_drive, baidu_pan, webdav, s3.
    const MkCloudProviderRegistry &registry() const { return m_registry; }

    const OneDriveGraphService &graph() const { return m_graph; }
    const DropboxApiService &dropbox() const { return m_dropbox; }
    const GoogleDriveApiService &googleDrive() const { return m_googleDrive; }
    const BaiduPanApiService &baiduPan() const { return m_baiduPan; }
    const QString &cappedWebDavHost() const { return m_cappedWebDavHost; }
    OneDriveBrowserAuth &browserAuth() { return m_browserAuth; }
    MkCloudBrowserAuth &cloudBrowserAuth() { return m_cloudBrowserAuth; }
    OneDriveSecureCredentialStore &credentialStore() { return m_credentialStore; }
    MkCloudSecureCredentialStore &cloudCredentialStore() { return m_cloudCredentialStore; }

    // The service of the workspace's "serverUrl"; the service's errors for a bad address.
    WebDavApiService webDavServiceForWorkspace(const MkCloudWorkspaceConfig &workspace) const;
    // The service of the workspace's "bucket", "endpointUrl" and "region", under the root item id
    // as key prefix (none for a root of "s3://…").
    static S3ApiService s3ServiceForWorkspace(const MkCloudWorkspaceConfig &workspace);

private:
    MkCloudProviderRegistry buildProviderRegistry();

    MkCloudProviderModule oneDriveModule();
    MkCloudProviderModule dropboxModule();
    MkCloudProviderModule googleDriveModule();
    MkCloudProviderModule baiduPanModule();
    MkCloudProviderModule webDavModule();
    MkCloudProviderModule s3Module();

    QCoro::Task<std::optional<MkCloudProviderSession>> signInOneDrive();
    QCoro::Task<std::optional<MkCloudProviderSession>> signInDropbox();
    QCoro::Task<std::optional<MkCloudProviderSession>> signInGoogleDrive();
    QCoro::Task<std::optional<MkCloudProviderSession>> signInBaiduPan();
    QCoro::Task<std::optional<MkCloudProviderSession>>
    signInWebDav(std::optional<MkCloudWorkspaceConfig> workspace);
    QCoro::Task<std::optional<MkCloudProviderSession>>
    signInS3(std::optional<MkCloudWorkspaceConfig> workspace);

    MkCloudProviderBuildSettings m_settings;
    QString m_cappedWebDavHost;
    MkCloudCredentialPrompts m_prompts;
    OneDriveGraphService m_graph;
    OneDriveBrowserAuth m_browserAuth;
    OneDriveSecureCredentialStore m_credentialStore;
    MkCloudBrowserAuth m_cloudBrowserAuth;
    MkCloudSecureCredentialStore m_cloudCredentialStore;
    DropboxApiService m_dropbox;
    GoogleDriveApiService m_googleDrive;
    BaiduPanApiService m_baiduPan;
    MkCloudProviderRegistry m_registry;
};
