# Build-time settings of the cloud providers: the OAuth client ids and secrets of this build
# (empty in the repository; a release build sets its own) and the services' default bases.
set(MK_ONEDRIVE_CLIENT_ID "" CACHE STRING "OneDrive application (client) id")
set(MK_DROPBOX_CLIENT_ID "" CACHE STRING "Dropbox app key")
set(MK_GOOGLE_DRIVE_CLIENT_ID "" CACHE STRING "Google Drive OAuth client id")
set(MK_GOOGLE_DRIVE_CLIENT_SECRET "" CACHE STRING "Google Drive OAuth client secret")
set(MK_BAIDU_PAN_CLIENT_ID "" CACHE STRING "Baidu Pan app key")
set(MK_BAIDU_PAN_CLIENT_SECRET "" CACHE STRING "Baidu Pan secret key")
set(MK_BAIDU_PAN_APP_FOLDER_NAME "Mnemark" CACHE STRING "Baidu Pan application folder under /apps/")
set(MK_ONEDRIVE_GRAPH_BASE "https://graph.microsoft.com/v1.0" CACHE STRING
    "Microsoft Graph base")
set(MK_ONEDRIVE_AUTHORITY_BASE "https://login.microsoftonline.com/common/oauth2/v2.0" CACHE STRING
    "Microsoft identity platform OAuth 2.0 base of the common tenant")
set(MK_DROPBOX_API_BASE "https://api.dropboxapi.com/2" CACHE STRING "Dropbox API base")
set(MK_DROPBOX_CONTENT_BASE "https://content.dropboxapi.com/2" CACHE STRING
    "Dropbox content base")
set(MK_DROPBOX_AUTHORIZATION_URL "https://www.dropbox.com/oauth2/authorize" CACHE STRING
    "Dropbox authorization page")
set(MK_DROPBOX_TOKEN_URL "https://api.dropboxapi.com/oauth2/token" CACHE STRING
    "Dropbox token endpoint")
set(MK_GOOGLE_DRIVE_API_BASE "https://www.googleapis.com/drive/v3" CACHE STRING
    "Google Drive API base")
set(MK_GOOGLE_DRIVE_UPLOAD_BASE "https://www.googleapis.com/upload/drive/v3" CACHE STRING
    "Google Drive upload base")
set(MK_GOOGLE_DRIVE_AUTHORIZATION_URL "https://accounts.google.com/o/oauth2/v2/auth" CACHE STRING
    "Google OAuth authorization page")
set(MK_GOOGLE_DRIVE_TOKEN_URL "https://oauth2.googleapis.com/token" CACHE STRING
    "Google OAuth token endpoint")
set(MK_GOOGLE_DRIVE_USER_INFO_URL "https://openidconnect.googleapis.com/v1/userinfo" CACHE STRING
    "Google OpenID user info endpoint")
set(MK_BAIDU_PAN_API_BASE "https://pan.baidu.com/rest/2.0/xpan" CACHE STRING
    "Baidu Pan xpan file API base")
set(MK_BAIDU_PAN_UPLOAD_BASE "https://d.pcs.baidu.com/rest/2.0/pcs/file" CACHE STRING
    "Baidu Pan PCS upload base")
set(MK_BAIDU_PAN_AUTHORIZATION_URL "https://openapi.baidu.com/oauth/2.0/authorize" CACHE STRING
    "Baidu OAuth authorization page")
set(MK_BAIDU_PAN_TOKEN_URL "https://openapi.baidu.com/oauth/2.0/token" CACHE STRING
    "Baidu OAuth token endpoint")
set(MK_BAIDU_PAN_UPLOAD_LOOKUP_URL "https://d.pcs.baidu.com/rest/2.0/pcs/file" CACHE STRING
    "Baidu Pan PCS upload-server lookup")
set(MK_BAIDU_PAN_USER_AGENT "pan.baidu.com" CACHE STRING
    "User-Agent of every Baidu Pan request: the host name of the Baidu Pan web service")
set(MK_BAIDU_PAN_TOKEN_HOSTS "baidu.com,baidupcs.com" CACHE STRING
    "Comma-separated host suffixes of the download and upload servers that Baidu Pan replies name and that may receive its access token")

