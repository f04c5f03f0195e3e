/*
 * Wires up the services behind a window's cloud workspaces and decides whether the worker, session
 * and review store it holds may still be used. The constructor fills in missing dependencies, then
 * builds the controller, provider registry, file cache, local index and connectivity monitor in
 * that order. Afterwards the accessors compare the held state with the view model's active
 * workspace on every call, so a workspace switch hides stale state at once, even before it is torn
 * down. Without a view model no workspace counts as active, and those accessors return nothing.
 */
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"

#include "cloud/mk_cloud_file_cache.h"
#include "cloud/mk_cloud_workspace_registry_observer.h"
#include "cloud/review_events/mk_cloud_runtime_review_event_store.h"
#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "cloud/runtime/mk_cloud_provider_registry.h"
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/mk_cloud_built_in_provider_modules.h"
#include "cloud/workspace/mk_cloud_workspace_controller.h"
#include "config/mk_workspace_index_exclude_rule.h"
#include "editor/note_editor/pane/mk_document_save_attempt.h"
#include "persistence/mk_app_storage_paths.h"
#include "platform/browser_sign_in/mk_loopback_browser_sign_in.h"
#include "platform/credential_storage/mk_secure_credential_storage.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"
#include "workspace/mk_recent_document.h"
#include "workspace/mk_workspace_view_model.h"

#include <QCoreApplication>

#include <atomic>

namespace {

// Distinct for every actions object of the process, and never reused.
quint64 nextCloudActionsIdentityHash()
{
    // Counting up before returning makes 1 the first value, so 0 is never handed out in practice,
    // and the atomic keeps values distinct across threads.
    static std::atomic<quint64> counter {0};
    return ++counter;
}

} // namespace

// The clock and timer references are bound through m_dependencies, since the parameter has been
// moved from by then. This relies on m_dependencies being declared before them, and on both
// pointers being non-null and outliving this object.
MkCloudWorkspaceActions::MkCloudWorkspaceActions(MkCloudWorkspaceActionsDependencies dependencies,
                                                 QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies)), m_clock(*m_dependencies.clock),
      m_timers(*m_dependencies.timers), m_identityHash(nextCloudActionsIdentityHash())
{
    // The defaults go in before anything is built, because the file cache below takes
    // localDataRoot as it stands at that moment.
    if (!m_dependencies.spawnRuntime) {
        m_dependencies.spawnRuntime = &MkCloudWorkspaceRuntimeHandle::spawn;
    }
    if (!m_dependencies.localDataRoot) {
        m_dependencies.localDataRoot = &MkAppStoragePaths::localDataRoot;
    }
    connect(&m_activeDocumentSyncStatus, &MkCloudNotifier::changed, this,
            &MkCloudWorkspaceActions::activeDocumentSyncStatusChanged);

    m_controller = std::make_unique<MkCloudWorkspaceController>(m_clock);
    m_controller->setDirectoryLoader([this](MkCloudWorkspaceConfig workspace,
                                            MkCloudProviderSession session, QString remotePath,
                                            QString itemId, bool force) {
        return loadDirectory(std::move(workspace), std::move(session), std::move(remotePath),
                             std::move(itemId), force);
    });
    // A registry handed in replaces the built-in modules entirely: neither they nor the default
    // browser sign-in are then created.
    if (m_dependencies.providerRegistry) {
        m_providerRegistry = std::make_shared<MkCloudProviderRegistry>(m_dependencies.providerRegistry());
    } else {
        if (!m_dependencies.builtInProviders) {
            m_defaultBrowserSignIn = std::make_unique<MkLoopbackBrowserSignIn>();
            m_dependencies.builtInProviders.emplace(MkCloudBuiltInProviderModules::Environment {
                *m_defaultBrowserSignIn, MkKeychainCredentialStorage::system(),
                mkSharedPluginRegistration(), MkCloudCredentialPrompts {},
                MkCloudProviderBuildSettings::build(), WebDavApiService::defaultCappedHost()});
        }
        // The modules keep the settings (client secrets among them); no second copy stays here.
        m_builtInProviderModules =
            std::make_shared<MkCloudBuiltInProviderModules>(std::move(*m_dependencies.builtInProviders));
        // Moving out of an optional leaves it engaged with a moved-from value, so it has to be
        // emptied explicitly.
        m_dependencies.builtInProviders.reset();
        m_providerRegistry =
            std::make_shared<MkCloudProviderRegistry>(m_builtInProviderModules->registry());
    }
    m_fileCache = std::make_unique<MkCloudFileCache>(m_dependencies.localDataRoot);
    // Without a view model there is no index controller, and localIndexController() must not be
    // called.
    if (m_dependencies.workspaceViewModel != nullptr) {
        // The runtime is looked up through a callback rather than passed in, so the index follows
        // a replaced worker and gets none while no worker serves the active workspace.
        m_localIndexController = std::make_unique<MkCloudIndexController>(
            [this] { return sharedCloudRuntime(); }, *m_dependencies.workspaceViewModel,
            [this] {
                if (m_dependencies.onIndexContentChanged) {
                    m_dependencies.onIndexContentChanged();
                }
            },
            [this] {
                return m_dependencies.indexExcludeRules ? m_dependencies.indexExcludeRules()
                                                        : QList<WorkspaceIndexExcludeRule> {};
            },
            MkCloudIndexController::kDefaultContentIndexPause,
            MkCloudIndexController::kDefaultMaximumIndexedContentBytes,
            MkCloudIndexEnvironment {&m_clock, &m_timers});
    }
    // Comes last so that the services above already exist whenever one of its callbacks runs.
    m_networkConnectivityMonitor = std::make_unique<MkNetworkConnectivityMonitor>(
        [this](bool available) { handleNetworkAvailabilityChanged(available); },
        [this] { handleAppResumed(); },
        m_dependencies.connectivityPlatform.value_or(MkNetworkConnectivityMonitor::Platform::system()));
}

