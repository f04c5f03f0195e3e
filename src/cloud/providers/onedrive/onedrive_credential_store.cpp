/*
 * Stores, reads and removes one refresh token per workspace. All three operations first wait for
 * the credential plug-in to be registered, since the storage call depends on it, and then use the
 * same key derived from the workspace id.
 */
#include "cloud/providers/onedrive/onedrive_credential_store.h"

OneDriveSecureCredentialStore::OneDriveSecureCredentialStore(
    MkSecureCredentialStorage &storage, MkEnsurePluginRegistered ensurePluginRegistered)
    : m_storage(storage), m_ensurePluginRegistered(std::move(ensurePluginRegistered))
{
}

QString OneDriveSecureCredentialStore::storageKey(const QString &workspaceId)
{
    // Tokens already saved are found only through this prefix, so changing it would orphan them.
    return QStringLiteral("mnemark.onedrive.refresh.") + workspaceId;
}

QCoro::Task<std::optional<QString>>
OneDriveSecureCredentialStore::readRefreshToken(QString workspaceId)
{
    // Taken before the suspension; after it, no member of this object is read, here or in the two
    // methods below.
    MkSecureCredentialStorage &storage = m_storage;
    co_await m_ensurePluginRegistered(MkNativePlugin::credentialStorage);
    co_return co_await storage.read(storageKey(workspaceId));
}

QCoro::Task<void> OneDriveSecureCredentialStore::writeRefreshToken(QString workspaceId,
                                                                   QString refreshToken)
{
    MkSecureCredentialStorage &storage = m_storage;
    co_await m_ensurePluginRegistered(MkNativePlugin::credentialStorage);
    co_await storage.write(storageKey(workspaceId), refreshToken);
}

QCoro::Task<void> OneDriveSecureCredentialStore::deleteRefreshToken(QString workspaceId)
{
    MkSecureCredentialStorage &storage = m_storage;
    co_await m_ensurePluginRegistered(MkNativePlugin::credentialStorage);
    co_await storage.remove(storageKey(workspaceId));
}
