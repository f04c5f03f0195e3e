/*
 * Brings the workspace up at program start. initialize reads the configuration, and the cloud
 * registry when the start kind is cloud, corrects a start kind that has nothing to open, makes or
 * refreshes the default workspace with its welcome note, fills the view model and finally opens
 * the initial file. Changes travel as transforms that the configuration store applies to its
 * stored state, so what another process wrote is kept. Most failures are logged or swallowed and
 * the start goes on with what is in memory; an unsupported storage version met while loading is
 * thrown on, and rebuildUnsupportedVersion takes that error.
 */
#include "workspace/actions/mk_workspace_startup_config_actions.h"

#include "config/mk_app_config_store.h"
#include "coordination/mk_cross_process_lease_service.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_exceptions.h"
#include "logging/mk_app_logger.h"
#include "platform/app/mk_app_assets.h"
#include "workspace/actions/mk_workspace_document_actions.h"
#include "workspace/actions/mk_workspace_file_actions.h"
#include "workspace/controller/mk_workspace_settings_controller.h"
#include "workspace/mk_workspace_view_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <memory>

namespace {

using ConfigTransform = std::function<MkAppConfig(const MkAppConfig &)>;

// An absent path, an empty one and a folder all answer no.
bool namesExistingFile(const std::optional<QString> &path)
{
    return path && !path->isEmpty() && QFileInfo(*path).isFile();
}

// Reading errors count as no.
bool holdsExactly(const QString &path, const QString &text)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll() == text.toUtf8();
}

// Matches by id alone, so a default workspace that was renamed or moved to another folder is still
// found. The answer is a copy; changing it does not change the configuration.
std::optional<MkWorkspaceConfig> configuredDefaultWorkspace(const MkAppConfig &config)
{
    for (const MkWorkspaceConfig &workspace : config.localWorkspaces()) {
        if (workspace.id() == WorkspaceStartupConfigActions::kDefaultWorkspaceId) {
            return workspace;
        }
    }
    return std::nullopt;
}

// Works on a copy of the list and returns a new configuration. An id that matches no entry leaves
// the workspaces as they were.
MkAppConfig replaceWorkspaceRecentFiles(const MkAppConfig &config, const QString &id,
                                        const QStringList &recentFiles)
{
    QList<MkWorkspaceConfig> workspaces = config.localWorkspaces();
    for (MkWorkspaceConfig &workspace : workspaces) {
        if (workspace.id() == id) {
            workspace = workspace.copyWith(recentFiles);
        }
    }
    MkAppConfig::Changes changes;
    changes.localWorkspaces = workspaces;
    return config.copyWith(changes);
}

// Changes the stored start kind only while it is still `kind`. Built outside the coroutine:
// GCC 12 miscompiles lambdas inside co_await expressions.
ConfigTransform startKindUpdate(MkStartupWorkspaceKind kind, MkAppConfig::Changes changes)
{
    // Captured by value, because the returned function runs after this call has ended.
    return [kind, changes](const MkAppConfig &stored) {
        return stored.startupWorkspaceKind() == kind ? stored.copyWith(changes) : stored;
    };
}

// A transform that also remembers what it wrote, so the caller can take the stored outcome.
ConfigTransform recordingTransform(ConfigTransform transform,
                                   std::shared_ptr<std::optional<MkAppConfig>> written)
{
    // The slot is shared rather than referenced, so it lives as long as any copy of the transform.
    // If the transform runs more than once, the last result stands.
    return [transform = std::move(transform), written](const MkAppConfig &stored) {
        MkAppConfig result = transform(stored);
        *written = result;
        return result;
    };
}

// Number 1 gives Welcome.old.md without a digit, 2 gives Welcome.old.2.md, 3 gives
// Welcome.old.3.md.
QString archiveName(int number)
{
    return number == 1 ? QStringLiteral("Welcome.old.md")
                       : QStringLiteral("Welcome.old.%1.md").arg(number);
}

} // namespace

