// The cloud workspace actions: activating a workspace, switching to it, and locking its sign-in.
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"

#include "cloud/runtime/mk_cloud_provider_registry.h"
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/mk_cloud_workspace_controller.h"
#include "config/mk_app_config_store.h"
#include "foundation/mk_exceptions.h"
#include "logging/mk_app_logger.h"
#include "workspace/mk_workspace_side_panel.h"
#include "workspace/mk_workspace_view_model.h"

#include <QPointer>
#include <QPromise>

#include <QCoroFuture>

#include <exception>

namespace {

// A failure of the in-flight entry's work; the entry itself is removed by the work that made it.
template <typename Map, typename Token>
void mkCloudForgetInFlight(Map &map, const QString &key, Token token)
{
    const auto found = map.find(key);
    // The token tells apart two entries under the same key. If the entry made with token 5 has
    // been replaced by one with token 6, work ending with token 5 finds a mismatch and leaves the
    // newer entry in place.
    if (found != map.end() && found->first == token) {
        map.erase(found);
    }
}

// The store of the format that the error names rebuilds its file; another format is refused.
QCoro::Task<std::optional<QString>>
mkCloudRebuildUnsupportedStore(MkUnsupportedStorageFormatVersionException error,
                               MkAppConfigStore *configStore, MkCloudWorkspaceStore *registryStore)
{
    if (error.format() == MkStorageFormat::appConfig && configStore != nullptr) {
        co_return co_await configStore->rebuildUnsupportedVersion(error);
    }
    if (error.format() == MkStorageFormat::cloudWorkspaceRegistry && registryStore != nullptr) {
        co_return co_await registryStore->rebuildUnsupportedVersion(error);
    }
    // Reached for a format that neither store handles, and also when the store for a known format
    // is null, so the caller gets an exception instead of an empty result that looks like a
    // finished rebuild.
    throw MkArgumentException::invalidValue(QStringLiteral("error.format"),
                                            mkStorageFormatName(error.format()));
}

} // namespace

// Tells an activation whether its result is still wanted. A newer activation raises
// m_activationGeneration, so work started with generation 3 stops counting once generation 4
// exists. The workspace must also still be the active one, and the object not disposed. Ask again
// after each wait, as any of the three may have changed.
bool MkCloudWorkspaceActions::isCurrentWorkspaceActivation(const MkCloudWorkspaceConfig &workspace,
                                                           qint64 generation) const
{
    return !m_disposed && generation == m_activationGeneration
        && activeCloudWorkspaceId() == workspace.id();
}

