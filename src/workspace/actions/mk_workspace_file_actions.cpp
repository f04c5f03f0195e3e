#include "workspace/actions/mk_workspace_file_actions.h"

#include "config/mk_app_config_store.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"
#include "foundation/mk_text.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_detached_task.h"
#include "workspace/controller/mk_workspace_search_refresh.h"
#include "ui/mk_view_context.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/mk_workspace_file_entry.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace {

// The stored workspace list after an activation and the entry that was activated.
using StoredActivation = std::pair<QList<MkWorkspaceConfig>, MkWorkspaceConfig>;

// Records `candidate` as the last active workspace in the stored configuration; an entry stored
// for the same folder meanwhile wins over it. Built outside the coroutine that awaits it: GCC 12
// miscompiles lambdas inside co_await expressions.
std::function<MkAppConfig(const MkAppConfig &)>
activationUpdate(MkWorkspaceConfig candidate, std::shared_ptr<std::optional<StoredActivation>> stored)
{
    return [candidate = std::move(candidate), stored = std::move(stored)](const MkAppConfig &config) {
        const MkPathRules &rules = MkPathRules::host();
        QList<MkWorkspaceConfig> workspaces = config.localWorkspaces();
        std::optional<MkWorkspaceConfig> match;
        for (const MkWorkspaceConfig &workspace : workspaces) {
            if (rules.equals(rules.absolute(workspace.rootDirectory()), candidate.rootDirectory())) {
                match = workspace;
                break;
            }
        }
        if (!match) {
            workspaces.append(candidate);
            match = candidate;
        }
        *stored = std::make_pair(workspaces, *match);
        MkAppConfig::Changes changes;
        changes.localWorkspaces = workspaces;
        changes.lastActiveLocalWorkspaceId = std::optional<QString>(match->id());
        changes.startupWorkspaceKind = MkStartupWorkspaceKind::local;
        return config.copyWith(changes);
    };
}

} // namespace

WorkspaceFileActions::WorkspaceFileActions(WorkspaceFileActionsDependencies dependencies,
                                           QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
    if (!m_dependencies.viewModel || !m_dependencies.configStore) {
        throw MkArgumentException(
            QStringLiteral("The file actions need the view model and the configuration store."));
    }
}

// ---- listing ----

void WorkspaceFileActions::updateFileEntries(const QString &directory)
{
    MkWorkspaceViewModel &viewModel = *m_dependencies.viewModel;
    const QDir folder(directory);
    if (directory.isEmpty() || !folder.exists()) {
        viewModel.setFiles(directory, {});
        return;
    }
    // Dot files and the reserved folder are listed too; the panel decides what it hides.
    QFileInfoList children =
        folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                             QDir::NoSort);
    QList<WorkspaceFileEntry> entries;
    entries.reserve(children.size());
    for (const QFileInfo &child : children) {
        // Links are followed; anything neither folder nor file (a broken link) is skipped.
        if (child.isDir()) {
            entries.append(WorkspaceFileEntry(child.filePath(), WorkspaceFileEntryType::directory));
        } else if (child.isFile()) {
            entries.append(WorkspaceFileEntry(child.filePath(), WorkspaceFileEntryType::file));
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const WorkspaceFileEntry &a, const WorkspaceFileEntry &b) {
                         const bool aIsFolder = a.type() == WorkspaceFileEntryType::directory;
                         const bool bIsFolder = b.type() == WorkspaceFileEntryType::directory;
                         if (aIsFolder != bIsFolder) {
                             return aIsFolder;
                         }
                         return a.path() < b.path();
                     });
    viewModel.setFiles(directory, entries);
}

void WorkspaceFileActions::refreshAfterFileChange()
{
    const std::optional<QString> &directory = m_dependencies.viewModel->currentDirectory();
    if (directory && QDir(*directory).exists()) {
        updateFileEntries(*directory);
    }
}

// ---- roots ----

QString WorkspaceFileActions::normalizeRoot(const QString &root)
{
    return MkPathRules::host().absolute(root);
}

quint32 WorkspaceFileActions::fnv1a32(const QString &text)
{
    quint32 hash = 0x811c9dc5u;
    for (const QChar unit : text) {
        hash ^= unit.unicode();
        hash *= 0x01000193u;
    }
    return hash;
}

QString WorkspaceFileActions::newWorkspaceId(const QString &normalizedRoot, const MkDateTime &now)
{
    return QStringLiteral("workspace-") + QString::number(now.microsecondsSinceEpoch(), 16)
           + QLatin1Char('-') + QString::number(fnv1a32(normalizedRoot), 16);
}

MkWorkspaceConfig WorkspaceFileActions::createWorkspaceConfig(const QString &normalizedRoot) const
{
    const MkClock &clock = m_dependencies.clock ? *m_dependencies.clock : MkClock::system();
    const QString lastComponent = MkPathRules::host().fileName(normalizedRoot);
    const QString name = mkTrim(lastComponent).isEmpty() ? normalizedRoot : lastComponent;
    return MkWorkspaceConfig(newWorkspaceId(normalizedRoot, clock.now()), name, normalizedRoot);
}

std::optional<MkWorkspaceConfig>
WorkspaceFileActions::workspaceForRoot(const QString &normalizedRoot) const
{
    for (const MkWorkspaceConfig &workspace : m_dependencies.viewModel->localWorkspaces()) {
        if (MkPathRules::host().equals(workspace.rootDirectory(), normalizedRoot)) {
            return workspace;
        }
    }
    return std::nullopt;
}