WorkspaceStartupConfigActions::WorkspaceStartupConfigActions(
    WorkspaceStartupConfigActionsDependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
    // Only these three are required and later used without a test. The other dependencies may be
    // empty and are tested where they are used.
    if (!m_dependencies.viewModel || !m_dependencies.configStore
        || !m_dependencies.settingsController) {
        throw MkArgumentException(QStringLiteral(
            "The start-up needs the view model, the configuration store and the settings."));
    }
}

const MkSafeFileOperations &WorkspaceStartupConfigActions::safeFiles() const
{
    return m_dependencies.safeFiles ? *m_dependencies.safeFiles : MkSafeFileOperations::instance();
}

// Puts the path at the front and drops its older entry: b added to a, b, c gives b, a, c. The size
// is tested before each append, so a full list that did not hold the path loses its last entry.
QStringList WorkspaceStartupConfigActions::withRecentFileFirst(const QStringList &recentFiles,
                                                               const QString &path)
{
    QStringList result{path};
    for (const QString &recent : recentFiles) {
        if (result.size() >= MkWorkspaceConfig::kMaxRecentFiles) {
            break;
        }
        if (recent != path) {
            result.append(recent);
        }
    }
    return result;
}

// None means the configuration could not be read; initialize then skips the workspaces and still
// opens the initial file. An unsupported version is not turned into none, since it needs a rebuild
// rather than a start without settings.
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

// None stands both for a missing cloud store and for a failed read, and
// resolveStartupWorkspaceKind treats the two alike. A failing preparation step is milder: it falls
// back to the registry that was read.
QCoro::Task<std::optional<MkCloudWorkspaceRegistry>> WorkspaceStartupConfigActions::loadCloudRegistry()
{
    if (!m_dependencies.cloudStore) {
        co_return std::nullopt;
    }
    std::optional<MkCloudWorkspaceRegistry> registry;
    try {
        registry = co_await m_dependencies.cloudStore->load();
    } catch (const MkUnsupportedStorageFormatVersionException &) {
        throw;
    } catch (...) {
        MkAppLogger::error(QStringLiteral("Could not read the cloud workspace registry: ")
                               + mkExceptionText(std::current_exception()),
                           QStringLiteral("startup"));
        co_return std::nullopt;
    }
    if (!m_dependencies.prepareLoadedCloudWorkspaceRegistry) {
        co_return registry;
    }
    try {
        co_return co_await m_dependencies.prepareLoadedCloudWorkspaceRegistry(*registry);
    } catch (const MkUnsupportedStorageFormatVersionException &) {
        throw;
    } catch (...) {
        // The registry as read.
    }
    co_return registry;
}

QCoro::Task<WorkspaceStartupResult> WorkspaceStartupConfigActions::initialize()
{
    // The object can be destroyed while the coroutine is suspended. The pointer lives in the
    // coroutine frame and turns null then, so it must be tested after an await before any member
    // is touched.
    QPointer<WorkspaceStartupConfigActions> self(this);
    std::optional<MkAppConfig> config = co_await loadAppConfig();
    if (!self || !isMounted()) {
        co_return WorkspaceStartupResult{};
    }
    std::optional<MkCloudWorkspaceRegistry> registry;
    // For any other start kind the registry is not read, and loadConfig is given an empty one.
    if (config && config->startupWorkspaceKind() == MkStartupWorkspaceKind::cloud) {
        registry = co_await loadCloudRegistry();
        if (!self) {
            co_return WorkspaceStartupResult{};
        }
    }
    if (config) {
        config = co_await resolveStartupWorkspaceKind(*config, registry);
        if (!self) {
            co_return WorkspaceStartupResult{};
        }
    }
    const std::optional<QString> path =
        m_dependencies.initialFilePath ? m_dependencies.initialFilePath() : std::nullopt;
    // A document that is about to be opened takes precedence over the last workspace: loadConfig
    // then lists the workspaces but activates none.
    const bool openingExternal =
        (m_dependencies.hasPendingDocumentRequest && m_dependencies.hasPendingDocumentRequest())
        || namesExistingFile(path);
    if (config) {
        // Named: GCC 12 mishandles braced temporaries inside co_await expressions.
        const MkCloudWorkspaceRegistry readRegistry = registry ? *registry : MkCloudWorkspaceRegistry();
        config = co_await loadConfig(*config, readRegistry, openingExternal);
        if (!self) {
            co_return WorkspaceStartupResult{{}, config};
        }
    }
    co_await openInitialFileIfNeeded(path);
    // Asked again because the kind may have changed since the registry was read: a cloud start
    // resolved to local or none returns no registry. No member is used after the last await, so no
    // further test of the pointer is needed.
    const bool cloudStart = config && config->startupWorkspaceKind() == MkStartupWorkspaceKind::cloud;
    co_return WorkspaceStartupResult{cloudStart ? registry : std::nullopt, config};
}

