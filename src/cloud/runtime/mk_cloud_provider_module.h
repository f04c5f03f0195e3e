#pragma once

#include "cloud/mk_cloud_workspace_config.h"
#include "cloud/runtime/mk_cloud_provider_api.h"
#include "cloud/runtime/mk_cloud_worker_thread.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

// The provider settings merged into a sync worker's configuration, in the order the provider
// gives them; a null QVariant is a setting without value.
using MkCloudWorkerSettings = QList<std::pair<QString, QVariant>>;

// Everything the interface side does differently per storage provider, as one immutable record:
// the rest of the cloud layer asks the registry for a module instead of branching on the id.
// Hooks take their arguments by value, so a coroutine behind one owns what it waits with.
struct MkCloudProviderModule
{
    using IsConfigured = std::function<bool()>;
    // None: the user backed out of a credential dialog. A cancelled browser sign-in raises
    // MkPlatformException "CANCELED".
    using SignIn = std::function<QCoro::Task<std::optional<MkCloudProviderSession>>(
        std::optional<MkCloudWorkspaceConfig> workspace)>;
    using RestoreSession = std::function<QCoro::Task<MkCloudProviderSession>(
        MkCloudWorkspaceConfig workspace, QString storedCredential)>;
    using VerifyIdentity = std::function<QCoro::Task<bool>(MkCloudWorkspaceConfig workspace,
                                                           MkCloudProviderSession session)>;
    using ReadCredential =
        std::function<QCoro::Task<std::optional<QString>>(MkCloudWorkspaceConfig workspace)>;
    using WriteCredential =
        std::function<QCoro::Task<void>(MkCloudWorkspaceConfig workspace, QString credential)>;
    using DeleteCredential = std::function<QCoro::Task<void>(MkCloudWorkspaceConfig workspace)>;
    using WorkerSettings = std::function<MkCloudWorkerSettings(const MkCloudWorkspaceConfig &workspace)>;
    using DefaultSyncIntervalSeconds = std::function<int(const MkCloudWorkspaceConfig &workspace)>;
    // True when the failure proves the stored credential invalid (revoked, expired or wrong).
    using IsRevoked = std::function<bool(std::exception_ptr error)>;
    // The text of the provider's own error type; none for any other error.
    using ErrorMessage = std::function<std::optional<QString>(std::exception_ptr error)>;

    // "onedrive", "dropbox", "google_drive", "baidu_pan", "webdav" or "s3".
    QString id;
    QString displayName;
    IsConfigured isConfigured;
    SignIn signIn;
    RestoreSession restoreSession;
    VerifyIdentity verifyIdentity;
    ReadCredential readCredential;
    WriteCredential writeCredential;
    DeleteCredential deleteCredential;
    MkCloudWorkerEntry workerEntry;
    WorkerSettings workerSettings;
    DefaultSyncIntervalSeconds defaultSyncIntervalSeconds;
    IsRevoked isRevoked;
    ErrorMessage errorMessage;
};
