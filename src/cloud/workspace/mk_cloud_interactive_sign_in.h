#pragma once

#include "cloud/mk_cloud_workspace_config.h"
#include "cloud/runtime/mk_cloud_provider_api.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class MkCloudProviderRegistry;

// Runs a provider module's interactive sign-in for the workspace actions and turns its failures
// into one short message: a cancelled browser sign-in shows nothing, a provider's own error its
// text, anything else a general text. Only an unknown provider id reaches the caller.
class MkCloudInteractiveSignIn
{
public:
    MkCloudInteractiveSignIn(const MkCloudProviderRegistry &registry,
                             std::function<void(const QString &message)> showMessage);

    // False for an unknown provider id.
    bool isProviderConfigured(const QString &providerId) const;
    // None when the user backed out or the sign-in failed (with its message shown).
    // MkStateException "Unsupported cloud provider: <id>" for an unknown provider.
    QCoro::Task<std::optional<MkCloudProviderSession>>
    signInForWorkspace(MkCloudWorkspaceConfig workspace);
    // OneDrive's sign-in without a workspace, for registering a OneDrive workspace.
    QCoro::Task<std::optional<MkCloudProviderSession>> signIn();

private:
    QCoro::Task<std::optional<MkCloudProviderSession>>
    run(QString providerId, std::optional<MkCloudWorkspaceConfig> workspace, QString fallbackMessage);

    const MkCloudProviderRegistry &m_registry;
    std::function<void(const QString &message)> m_showMessage;
};