QCoro::Task<void> WorkspaceFileActions::setWorkspaceRootAsync(QString rootDirectory,
                                                              WorkspaceSyncReason reason)
{
    updateFileEntries(rootDirectory);
    QPointer<WorkspaceFileActions> self(this);
    QPointer<MkWorkspaceViewModel> viewModel(m_dependencies.viewModel);
    if (m_dependencies.openActiveWorkspaceIndex) {
        co_await m_dependencies.openActiveWorkspaceIndex(false);
    }
    if (!self || !m_dependencies.syncRoot) {
        co_return;
    }
    // The switch does not wait for the synchronisation; the results follow it when it ends.
    if (viewModel) {
        mkRefreshSearchResultsAfter(m_dependencies.syncRoot(rootDirectory, reason), *viewModel);
    }
}

void WorkspaceFileActions::setWorkspaceRoot(const QString &rootDirectory)
{
    mkRunDetached(setWorkspaceRootAsync(rootDirectory, WorkspaceSyncReason::startup),
                  QStringLiteral("Could not open the workspace root"), QStringLiteral("workspace"));
}

QCoro::Task<void> WorkspaceFileActions::switchToWorkspaceRoot(QString rootDirectory)
{
    MkWorkspaceViewModel &viewModel = *m_dependencies.viewModel;
    const QString root = normalizeRoot(rootDirectory);
    const std::optional<MkWorkspaceConfig> active = viewModel.activeLocalWorkspace();
    const bool isActiveRoot =
        active && MkPathRules::host().equals(normalizeRoot(active->rootDirectory()), root);
    const std::optional<MkWorkspaceConfig> known = workspaceForRoot(root);
    const MkWorkspaceConfig candidate = known ? *known : createWorkspaceConfig(root);
    QList<MkWorkspaceConfig> candidates = viewModel.localWorkspaces();
    if (!known) {
        candidates.append(candidate);
    }
    if (isActiveRoot) {
        // Nothing closes and nothing is written; the root is listed and synchronised again.
        co_await setWorkspaceRootAsync(candidate.rootDirectory(), WorkspaceSyncReason::rootChanged);
        co_return;
    }
    QPointer<WorkspaceFileActions> self(this);
    if (m_dependencies.closeAllDocumentsForWorkspaceSwitch) {
        const bool closed = co_await m_dependencies.closeAllDocumentsForWorkspaceSwitch();
        if (!closed || !self) {
            co_return;
        }
    }
    viewModel.resetForWorkspaceSwitch();
    viewModel.setLocalWorkspaces(candidate.id(), candidates);

    // The stored entry for the same folder wins over the fresh one, so two processes adding
    // one folder agree on its id.
    auto stored = std::make_shared<std::optional<StoredActivation>>();
    MkWorkspaceConfig chosen = candidate;
    try {
        co_await m_dependencies.configStore->update(activationUpdate(candidate, stored));
        if (!self) {
            co_return;
        }
        if (m_dependencies.leaveCloudWorkspace) {
            co_await m_dependencies.leaveCloudWorkspace();
            if (!self) {
                co_return;
            }
        }
        if (*stored) {
            chosen = (*stored)->second;
            viewModel.setLocalWorkspaces(chosen.id(), (*stored)->first);
        }
    } catch (const MkFileSystemException &) {
        // The new root is still listed and indexed; the cloud workspace stays active.
        if (!self) {
            co_return;
        }
        if (m_dependencies.showMessage) {
            m_dependencies.showMessage(kConfigSaveFailed);
        }
    }
    co_await setWorkspaceRootAsync(chosen.rootDirectory(), WorkspaceSyncReason::rootChanged);
}

QCoro::Task<void> WorkspaceFileActions::addWorkspace()
{
    if (!m_dependencies.chooseFolder) {
        co_return;
    }
    QPointer<WorkspaceFileActions> self(this);
    const QString title =
        MkViewContext::localizationsOf(m_dependencies.context ? m_dependencies.context() : nullptr)
            .actionAddWorkspace();
    const std::optional<QString> folder = co_await m_dependencies.chooseFolder(title);
    if (self && folder) {
        co_await switchToWorkspaceRoot(*folder);
    }
}

// ---- file operations ----

QCoro::Task<void> WorkspaceFileActions::openInNewInstance(QString)
{
    co_return;
}

QCoro::Task<void> WorkspaceFileActions::restoreSaveTemporaryFile(QString)
{
    co_return;
}

QCoro::Task<void> WorkspaceFileActions::renamePath(QString)
{
    co_return;
}

QCoro::Task<void> WorkspaceFileActions::deletePath(QString)
{
    co_return;
}

void WorkspaceFileActions::copyPath(const QString &)
{
}

void WorkspaceFileActions::cutPath(const QString &)
{
}

QCoro::Task<void> WorkspaceFileActions::pasteIntoDirectory(QString)
{
    co_return;
}

QCoro::Task<void> WorkspaceFileActions::showInExplorer(QString)
{
    co_return;
}

QCoro::Task<void> WorkspaceFileActions::createFile(QString, bool)
{
    co_return;
}

QCoro::Task<void> WorkspaceFileActions::createFolder(QString)
{
    co_return;
}

QCoro::Task<void> WorkspaceFileActions::openLogFolder()
{
    co_return;
}