// Replaces a start kind that has nothing to open. Cloud without a last active cloud workspace
// becomes local if a last local workspace is known, otherwise none; local without a last local
// workspace becomes none. Other combinations pass through and nothing is stored. The arguments are
// taken by value so that they live in the coroutine frame across the awaits.
QCoro::Task<MkAppConfig> WorkspaceStartupConfigActions::resolveStartupWorkspaceKind(
    MkAppConfig config, std::optional<MkCloudWorkspaceRegistry> registry)
{
    const MkStartupWorkspaceKind kind = config.startupWorkspaceKind();
    const bool hasLastLocal = config.lastActiveLocalWorkspaceId().has_value();
    std::optional<MkStartupWorkspaceKind> resolved;
    if (kind == MkStartupWorkspaceKind::cloud) {
        // An unreadable registry keeps the kind: the cloud workspace may come back.
        if (!registry) {
            co_return config;
        }
        if (!registry->lastActiveWorkspace()) {
            resolved = hasLastLocal ? MkStartupWorkspaceKind::local : MkStartupWorkspaceKind::none;
        }
    } else if (kind == MkStartupWorkspaceKind::local && !hasLastLocal) {
        resolved = MkStartupWorkspaceKind::none;
    }
    if (!resolved) {
        co_return config;
    }
    MkAppConfig::Changes changes;
    changes.startupWorkspaceKind = *resolved;
    const MkAppConfig result = config.copyWith(changes);
    const ConfigTransform update = startKindUpdate(kind, changes);
    try {
        co_await m_dependencies.configStore->update(update);
    } catch (const MkUnsupportedStorageFormatVersionException &) {
        throw;
    } catch (...) {
        // The resolved kind holds in memory until the program ends.
    }
    co_return result;
}

