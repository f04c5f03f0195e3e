#pragma once

#include "platform/credential_storage/mk_secure_credential_storage.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"

#include <QString>

#include <QCoroTask>

#include <optional>

// Each OneDrive workspace's refresh token in the system's secure credential store, under
// "mnemark.onedrive.refresh.<workspace id>". Failures of the store pass through unchanged.
class OneDriveSecureCredentialStore
{
public:
    explicit OneDriveSecureCredentialStore(
        MkSecureCredentialStorage &storage = MkKeychainCredentialStorage::system(),
        MkEnsurePluginRegistered ensurePluginRegistered = mkSharedPluginRegistration());

    static QString storageKey(const QString &workspaceId);

    QCoro::Task<std::optional<QString>> readRefreshToken(QString workspaceId);
    QCoro::Task<void> writeRefreshToken(QString workspaceId, QString refreshToken);
    QCoro::Task<void> deleteRefreshToken(QString workspaceId);

private:
    MkSecureCredentialStorage &m_storage;
    MkEnsurePluginRegistered m_ensurePluginRegistered;
};
