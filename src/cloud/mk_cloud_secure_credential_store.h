#pragma once

#include "platform/credential_storage/mk_secure_credential_storage.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"

#include <QString>

#include <QCoroTask>

#include <optional>

// The refresh credentials of Dropbox, Google Drive, Baidu Pan, WebDAV and S3 workspaces in the
// system's secure credential store, one entry per workspace under
// "mnemark.cloud.<provider>.refresh.<workspace id>". Failures of the store pass through unchanged.
class MkCloudSecureCredentialStore
{
public:
    explicit MkCloudSecureCredentialStore(
        MkSecureCredentialStorage &storage = MkKeychainCredentialStorage::system(),
        MkEnsurePluginRegistered ensurePluginRegistered = mkSharedPluginRegistration());

    static QString storageKey(const QString &provider, const QString &workspaceId);

    // None when nothing is stored for the workspace.
    QCoro::Task<std::optional<QString>> readRefreshToken(QString provider, QString workspaceId);
    // Replaces an earlier value; the token is stored as given.
    QCoro::Task<void> writeRefreshToken(QString provider, QString token, QString workspaceId);
    // Nothing stored is no error.
    QCoro::Task<void> deleteRefreshToken(QString provider, QString workspaceId);

private:
    MkSecureCredentialStorage &m_storage;
    MkEnsurePluginRegistered m_ensurePluginRegistered;
};