// The order matters: the default workspace is ensured before the view model is filled, so a newly
// made one is already in the list. The configuration reached so far is returned even when the
// object is gone or unmounted midway.
QCoro::Task<MkAppConfig> WorkspaceStartupConfigActions::loadConfig(MkAppConfig loaded,
                                                                   MkCloudWorkspaceRegistry registry,
                                                                   bool openingExternal)
{
    QPointer<WorkspaceStartupConfigActions> self(this);
    MkAppConfig config = co_await m_dependencies.settingsController->applyLoadedConfig(loaded);
    if (!self || !isMounted()) {
        co_return config;
    }
    config = co_await ensureDefaultWorkspace(config, registry);
    if (!self || !isMounted()) {
        co_return config;
    }
    const MkStartupWorkspaceKind kind = config.startupWorkspaceKind();
    const MkCloudWorkspaceConfig *lastCloud = registry.lastActiveWorkspace();
    const std::optional<QString> activeCloudId =
        !openingExternal && kind == MkStartupWorkspaceKind::cloud && lastCloud
            ? std::optional<QString>(lastCloud->id())
            : std::nullopt;
    // At most one of this and activeCloudId can be set, since they need different start kinds;
    // when an external document is opening, neither is.
    const bool startsLocal = !openingExternal && kind == MkStartupWorkspaceKind::local;
    MkWorkspaceViewModel &viewModel = *m_dependencies.viewModel;
    // A local start passes the last local id, true and true; a cloud start passes none, false and
    // false; a start with no workspace or with an external document passes none, true and false.
    viewModel.setLocalWorkspaces(startsLocal ? config.lastActiveLocalWorkspaceId() : std::nullopt,
                                 config.localWorkspaces(), !activeCloudId.has_value(), startsLocal);
    viewModel.setCloudWorkspaces(activeCloudId, registry.workspaces);
    if (activeCloudId && m_dependencies.openActiveWorkspaceIndex) {
        co_await m_dependencies.openActiveWorkspaceIndex();
        if (!self || !isMounted()) {
            co_return config;
        }
    }
    if (!startsLocal || activeCloudId) {
        co_return config;
    }
    const std::optional<MkWorkspaceConfig> workspace = viewModel.activeLocalWorkspace();
    WorkspaceFileActions *fileActions =
        m_dependencies.fileActions ? m_dependencies.fileActions() : nullptr;
    // If the folder no longer exists, the workspace stays active in the view model but the file
    // actions are not given its root.
    if (workspace && !workspace->rootDirectory().isEmpty()
        && QDir(workspace->rootDirectory()).exists() && fileActions) {
        fileActions->setWorkspaceRoot(workspace->rootDirectory());
    }
    co_return config;
}

// Three cases: a configured default workspace gets its welcome note refreshed, a first run gets a
// new default workspace, and everything else is returned unchanged. So a user who removed the
// default workspace but has others does not get it back.
QCoro::Task<MkAppConfig> WorkspaceStartupConfigActions::ensureDefaultWorkspace(
    MkAppConfig config, MkCloudWorkspaceRegistry registry)
{
    const std::optional<MkWorkspaceConfig> workspace = configuredDefaultWorkspace(config);
    // The registry can hold entries here although the kind is not cloud, when a cloud start was
    // just resolved to none for want of a last active workspace. Such a user is not on a first
    // run.
    const bool firstRun = config.localWorkspaces().isEmpty() && registry.workspaces.isEmpty()
                          && config.startupWorkspaceKind() != MkStartupWorkspaceKind::cloud;
    if (!workspace && !firstRun) {
        co_return config;
    }
    std::optional<QString> text;
    try {
        const std::shared_ptr<const MkAppAssets> assets =
            m_dependencies.assets ? m_dependencies.assets : MkAppAssets::bundle();
        text = co_await assets->loadText(kWelcomeAsset);
    } catch (...) {
        MkAppLogger::error(QStringLiteral("Could not read the welcome note's asset: ")
                               + mkExceptionText(std::current_exception()),
                           QStringLiteral("startup"));
    }
    // Without the asset's text an existing workspace is left alone, while a first run still
    // creates the workspace, only without a welcome note.
    if (workspace) {
        if (!text) {
            co_return config;
        }
        co_return co_await refreshConfiguredDefaultWelcome(config, *workspace, *text);
    }
    co_return co_await createDefaultWorkspace(config, text);
}

