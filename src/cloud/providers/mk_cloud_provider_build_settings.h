#pragma once

#include <QString>

// The provider values fixed when the program is built (cmake/MkCloudProviderSettings.cmake).
// Client ids and secrets are empty unless the build sets them; the interface passes them to
// the workers, and only the Google Drive entry falls back to them itself.
struct MkCloudProviderBuildSettings
{
    QString oneDriveClientId;
    QString dropboxClientId;
    QString googleDriveClientId;
    QString googleDriveClientSecret;
    QString baiduPanClientId;
    QString baiduPanClientSecret;
    QString baiduPanAppFolderName;
    QString oneDriveGraphBase;
    QString dropboxApiBase;
    QString dropboxContentBase;
    QString googleDriveApiBase;
    QString googleDriveUploadBase;
    QString baiduPanApiBase;
    QString baiduPanUploadBase;
    QString dropboxAuthorizationUrl;
    QString dropboxTokenUrl;
    QString baiduPanAuthorizationUrl;
    QString baiduPanTokenUrl;
    QString baiduPanUploadLookupUrl;
    // The host name of the Baidu Pan web service, sent as "User-Agent" on every request.
    QString baiduPanUserAgent;
    QString oneDriveAuthorityBase;
    QString googleDriveAuthorizationUrl;
    QString googleDriveTokenUrl;
    QString googleDriveUserInfoUrl;
    // Comma-separated host suffixes: the only hosts named in Baidu Pan's replies (download
    // links, upload servers) that receive its access token.
    QString baiduPanTokenHosts;

    static const MkCloudProviderBuildSettings &build();
};
