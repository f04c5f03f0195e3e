#include "workspace/actions/mk_workspace_startup_config_actions.h"

#include "config/mk_app_config_store.h"
#include "foundation/mk_exceptions.h"
#include "logging/mk_app_logger.h"
#include "workspace/actions/mk_workspace_document_actions.h"
#include "workspace/actions/mk_workspace_file_actions.h"
#include "workspace/controller/mk_workspace_settings_controller.h"
#include "workspace/mk_workspace_view_model.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {

bool namesExistingFile(const std::optional<QString> &path)
{
    return path && !path->isEmpty() && QFileInfo(*path).isFile();
}

// Changes the stored start kind only while it is still `kind`. Built outside the coroutine:
// GCC 12 miscompiles lambdas inside co_await expressions.
std::function<MkAppConfig(const MkAppConfig &)> startKindUpdate(MkStartupWorkspaceKind kind,
                                                                MkAppConfig::Changes changes)
{
    return [kind, changes](const MkAppConfig &stored) {
        return stored.startupWorkspaceKind() == kind ? stored.copyWith(changes) : stored;
    };
}

} // namespace

WorkspaceStartupConfigActions::WorkspaceStartupConfigActions(
    WorkspaceStartupConfigActionsDependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
    if (!m_dependencies.viewModel || !m_dependencies.configStore
        || !m_dependencies.settingsController) {
        throw MkArgumentException(QStringLiteral(
            "The start-up needs the view model, the configuration store and the settings."));
    }
}

QCoro::Task<std::optional<MkAppConfig>> WorkspaceStartupConfigActions::loadAppConfig()
{
    try {
        co_return co_await m_dependencies.configStore->load();
    } catch (const MkUnsupportedStorageFormatVersionException &) {
        throw;
    } catch (...) {
        MkAppLogger::error(QStringLiteral("Could not read the configuration: ")
                               + mkExceptionText(std::current_exception()),
                           QStringLiteral("startup"));
    }
    co_return std::nullopt;
}

QCoro::Task<WorkspaceStartupResult> WorkspaceStartupConfigActions::initialize()
{
    QPointer<WorkspaceStartupConfigActions> self(this);
    std::optional<MkAppConfig> config = co_await loadAppConfig();
    if (!self || !isMounted()) {
        co_return WorkspaceStartupResult{};
    }
    if (config) {
        config = co_await resolveStartupWorkspaceKind(*config);
        if (!self) {
            co_return WorkspaceStartupResult{};
        }
    }
    const std::optional<QString> path =
        m_dependencies.initialFilePath ? m_dependencies.initialFilePath() : std::nullopt;
    const bool openingExternal =
        (m_dependencies.hasPendingDocumentRequest && m_dependencies.hasPendingDocumentRequest())
        || namesExistingFile(path);
    if (config) {
        config = co_await loadConfig(*config, openingExternal);
        if (!self) {
            co_return WorkspaceStartupResult{config};
        }
    }
    co_await openInitialFileIfNeeded(path);
    co_return WorkspaceStartupResult{config};
}

QCoro::Task<MkAppConfig> WorkspaceStartupConfigActions::resolveStartupWorkspaceKind(MkAppConfig config)
{
    const MkStartupWorkspaceKind kind = config.startupWorkspaceKind();
    // Cloud workspaces are not registered yet, so a cloud start keeps its kind and activates
    // nothing, as with an unreadable registry.
    if (kind != MkStartupWorkspaceKind::local || config.lastActiveLocalWorkspaceId()) {
        co_return config;
    }
    MkAppConfig::Changes changes;
    changes.startupWorkspaceKind = MkStartupWorkspaceKind::none;
    const MkAppConfig resolved = config.copyWith(changes);
    try {
        co_await m_dependencies.configStore->update(startKindUpdate(kind, changes));
    } catch (const MkUnsupportedStorageFormatVersionException &) {
        throw;
    } catch (...) {
        // The resolved kind holds in memory until the program ends.
    }
    co_return resolved;
}

QCoro::Task<MkAppConfig> WorkspaceStartupConfigActions::loadConfig(MkAppConfig loaded,
                                                                   bool openingExternal)
{
    QPointer<WorkspaceStartupConfigActions> self(this);
    const MkAppConfig config = co_await m_dependencies.settingsController->applyLoadedConfig(loaded);
    if (!self || !isMounted()) {
        co_return config;
    }
    const bool startsLocal =
        !openingExternal && config.startupWorkspaceKind() == MkStartupWorkspaceKind::local;
    MkWorkspaceViewModel &viewModel = *m_dependencies.viewModel;
    viewModel.setLocalWorkspaces(startsLocal ? config.lastActiveLocalWorkspaceId() : std::nullopt,
                                 config.localWorkspaces(), true, startsLocal);
    viewModel.setCloudWorkspaces(std::nullopt, {});
    if (!startsLocal) {
        co_return config;
    }
    const std::optional<MkWorkspaceConfig> workspace = viewModel.activeLocalWorkspace();
    WorkspaceFileActions *fileActions =
        m_dependencies.fileActions ? m_dependencies.fileActions() : nullptr;
    if (workspace && !workspace->rootDirectory().isEmpty()
        && QDir(workspace->rootDirectory()).exists() && fileActions) {
        fileActions->setWorkspaceRoot(workspace->rootDirectory());
    }
    co_return config;
}

QCoro::Task<void> WorkspaceStartupConfigActions::openInitialFileIfNeeded(std::optional<QString> path)
{
    if (namesExistingFile(path) && isMounted() && m_dependencies.documentActions) {
        co_await m_dependencies.documentActions->openPath(*path);
    }
}

QCoro::Task<std::optional<QString>>
WorkspaceStartupConfigActions::rebuildUnsupportedVersion(MkUnsupportedStorageFormatVersionException error)
{
    if (error.format() != MkStorageFormat::appConfig) {
        throw MkArgumentException(QStringLiteral("Cannot rebuild the storage format ")
                                  + mkStorageFormatName(error.format()));
    }
    co_return co_await m_dependencies.configStore->rebuildUnsupportedVersion(error);
}
