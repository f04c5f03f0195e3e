/*
 * Starts a provider module's sign-in and hands back its session or nothing. Both public sign-ins
 * only choose the provider id, the workspace and the fallback text, then go through run, which
 * finds the module, awaits it and sorts out what it throws. The registry and the message callback
 * are the only state, and neither is changed here.
 */
#include "cloud/workspace/mk_cloud_interactive_sign_in.h"

#include "cloud/runtime/mk_cloud_provider_registry.h"
#include "platform/mk_platform_exception.h"

#include <exception>

namespace {

const QString kCloudSignInFallbackMessage = QStringLiteral("Could not start cloud sign-in.");

} // namespace

MkCloudInteractiveSignIn::MkCloudInteractiveSignIn(
    const MkCloudProviderRegistry &registry, std::function<void(const QString &message)> showMessage)
    : m_registry(registry), m_showMessage(std::move(showMessage))
{
}

bool MkCloudInteractiveSignIn::isProviderConfigured(const QString &providerId) const
{
    const MkCloudProviderModule *module = m_registry.find(providerId);
    return module != nullptr && module->isConfigured();
}

QCoro::Task<std::optional<MkCloudProviderSession>>
MkCloudInteractiveSignIn::signInForWorkspace(MkCloudWorkspaceConfig workspace)
{
    // Copied out first, because the workspace is moved away in the same call that needs the id.
    const QString providerId = workspace.provider();
    return run(providerId, std::move(workspace), kCloudSignInFallbackMessage);
}

QCoro::Task<std::optional<MkCloudProviderSession>> MkCloudInteractiveSignIn::signIn()
{
    return run(QStringLiteral("onedrive"), std::nullopt,
               QStringLiteral("Could not start OneDrive sign-in."));
}

QCoro::Task<std::optional<MkCloudProviderSession>>
MkCloudInteractiveSignIn::run(QString providerId, std::optional<MkCloudWorkspaceConfig> workspace,
                              QString fallbackMessage)
{
    // The module lives as long as the registry, which outlives the actions' sign-ins.
    const MkCloudProviderModule &module = m_registry.require(providerId);
    // After the wait run uses this copy and its other locals, no members, so it does not need the
    // object to still exist.
    const std::function<void(const QString &)> showMessage = m_showMessage;
    std::exception_ptr failure;
    try {
        co_return co_await module.signIn(std::move(workspace));
    } catch (...) {
        failure = std::current_exception();
    }
    QString message;
    try {
        std::rethrow_exception(failure);
    } catch (const MkPlatformException &error) {
        if (error.code() == QLatin1String("CANCELED")) {
            co_return std::nullopt;
        }
        message = error.platformMessage();
    } catch (...) {
        // A module may have no errorMessage, or get nothing from it; either way the message stays
        // empty and the fallback text is used.
        message = module.errorMessage ? module.errorMessage(failure).value_or(QString()) : QString();
    }
    if (message.isEmpty()) {
        message = fallbackMessage;
    }
    if (showMessage) {
        showMessage(message);
    }
    co_return std::nullopt;
}