# Compiled as a source of its own, so that changing a value rebuilds one file.
function(mk_add_cloud_provider_settings target)
  if(NOT TARGET ${target})
    return()
  endif()
  foreach(value IN ITEMS MK_ONEDRIVE_CLIENT_ID MK_DROPBOX_CLIENT_ID MK_GOOGLE_DRIVE_CLIENT_ID
                         MK_GOOGLE_DRIVE_CLIENT_SECRET MK_BAIDU_PAN_CLIENT_ID
                         MK_BAIDU_PAN_CLIENT_SECRET MK_BAIDU_PAN_APP_FOLDER_NAME
                         MK_ONEDRIVE_GRAPH_BASE MK_DROPBOX_API_BASE MK_DROPBOX_CONTENT_BASE
                         MK_GOOGLE_DRIVE_API_BASE MK_GOOGLE_DRIVE_UPLOAD_BASE
                         MK_BAIDU_PAN_API_BASE MK_BAIDU_PAN_UPLOAD_BASE
                         MK_DROPBOX_AUTHORIZATION_URL MK_DROPBOX_TOKEN_URL
                         MK_BAIDU_PAN_AUTHORIZATION_URL MK_BAIDU_PAN_TOKEN_URL
                         MK_BAIDU_PAN_UPLOAD_LOOKUP_URL MK_BAIDU_PAN_USER_AGENT
                         MK_ONEDRIVE_AUTHORITY_BASE MK_GOOGLE_DRIVE_AUTHORIZATION_URL
                         MK_GOOGLE_DRIVE_TOKEN_URL MK_GOOGLE_DRIVE_USER_INFO_URL
                         MK_BAIDU_PAN_TOKEN_HOSTS)
    if("${${value}}" MATCHES "[\"\\\\\n]")
      message(FATAL_ERROR "${value} must not hold quotes, back slashes or line breaks")
    endif()
  endforeach()
  set(source "${CMAKE_BINARY_DIR}/generated/cloud/mk_cloud_provider_build_settings.cpp")
  file(CONFIGURE OUTPUT "${source}" CONTENT [=[
#include "cloud/providers/mk_cloud_provider_build_settings.h"

const MkCloudProviderBuildSettings &MkCloudProviderBuildSettings::build()
{
    static const MkCloudProviderBuildSettings settings {
        QStringLiteral("@MK_ONEDRIVE_CLIENT_ID@"),
        QStringLiteral("@MK_DROPBOX_CLIENT_ID@"),
        QStringLiteral("@MK_GOOGLE_DRIVE_CLIENT_ID@"),
        QStringLiteral("@MK_GOOGLE_DRIVE_CLIENT_SECRET@"),
        QStringLiteral("@MK_BAIDU_PAN_CLIENT_ID@"),
        QStringLiteral("@MK_BAIDU_PAN_CLIENT_SECRET@"),
        QStringLiteral("@MK_BAIDU_PAN_APP_FOLDER_NAME@"),
        QStringLiteral("@MK_ONEDRIVE_GRAPH_BASE@"),
        QStringLiteral("@MK_DROPBOX_API_BASE@"),
        QStringLiteral("@MK_DROPBOX_CONTENT_BASE@"),
        QStringLiteral("@MK_GOOGLE_DRIVE_API_BASE@"),
        QStringLiteral("@MK_GOOGLE_DRIVE_UPLOAD_BASE@"),
        QStringLiteral("@MK_BAIDU_PAN_API_BASE@"),
        QStringLiteral("@MK_BAIDU_PAN_UPLOAD_BASE@"),
        QStringLiteral("@MK_DROPBOX_AUTHORIZATION_URL@"),
        QStringLiteral("@MK_DROPBOX_TOKEN_URL@"),
        QStringLiteral("@MK_BAIDU_PAN_AUTHORIZATION_URL@"),
        QStringLiteral("@MK_BAIDU_PAN_TOKEN_URL@"),
        QStringLiteral("@MK_BAIDU_PAN_UPLOAD_LOOKUP_URL@"),
        QStringLiteral("@MK_BAIDU_PAN_USER_AGENT@"),
        QStringLiteral("@MK_ONEDRIVE_AUTHORITY_BASE@"),
        QStringLiteral("@MK_GOOGLE_DRIVE_AUTHORIZATION_URL@"),
        QStringLiteral("@MK_GOOGLE_DRIVE_TOKEN_URL@"),
        QStringLiteral("@MK_GOOGLE_DRIVE_USER_INFO_URL@"),
        QStringLiteral("@MK_BAIDU_PAN_TOKEN_HOSTS@")};
    return settings;
}
]=] @ONLY)
  target_sources(${target} PRIVATE "${source}")
  set_source_files_properties("${source}" PROPERTIES SKIP_AUTOGEN ON)
endfunction()
