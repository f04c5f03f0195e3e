// The cloud workspace actions: which activation is current.
#include "cloud/workspace/mk_cloud_workspace_actions.h"

#include "cloud/runtime/mk_cloud_provider_registry.h"
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/mk_cloud_workspace_controller.h"
#include "config/mk_app_config_store.h"
#include "foundation/mk_exceptions.h"
#include "workspace/mk_workspace_view_model.h"

#include <exception>

// Meant to be asked again after each co_await of an activation. If an activation holds generation
// 4 and deactivateCloudRuntime raises the counter to 5 meanwhile, the comparison fails and the
// activation must stop. The id test also catches a change of active workspace that left the
// counter alone.
bool MkCloudWorkspaceActions::isCurrentWorkspaceActivation(const MkCloudWorkspaceConfig &workspace,
                                                           qint64 generation) const
{
    return !m_disposed && generation == m_activationGeneration
        && activeCloudWorkspaceId() == workspace.id();
}

// Activation in its least form: the folder controller shows the workspace and a worker starts
// where this window is signed in. Session restore and its retries are not built yet.
QCoro::Task<void> MkCloudWorkspaceActions::activateWorkspace(MkCloudWorkspaceConfig workspace)
{
    // Tested before a generation is begun, so an unsupported provider is refused without starting
    // an activation.
    if (findProviderModule(workspace.provider()) == nullptr) {
        showMessage(QStringLiteral("This cloud workspace provider is not supported."));
        co_return;
    }
    const qint64 generation = beginActivationGeneration();
    co_await m_controller->activate(workspace);
    // The workspace may have been left while the controller was loading, and going on would start
    // a worker for it. When only the authorization is missing, the folder controller keeps the
    // workspace but no worker is started.
    if (!isCurrentWorkspaceActivation(workspace, generation) || !isWorkspaceAuthorized(workspace.id())) {
        co_return;
    }
    co_await ensureCloudRuntime(workspace);
}

// Switches the whole window to the workspace. The two steps that can call the switch off, closing
// the documents and saving the registry, come first, so a refusal or a failed save returns before
// the view model, the local index or the panels are changed.
QCoro::Task<void> MkCloudWorkspaceActions::activateCloudWorkspace(MkCloudWorkspaceConfig workspace)
{
    if (m_dependencies.closeAllDocumentsForWorkspaceSwitch
        && !co_await m_dependencies.closeAllDocumentsForWorkspaceSwitch()) {
        co_return;
    }
    if (m_dependencies.cloudWorkspaceStore != nullptr) {
        const QString id = workspace.id();
        // The outer optional marks the argument as given and the inner one holds the new id. The
        // id is captured by value, so the transform does not depend on this coroutine's locals.
        MkCloudWorkspaceStore::Transform transform = [id](const MkCloudWorkspaceRegistry &registry) {
            return registry.copyWith(std::nullopt, std::make_optional(std::optional<QString>(id)));
        };
        bool saved = true;
        try {
            co_await m_dependencies.cloudWorkspaceStore->update(std::move(transform));
        } catch (...) {
            saved = false;
        }
        if (!saved) {
            showMessage(QStringLiteral("Could not save config"));
            co_return;
        }
    }
    // A failed save is reported in there and not thrown on, so the switch continues even if the
    // startup kind was not stored.
    co_await persistStartupWorkspaceKind(MkStartupWorkspaceKind::cloud);
    if (MkWorkspaceViewModel *model = m_dependencies.workspaceViewModel) {
        // The reset comes before the new id, so that the id is set on a model already cleared of
        // the previous workspace.
        model->resetForWorkspaceSwitch();
        model->setActiveCloudWorkspaceId(workspace.id());
    }
    if (m_localIndexController) {
        m_localIndexController->stop();
    }
    if (m_dependencies.openActiveWorkspaceIndex) {
        co_await m_dependencies.openActiveWorkspaceIndex(false);
    }
    co_await activateWorkspace(workspace);
    if (MkWorkspaceViewModel *model = m_dependencies.workspaceViewModel) {
        model->setActiveRightPanelTab(MkRightPanelTab::files);
    }
    if (m_dependencies.showFilesPanel) {
        m_dependencies.showFilesPanel();
    }
}

// Without a config store this does nothing. An unsupported storage version leads to the rebuild
// offer, and any other failure to a plain message.
QCoro::Task<void> MkCloudWorkspaceActions::persistStartupWorkspaceKind(MkStartupWorkspaceKind kind)
{
    if (m_dependencies.appConfigStore == nullptr) {
        co_return;
    }
    std::function<MkAppConfig(const MkAppConfig &)> transform = [kind](const MkAppConfig &config) {
        return config.copyWith({.startupWorkspaceKind = kind});
    };
    std::exception_ptr failure;
    try {
        co_await m_dependencies.appConfigStore->update(std::move(transform));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    // Rethrown just to sort the stored exception by type; neither handler passes it on.
    try {
        std::rethrow_exception(failure);
    } catch (const MkUnsupportedStorageFormatVersionException &error) {
        reportUnsupportedStorageVersion(error);
    } catch (...) {
        showMessage(QStringLiteral("Could not save config"));
    }
}

void MkCloudWorkspaceActions::reportUnsupportedStorageVersion(
    const MkUnsupportedStorageFormatVersionException &error)
{
    if (!m_dependencies.showStorageFormatError) {
        return;
    }
    MkAppConfigStore *configStore = m_dependencies.appConfigStore;
    MkCloudWorkspaceStore *cloudStore = m_dependencies.cloudWorkspaceStore;
    // The rebuild can run after this method has returned, so the error is copied instead of
    // referenced. The store pointers are plain copies that keep nothing alive: the stores must
    // still exist when it is called.
    std::function<QCoro::Task<std::optional<QString>>()> rebuild =
        [error, configStore, cloudStore]() -> QCoro::Task<std::optional<QString>> {
        if (error.format() == MkStorageFormat::appConfig && configStore != nullptr) {
            co_return co_await configStore->rebuildUnsupportedVersion(error);
        }
        if (error.format() == MkStorageFormat::cloudWorkspaceRegistry && cloudStore != nullptr) {
            co_return co_await cloudStore->rebuildUnsupportedVersion(error);
        }
        // Reached for any other format, and also when the matching store is null.
        throw MkArgumentException::invalidValue(QStringLiteral("error.format"),
                                                mkStorageFormatName(error.format()),
                                                QStringLiteral("Cannot rebuild this storage format"));
    };
    m_dependencies.showStorageFormatError(error, std::move(rebuild));
}