QCoro::Task<MkAppConfig> WorkspaceStartupConfigActions::createDefaultWorkspace(
    MkAppConfig config, std::optional<QString> text)
{
    const QString documents = m_dependencies.documentsFolder ? m_dependencies.documentsFolder()
                                                             : QString();
    // Nothing is stored on this path or when the folder cannot be made, so the workspace list
    // stays empty and a later start can try again.
    if (documents.isEmpty()) {
        co_return config;
    }
    const QString root = QDir::cleanPath(QDir(documents).filePath(kDefaultWorkspaceName));
    if (!QDir().mkpath(root)) {
        co_return config;
    }
    const QString welcome = QDir(root).filePath(kWelcomeFileName);
    if (text) {
        co_await ensureCurrentWelcomeFile(welcome, *text);
    }
    QStringList recentFiles;
    // The file itself is checked because the answer of ensureCurrentWelcomeFile would not do: it
    // is false both when the note was already current and when writing failed.
    if (text && holdsExactly(welcome, *text)) {
        recentFiles.append(welcome);
    }
    MkAppConfig::Changes changes;
    changes.localWorkspaces =
        QList<MkWorkspaceConfig>{MkWorkspaceConfig(kDefaultWorkspaceId, kDefaultWorkspaceName, root,
                                                   recentFiles)};
    changes.lastActiveLocalWorkspaceId = std::optional<QString>(kDefaultWorkspaceId);
    // With the kind none, loadConfig lists the new workspace without activating it on this start;
    // its id is still kept as the last local one.
    changes.startupWorkspaceKind = MkStartupWorkspaceKind::none;
    // Another process may have made the default workspace meanwhile: its entry stands.
    const ConfigTransform update = [changes](const MkAppConfig &stored) {
        return stored.localWorkspaces().isEmpty() ? stored.copyWith(changes) : stored;
    };
    const MkAppConfig result = config.copyWith(changes);
    const QString failure = QStringLiteral("Could not store the default workspace");
    co_return co_await storeTakingOutcome(result, update, failure);
}

// Returns what the store's update produced, or the given result if the update failed or did not
// run the transform. If another process has already added a workspace, for instance, the first-run
// transform returns the stored configuration, and that replaces the one built here.
QCoro::Task<MkAppConfig> WorkspaceStartupConfigActions::storeTakingOutcome(
    MkAppConfig result, std::function<MkAppConfig(const MkAppConfig &)> transform, QString failure)
{
    auto written = std::make_shared<std::optional<MkAppConfig>>();
    const ConfigTransform update = recordingTransform(std::move(transform), written);
    try {
        co_await m_dependencies.configStore->update(update);
        // Reached only when the update did not throw, so an outcome that was computed but failed
        // to be stored is not taken over.
        if (*written) {
            result = **written;
        }
    } catch (...) {
        // All exceptions end here, an unsupported version included; the start continues with the
        // result held in memory.
        MkAppLogger::error(failure + QStringLiteral(": ") + mkExceptionText(std::current_exception()),
                           QStringLiteral("startup"));
    }
    co_return result;
}

QCoro::Task<MkAppConfig> WorkspaceStartupConfigActions::refreshConfiguredDefaultWelcome(
    MkAppConfig config, MkWorkspaceConfig workspace, QString text)
{
    // A user who deleted the folder keeps it deleted.
    if (workspace.rootDirectory().isEmpty() || !QFileInfo(workspace.rootDirectory()).isDir()) {
        co_return config;
    }
    const QString welcome = QDir(workspace.rootDirectory()).filePath(kWelcomeFileName);
    // False covers both a note that is already current and a failed write. Only a newly current
    // note moves to the front of the recent files, so an ordinary start leaves their order alone.
    if (!co_await ensureCurrentWelcomeFile(welcome, text)) {
        co_return config;
    }
    const MkAppConfig result = replaceWorkspaceRecentFiles(
        config, workspace.id(), withRecentFileFirst(workspace.recentFiles(), welcome));
    // Built from the stored recent files and not from the result above, so entries another process
    // added in the meantime survive. If the default workspace has been removed from the store, it
    // is not put back.
    const ConfigTransform update = [welcome](const MkAppConfig &stored) {
        const std::optional<MkWorkspaceConfig> storedDefault = configuredDefaultWorkspace(stored);
        if (!storedDefault) {
            return stored;
        }
        return replaceWorkspaceRecentFiles(
            stored, storedDefault->id(), withRecentFileFirst(storedDefault->recentFiles(), welcome));
    };
    const QString failure = QStringLiteral("Could not store the welcome note as recent");
    co_return co_await storeTakingOutcome(result, update, failure);
}