MkCloudWorkspaceActions::~MkCloudWorkspaceActions()
{
    // The flag is set and the runtime's events are disconnected before any member is destroyed, so
    // no event reaches a half-destroyed object.
    m_disposed = true;
    for (const QMetaObject::Connection &connection : std::as_const(m_runtimeEventSubscription)) {
        disconnect(connection);
    }
}

MkCloudRuntimeClient *MkCloudWorkspaceActions::activeCloudRuntime() const
{
    const std::optional<QString> active = activeCloudWorkspaceId();
    // If the worker still runs for workspace A while B is active, the ids differ and the caller
    // gets none.
    if (!m_cloudRuntime || !active || m_cloudRuntime->client().workspaceId() != *active) {
        return nullptr;
    }
    return &m_cloudRuntime->client();
}

std::shared_ptr<MkCloudRuntimeClient> MkCloudWorkspaceActions::sharedCloudRuntime() const
{
    MkCloudRuntimeClient *client = activeCloudRuntime();
    // The aliasing constructor points at the client but shares ownership of the whole runtime
    // handle, so holding the result keeps the handle alive even after m_cloudRuntime is replaced.
    return client != nullptr ? std::shared_ptr<MkCloudRuntimeClient>(m_cloudRuntime, client) : nullptr;
}

std::optional<MkCloudProviderSession> MkCloudWorkspaceActions::activeSession() const
{
    if (m_dependencies.workspaceViewModel == nullptr || !m_activeSession) {
        return std::nullopt;
    }
    const std::optional<MkCloudWorkspaceConfig> active =
        m_dependencies.workspaceViewModel->activeCloudWorkspace();
    // An unset id or provider compares unequal to any real one, so a half-recorded session is
    // refused as well. The expiry test is strict: at exactly expiresAt the session no longer
    // counts. It is only withheld here, not cleared.
    if (!active || m_activeSessionWorkspaceId != active->id()
        || m_activeSessionProvider != active->provider()
        || !(m_clock.now() < m_activeSession->expiresAt)) {
        return std::nullopt;
    }
    return m_activeSession;
}

std::shared_ptr<MkCloudReviewEventStore> MkCloudWorkspaceActions::activeReviewEventStore() const
{
    const std::optional<QString> active = activeCloudWorkspaceId();
    if (!m_activeReviewEventStore || !active || m_activeReviewEventStore->workspaceId() != *active) {
        return nullptr;
    }
    return m_activeReviewEventStore;
}

bool MkCloudWorkspaceActions::isWorkspaceAuthorized(const QString &workspaceId) const
{
    // Membership says nothing about a session's expiry, which activeSession() checks separately.
    return m_authorizedWorkspaceIds.value().contains(workspaceId);
}

void MkCloudWorkspaceActions::setWorkspaceAuthorized(const QString &workspaceId, bool authorized)
{
    QSet<QString> ids = m_authorizedWorkspaceIds.value();
    if (authorized) {
        ids.insert(workspaceId);
    } else {
        ids.remove(workspaceId);
    }
    m_authorizedWorkspaceIds.setValue(std::move(ids));
}

const MkCloudProviderModule *MkCloudWorkspaceActions::findProviderModule(const QString &providerId) const
{
    // Null means the provider is unknown, which the caller must handle; providerModule() is for
    // code that cannot go on without a module.
    return m_providerRegistry->find(providerId);
}

const MkCloudProviderModule &MkCloudWorkspaceActions::providerModule(const QString &providerId) const
{
    return m_providerRegistry->require(providerId);
}

QString MkCloudWorkspaceActions::providerDisplayName(const QString &providerId) const
{
    const MkCloudProviderModule *module = findProviderModule(providerId);
    return module != nullptr ? module->displayName : QStringLiteral("Cloud");
}

QString MkCloudWorkspaceActions::processIdText() const
{
    return QString::number(QCoreApplication::applicationPid());
}

QString MkCloudWorkspaceActions::authorizationEventSourceInstanceId() const
{
    // The third actions object of process 4120 gives "authorization:4120:3". The process id alone
    // would not tell apart two actions objects in the same process.
    return QStringLiteral("authorization:") + processIdText() + QLatin1Char(':')
        + QString::number(m_identityHash);
}

std::optional<MkCloudWorkspaceConfig> MkCloudWorkspaceActions::activeCloudWorkspace() const
{
    if (m_dependencies.workspaceViewModel == nullptr) {
        return std::nullopt;
    }
    return m_dependencies.workspaceViewModel->activeCloudWorkspace();
}

std::optional<QString> MkCloudWorkspaceActions::activeCloudWorkspaceId() const
{
    const std::optional<MkCloudWorkspaceConfig> active = activeCloudWorkspace();
    return active ? std::optional<QString>(active->id()) : std::nullopt;
}

void MkCloudWorkspaceActions::showMessage(const QString &message) const
{
    // The callback is optional, and without one the message is dropped.
    if (m_dependencies.showMessage) {
        m_dependencies.showMessage(message);
    }
}

void MkCloudWorkspaceActions::bumpCloudStateRevision()
{
    // Raising the number gives followers a value that differs from the last one, so a change is
    // visible even though the number carries no details.
    m_cloudStateRevision.setValue(m_cloudStateRevision.value() + 1);
}

void MkCloudWorkspaceActions::resetSyncStatus()
{
    // Replaces the whole status instead of editing it, so no counts from the previous one carry
    // over.
    m_syncStatus.setValue(MkCloudSyncStatus(false, 0, 0, false));
}
