/*
 * Stores one refresh token per provider and workspace. The read, write and delete operations build
 * their key with storageKey, so they reach the same entry. Each first awaits the plugin
 * registration and then makes a single storage call, so a registration that throws leaves the
 * storage untouched. The storage is held by reference and must outlive this object and its running
 * operations.
 */
#include "cloud/mk_cloud_secure_credential_store.h"

MkCloudSecureCredentialStore::MkCloudSecureCredentialStore(
    MkSecureCredentialStorage &storage, MkEnsurePluginRegistered ensurePluginRegistered)
    : m_storage(storage), m_ensurePluginRegistered(std::move(ensurePluginRegistered))
{
}

QString MkCloudSecureCredentialStore::storageKey(const QString &provider,
                                                 const QString &workspaceId)
{
    // Provider "s3" and workspace "w1" give "mnemark.cloud.s3.refresh.w1". A changed pattern would
    // no longer find entries stored under the old one.
    return QStringLiteral("mnemark.cloud.") + provider + QStringLiteral(".refresh.") + workspaceId;
}

QCoro::Task<std::optional<QString>>
MkCloudSecureCredentialStore::readRefreshToken(QString provider, QString workspaceId)
{
    // Copied before the first wait, so that nothing after it reads through `this`.
    MkSecureCredentialStorage &storage = m_storage;
    // The callable is copied too, so it stays alive in the coroutine frame while its task is
    // awaited.
    const MkEnsurePluginRegistered ensure = m_ensurePluginRegistered;
    co_await ensure(MkNativePlugin::credentialStorage);
    co_return co_await storage.read(storageKey(provider, workspaceId));
}

QCoro::Task<void> MkCloudSecureCredentialStore::writeRefreshToken(QString provider, QString token,
                                                                  QString workspaceId)
{
    MkSecureCredentialStorage &storage = m_storage;
    const MkEnsurePluginRegistered ensure = m_ensurePluginRegistered;
    co_await ensure(MkNativePlugin::credentialStorage);
    co_await storage.write(storageKey(provider, workspaceId), token);
}

QCoro::Task<void> MkCloudSecureCredentialStore::deleteRefreshToken(QString provider,
                                                                   QString workspaceId)
{
    MkSecureCredentialStorage &storage = m_storage;
    const MkEnsurePluginRegistered ensure = m_ensurePluginRegistered;
    co_await ensure(MkNativePlugin::credentialStorage);
    co_await storage.remove(storageKey(provider, workspaceId));
}