// Queues an activation on m_activationChain, so that activations run one after another, and
// returns a future that carries its outcome. An unsupported provider shows a message and yields a
// finished future without an error.
QFuture<void> MkCloudWorkspaceActions::activateWorkspace(MkCloudWorkspaceConfig workspace)
{
    if (findProviderModule(workspace.provider()) == nullptr) {
        showMessage(kProviderNotSupported);
        return QtFuture::makeReadyFuture();
    }
    const QString workspaceId = workspace.id();
    // A second call for a workspace whose activation is still in flight joins that future. It
    // neither raises the generation nor adds a link to the chain.
    if (const auto found = m_activations.constFind(workspaceId); found != m_activations.cend()) {
        return found->second;
    }
    // Raising the generation makes activations of other workspaces that are still queued or
    // waiting stop at their next check. The token serves another purpose: it marks which map entry
    // belongs to this call.
    const qint64 generation = ++m_activationGeneration;
    const quint64 token = ++m_inFlightToken;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> activation = promise->future();
    // The entry must be in the map before the link is queued, since the link removes it when done.
    // The other order could leave a finished activation in the map, and later calls would join it.
    m_activations.insert(workspaceId, {token, activation});
    QPointer<MkCloudWorkspaceActions> alive(this);
    // The link itself never fails, so a failed activation does not reach the next one; the
    // failure goes to this activation's callers.
    m_activationChain.append([this, alive, workspace, generation, promise, token]() -> QCoro::Task<void> {
        std::exception_ptr failure;
        if (alive) {
            try {
                co_await runActivation(workspace, generation);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (alive) {
            // Removed before the promise finishes, so a caller that wakes on the future and
            // activates the same workspace again starts new work instead of getting the ended one.
            mkCloudForgetInFlight(m_activations, workspace.id(), token);
        }
        if (failure) {
            promise->setException(failure);
        }
        // Runs on success, on failure and when the object is already gone, so nobody waiting on
        // the future hangs. In the last case it finishes without an error.
        promise->finish();
    });
    return activation;
}

// Runs one link of the chain: the controller first, then either a session restore or the index and
// the runtime. A superseded activation returns quietly, without an exception, so its callers see a
// normal end.
QCoro::Task<void> MkCloudWorkspaceActions::runActivation(MkCloudWorkspaceConfig workspace,
                                                         qint64 generation)
{
    if (!isCurrentWorkspaceActivation(workspace, generation)) {
        co_return;
    }
    QPointer<MkCloudWorkspaceActions> alive(this);
    co_await m_controller->activate(workspace);
    if (!alive || !isCurrentWorkspaceActivation(workspace, generation)) {
        co_return;
    }
    if (m_controller->status() == MkCloudWorkspaceStatus::disconnected) {
        // A disconnected workspace is handed to the session restore, with the same generation. The
        // index and runtime steps below are skipped on this path.
        const QFuture<SessionRestoreOutcome> restore = restoreSession(workspace, generation);
        co_await restore;
        co_return;
    }
    if (!isWorkspaceAuthorized(workspace.id())) {
        co_return;
    }
    if (m_dependencies.openWorkspaceIndex) {
        co_await m_dependencies.openWorkspaceIndex(workspace.id());
        if (!alive || !isCurrentWorkspaceActivation(workspace, generation)) {
            co_return;
        }
    }
    co_await ensureCloudRuntime(workspace);
}

// Wraps activateWorkspace for callers that must not deal with its failure: an exception is logged
// and the returned future still finishes normally.
QFuture<void> MkCloudWorkspaceActions::activateWorkspaceInBackground(MkCloudWorkspaceConfig workspace)
{
    Q_EMIT backgroundActivationRequested(workspace.id());
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    // The lambda captures nothing and takes its values as parameters, because a coroutine copies
    // its parameters into its frame, while captures would die with this temporary lambda at the
    // first wait.
    [](QPointer<MkCloudWorkspaceActions> actions, MkCloudWorkspaceConfig started,
       std::shared_ptr<QPromise<void>> finished) -> QCoro::Task<void> {
        try {
            if (actions) {
                const QFuture<void> activation = actions->activateWorkspace(started);
                co_await activation;
            }
        } catch (...) {
            MkAppLogger::error(
                QStringLiteral("Could not restore the active cloud workspace in the background"),
                QStringLiteral("cloud workspace startup"),
                MkAppLogExtras {QStringLiteral("provider=") + started.provider()
                                    + QStringLiteral(" workspace=") + started.id(),
                                mkExceptionText(std::current_exception()), std::nullopt});
        }
        finished->finish();
    }(QPointer<MkCloudWorkspaceActions>(this), std::move(workspace), promise);
    return done;
}

// Switches the window to a cloud workspace. The order matters: documents are closed first, then
// the choice is saved, and only then does the view model change, so a refused close or a failed
// save leaves the current workspace active.
QCoro::Task<void> MkCloudWorkspaceActions::activateCloudWorkspace(MkCloudWorkspaceConfig workspace)
{
    QPointer<MkCloudWorkspaceActions> alive(this);
    if (m_dependencies.closeAllDocumentsForWorkspaceSwitch) {
        const bool closed = co_await m_dependencies.closeAllDocumentsForWorkspaceSwitch();
        if (!alive || !closed) {
            co_return;
        }
    }
    bool saved = true;
    try {
        if (m_dependencies.cloudWorkspaceStore != nullptr) {
            const QString workspaceId = workspace.id();
            MkCloudWorkspaceStore::Transform lastActive = [workspaceId](const MkCloudWorkspaceRegistry &registry) {
                return registry.copyWith(std::nullopt, std::optional<QString>(workspaceId));
            };
            co_await m_dependencies.cloudWorkspaceStore->update(std::move(lastActive));
        }
    } catch (...) {
        saved = false;
    }
    if (!alive) {
        co_return;
    }
    if (!saved) {
        showMessage(kConfigNotSaved);
        co_return;
    }
    // A failure here is reported inside the call and does not stop the switch, unlike the registry
    // save above.
    co_await persistStartupWorkspaceKind(MkStartupWorkspaceKind::cloud);
    if (!alive || m_disposed || m_dependencies.workspaceViewModel == nullptr) {
        co_return;
    }
    MkWorkspaceViewModel &model = *m_dependencies.workspaceViewModel;
    model.resetForWorkspaceSwitch();
    // The id must be set before activateWorkspace runs, as isCurrentWorkspaceActivation turns away
    // a workspace that is not the active one.
    model.setActiveCloudWorkspaceId(workspace.id());
    co_await releaseCloudIndex();
    if (!alive) {
        co_return;
    }
    const QFuture<void> activation = activateWorkspace(workspace);
    // A failed activation rethrows here and goes on to the caller, so the files panel is not
    // brought forward in that case.
    co_await activation;
    if (!alive) {
        co_return;
    }
    model.setActiveRightPanelTab(MkRightPanelTab::files);
    if (m_dependencies.showFilesPanel) {
        m_dependencies.showFilesPanel();
    }
}

QCoro::Task<void> MkCloudWorkspaceActions::persistStartupWorkspaceKind(MkStartupWorkspaceKind kind)
{
    if (m_dependencies.appConfigStore == nullptr) {
        co_return;
    }
    QPointer<MkCloudWorkspaceActions> alive(this);
    std::optional<MkUnsupportedStorageFormatVersionException> unsupported;
    bool failed = false;
    try {
        std::function<MkAppConfig(const MkAppConfig &)> startupKind = [kind](const MkAppConfig &config) {
            return config.copyWith({.startupWorkspaceKind = kind});
        };
        co_await m_dependencies.appConfigStore->update(std::move(startupKind));
    } catch (const MkUnsupportedStorageFormatVersionException &error) {
        // The error is copied out of the handler because it is reported only after the check that
        // this object still exists.
        unsupported.emplace(error);
    } catch (...) {
        failed = true;
    }
    if (!alive) {
        co_return;
    }
    if (unsupported) {
        reportUnsupportedStorageVersion(*unsupported);
    } else if (failed) {
        showMessage(kConfigNotSaved);
    }
}

void MkCloudWorkspaceActions::reportUnsupportedStorageVersion(
    const MkUnsupportedStorageFormatVersionException &error)
{
    if (!m_dependencies.showStorageFormatError) {
        return;
    }
    MkAppConfigStore *configStore = m_dependencies.appConfigStore;
    MkCloudWorkspaceStore *registryStore = m_dependencies.cloudWorkspaceStore;
    // The rebuild callback holds the error and the two store pointers by value and not this
    // object, so it does not depend on the actions still being there when it is called.
    m_dependencies.showStorageFormatError(error, [error, configStore, registryStore] {
        return mkCloudRebuildUnsupportedStore(error, configStore, registryStore);
    });
}

QCoro::Task<void> MkCloudWorkspaceActions::lockWorkspaceAuthorization(MkCloudWorkspaceConfig workspace)
{
    // The mark is cleared before any wait, so an activation or a file opening that checks it
    // meanwhile already sees the workspace as signed out. For a workspace that is not active, this
    // and the cancelled retry are all that happens.
    setWorkspaceAuthorized(workspace.id(), false);
    cancelSessionRestoreRetry();
    if (activeCloudWorkspaceId() != workspace.id()) {
        co_return;
    }
    QPointer<MkCloudWorkspaceActions> alive(this);
    co_await deactivateCloudRuntime();
    if (alive) {
        co_await showWorkspaceSignedOut(workspace);
    }
}

QCoro::Task<void> MkCloudWorkspaceActions::releaseCloudIndex()
{
    if (m_localIndexController) {
        m_localIndexController->stop();
    }
    if (m_dependencies.openActiveWorkspaceIndex) {
        co_await m_dependencies.openActiveWorkspaceIndex(false);
    }
}

QCoro::Task<void> MkCloudWorkspaceActions::showWorkspaceSignedOut(MkCloudWorkspaceConfig workspace)
{
    QPointer<MkCloudWorkspaceActions> alive(this);
    co_await releaseCloudIndex();
    if (!alive) {
        co_return;
    }
    // Without its session the workspace is shown disconnected at its root.
    m_controller->forgetWorkspace(workspace);
    // Calls the controller directly and not activateWorkspace, which would go on to restore the
    // session that was just given up.
    co_await m_controller->activate(workspace);
    if (alive) {
        resetSyncStatus();
    }
}