// Answers true when the note has become current during this call, and false when it already was or
// could not be made so. A file with other content is renamed first and never overwritten here, so
// a user's edits survive in an archive.
QCoro::Task<bool> WorkspaceStartupConfigActions::ensureCurrentWelcomeFile(QString file, QString text)
{
    try {
        if (QFileInfo::exists(file)) {
            if (holdsExactly(file, text)) {
                co_return false;
            }
            co_await archiveDifferentWelcomeFile(file, text);
        }
        // Only while no other process has written it meanwhile.
        const MkVerifyBeforeReplace onlyWhileAbsent = [file]() -> QCoro::Task<bool> {
            co_return !QFileInfo::exists(file);
        };
        if (co_await safeFiles().replaceString(file, text, onlyWhileAbsent)) {
            co_return true;
        }
        // The replacement did not take place, for example because another process put the file
        // there first. That still counts as success if it wrote the same text.
        co_return holdsExactly(file, text);
    } catch (...) {
        MkAppLogger::error(QStringLiteral("Could not write the welcome note: ")
                               + mkExceptionText(std::current_exception()),
                           QStringLiteral("startup"));
    }
    co_return false;
}

QCoro::Task<void> WorkspaceStartupConfigActions::archiveDifferentWelcomeFile(QString file,
                                                                            QString text)
{
    const QString folder = QFileInfo(file).absolutePath();
    for (int number = 1;; ++number) {
        const QString candidate = QDir(folder).filePath(archiveName(number));
        if (QFileInfo::exists(candidate)) {
            continue;
        }
        // True when the candidate was taken meanwhile and the next number is due.
        auto move = [file, candidate, text]() -> QCoro::Task<bool> {
            // Asked again under the leases, since another process may have archived or updated the
            // note while this one waited. Then there is nothing left to move.
            if (!QFileInfo::exists(file) || holdsExactly(file, text)) {
                co_return false;
            }
            // QFile::rename does not overwrite, so without this test a name taken in the meantime
            // would end in the exception below instead of the next number.
            if (QFileInfo::exists(candidate)) {
                co_return true;
            }
            if (!QFile::rename(file, candidate)) {
                throw MkFileSystemException(QStringLiteral("Could not archive the welcome note"),
                                            file);
            }
            co_return false;
        };
        // Source, target and folder are leased together, so that processes using the same leases
        // cannot archive the same note or claim the same name at once.
        const QStringList leased{folder, file, candidate};
        if (!co_await MkCrossProcessLeaseService::instance().withPathLeases(leased, move)) {
            co_return;
        }
    }
}

QCoro::Task<void> WorkspaceStartupConfigActions::openInitialFileIfNeeded(std::optional<QString> path)
{
    // The file is looked up again because the awaits since the first test leave time for it to
    // vanish.
    if (namesExistingFile(path) && isMounted() && m_dependencies.documentActions) {
        co_await m_dependencies.documentActions->openPath(*path);
    }
}

// Hands the error to the store that owns the format. A cloud registry error without a cloud store,
// like the two formats that have no store here, ends in the exception at the bottom.
QCoro::Task<std::optional<QString>>
WorkspaceStartupConfigActions::rebuildUnsupportedVersion(MkUnsupportedStorageFormatVersionException error)
{
    switch (error.format()) {
    case MkStorageFormat::appConfig:
        co_return co_await m_dependencies.configStore->rebuildUnsupportedVersion(error);
    case MkStorageFormat::cloudWorkspaceRegistry:
        if (m_dependencies.cloudStore) {
            co_return co_await m_dependencies.cloudStore->rebuildUnsupportedVersion(error);
        }
        break;
    case MkStorageFormat::startupConfig:
    case MkStorageFormat::searchIndex:
        break;
    }
    throw MkArgumentException::invalidValue(QStringLiteral("error.format"),
                                            mkStorageFormatName(error.format()),
                                            QStringLiteral("Cannot rebuild this storage format"));
}
