// The settings controller's review exclusions: the notes and folders of the active local
// workspace that take no part in reviews, kept in its entry of the configuration.

#include "workspace/controller/mk_workspace_settings_controller.h"

#include "config/mk_app_config_store.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"
#include "srs/review_session/mk_review_exclusion.h"
#include "workspace/mk_workspace_view_model.h"

#include <QDir>
#include <QPointer>
#include <QSet>

namespace {

// A list of paths that keeps the order entries arrived in and ignores repeats, as the stored
// lists are written back in that order.
class OrderedPathSet
{
public:
    explicit OrderedPathSet(const QStringList &paths)
    {
        for (const QString &path : paths) {
            insert(path);
        }
    }

    bool contains(const QString &path) const { return m_members.contains(path); }
    // A repeated path keeps the position of its first arrival: inserting a, b, a gives a, b. The
    // comparison is on the exact text, without any normalizing.
    void insert(const QString &path)
    {
        if (!m_members.contains(path)) {
            m_members.insert(path);
            m_order.append(path);
        }
    }
    // Removes from the list and the set together, as insert and contains rely on both holding the
    // same paths. The predicate receives the stored text, so a caller that wants normal forms has
    // to convert it.
    template <typename Predicate>
    void removeIf(Predicate predicate)
    {
        m_order.removeIf([&](const QString &path) {
            if (!predicate(path)) {
                return false;
            }
            m_members.remove(path);
            return true;
        });
    }
    const QStringList &paths() const { return m_order; }

private:
    QStringList m_order;
    QSet<QString> m_members;
};

// True for paths strictly inside the folder at any depth. With folder "notes", "notes/a" passes,
// but "notes" and "notes/" are too short and "notes2/a" fails because the character at index 5 is
// not a slash. An empty folder contains nothing here.
bool isBelow(const QString &path, const QString &folder)
{
    return !folder.isEmpty() && path.size() > folder.size() + 1 && path.startsWith(folder)
           && path.at(folder.size()) == u'/';
}

// Built outside the coroutines that await them: GCC 12 miscompiles lambdas inside co_await.
std::function<MkWorkspaceConfig(const MkWorkspaceConfig &)> withExclusions(QStringList files,
                                                                           QStringList folders)
{
    // Replaces both lists outright, whatever the workspace held before, so the caller must pass
    // complete lists.
    return [files = std::move(files), folders = std::move(folders)](
               const MkWorkspaceConfig &workspace) {
        return workspace.copyWith(std::nullopt, files, folders);
    };
}

std::function<MkWorkspaceConfig(const MkWorkspaceConfig &)> withExcluded(QString path,
                                                                         bool isFolder)
{
    // Adds to the lists of the workspace it is handed when it runs, not to ones read earlier.
    // Excluding a path already in the list leaves the list as it was.
    return [path = std::move(path), isFolder](const MkWorkspaceConfig &workspace) {
        OrderedPathSet files(workspace.recallExcludedFilePaths());
        OrderedPathSet folders(workspace.recallExcludedFolderPaths());
        (isFolder ? folders : files).insert(path);
        return workspace.copyWith(std::nullopt, files.paths(), folders.paths());
    };
}

std::function<MkAppConfig(const MkAppConfig &)> storingExclusions(QString workspaceId,
                                                                  QStringList files,
                                                                  QStringList folders)
{
    // Works on the configuration as stored and alters just the two lists of the workspace with
    // this id. Other workspaces and the remaining fields of this one keep their stored values; an
    // unknown id leaves the list of workspaces unchanged.
    return [workspaceId = std::move(workspaceId), files = std::move(files),
            folders = std::move(folders)](const MkAppConfig &stored) {
        QList<MkWorkspaceConfig> workspaces = stored.localWorkspaces();
        for (MkWorkspaceConfig &workspace : workspaces) {
            if (workspace.id() == workspaceId) {
                workspace = workspace.copyWith(std::nullopt, files, folders);
            }
        }
        MkAppConfig::Changes changes;
        changes.localWorkspaces = std::move(workspaces);
        return stored.copyWith(changes);
    };
}

} // namespace

QCoro::Task<void> WorkspaceSettingsController::excludeRecallPath(QString path, bool isFolder)
{
    const QString normalized = normalizeReviewExclusionPath(path);
    if (normalized.isEmpty()) {
        co_return;
    }
    std::function<MkWorkspaceConfig(const MkWorkspaceConfig &)> transform =
        withExcluded(normalized, isFolder);
    co_await updateRecallExclusions(std::move(transform));
}

// Brings a path back into reviews, even if only a parent folder was excluded. Restoring "a/b/c.md"
// while "a" is excluded drops "a" and excludes instead the other entries of "a" and the other
// entries of "a/b". All edits are made on local sets, so each early return leaves the exclusions
// as they were.
QCoro::Task<void> WorkspaceSettingsController::restoreRecallPath(QString path, bool isFolder)
{
    const QString target = normalizeReviewExclusionPath(path);
    if (target.isEmpty()) {
        co_return;
    }
    const std::optional<MkWorkspaceConfig> workspace = m_dependencies.viewModel->activeLocalWorkspace();
    if (!workspace) {
        co_return;
    }
    OrderedPathSet files(workspace->recallExcludedFilePaths());
    OrderedPathSet folders(workspace->recallExcludedFolderPaths());

    // Entries are compared in their normal form, so one another version wrote with "\" still
    // counts; the stored text is what gets removed.
    QStringList ancestors;
    std::optional<QString> outermost;
    bool direct = false;
    bool inner = false;
    // The loop only gathers what it finds, because paths() is a reference to the live list and
    // removing entries here would disturb the iteration.
    for (const QString &folder : folders.paths()) {
        const QString normal = normalizeReviewExclusionPath(folder);
        if (isBelow(target, normal)) {
            ancestors.append(folder);
            // All ancestors of one target are prefixes of one another, so the shortest is the
            // outermost. For "a/b/c.md", "a" wins over "a/b".
            if (!outermost || normal.size() < outermost->size()) {
                outermost = normal;
            }
        }
        if (isFolder && normal == target) {
            direct = true;
        }
        if (isFolder && isBelow(normal, target)) {
            inner = true;
        }
    }
    for (const QString &file : files.paths()) {
        const QString normal = normalizeReviewExclusionPath(file);
        if (!isFolder && normal == target) {
            direct = true;
        }
        if (isFolder && isBelow(normal, target)) {
            inner = true;
        }
    }
    // The path is not excluded by itself, through a parent or, for a folder, through its contents,
    // so there is nothing to restore or save.
    if (!direct && !inner && !outermost) {
        co_return;
    }

    // Restoring a folder also clears the entries inside it, since its contents would otherwise
    // stay partly excluded. Restoring a file removes only its own entry.
    if (isFolder) {
        files.removeIf([&](const QString &file) {
            return isBelow(normalizeReviewExclusionPath(file), target);
        });
        folders.removeIf([&](const QString &folder) {
            const QString normal = normalizeReviewExclusionPath(folder);
            return normal == target || isBelow(normal, target);
        });
    } else {
        files.removeIf(
            [&](const QString &file) { return normalizeReviewExclusionPath(file) == target; });
    }
    // Every excluded ancestor goes, not just the outermost: a remaining "a/b" would still cover
    // "a/b/c.md".
    const QSet<QString> removedAncestors(ancestors.cbegin(), ancestors.cend());
    folders.removeIf([&](const QString &folder) { return removedAncestors.contains(folder); });

    if (outermost) {
        // Everything beside the restored path, level by level, stays excluded.
        const MkPathRules &rules = MkPathRules::host();
        const QString root = workspace->rootDirectory();
        // Splitting a parent exclusion depends on what is on disk, so the target must exist and be
        // of the requested kind before any folder is listed.
        const std::optional<QString> restored = rules.safeJoinRelativePath(root, target);
        const QFileInfo restoredInfo(restored.value_or(QString()));
        if (!restored || (isFolder ? !restoredInfo.isDir() : !restoredInfo.isFile())) {
            if (m_dependencies.showMessage) {
                m_dependencies.showMessage(kRecallPathMissing);
            }
            co_return;
        }
        try {
            // The walk keeps two positions in step: current is the folder on disk and relative is
            // the same folder as a workspace path. For target "a/b/c.md" and outermost "a" the
            // segments are "b" and "c.md", so "a" is listed first and "a/b" second.
            std::optional<QString> current = rules.safeJoinRelativePath(root, *outermost);
            QString relative = *outermost;
            const QStringList segments =
                target.mid(outermost->size() + 1).split(u'/', Qt::SkipEmptyParts);
            for (const QString &segment : segments) {
                if (!current) {
                    throw MkFileSystemException(QStringLiteral("Recall path leaves the workspace"),
                                                target);
                }
                bool found = false;
                for (const QFileInfo &entry : listRecallFolder(*current)) {
                    const QString name = entry.fileName();
                    // The entry on the way to the target is the one left out of the exclusions.
                    // Names are compared by the host's path rules rather than by plain text.
                    if (rules.equals(name, segment)) {
                        found = true;
                        continue;
                    }
                    const QString entryPath =
                        normalizeReviewExclusionPath(relative + u'/' + name);
                    if (entry.isDir()) {
                        folders.insert(entryPath);
                    } else if (entry.isFile()) {
                        files.insert(entryPath);
                    }
                }
                // The next step exists (it was just tested), so a listing without it failed.
                if (!found) {
                    throw MkFileSystemException(QStringLiteral("Could not list recall folder"),
                                                *current);
                }
                relative = normalizeReviewExclusionPath(relative + u'/' + segment);
                current = rules.safeJoinName(*current, segment);
            }
        } catch (const MkFileSystemException &) {
            if (m_dependencies.showMessage) {
                m_dependencies.showMessage(kRecallPathRestoreFailed);
            }
            co_return;
        } catch (const MkArgumentException &) {
            if (m_dependencies.showMessage) {
                m_dependencies.showMessage(kRecallPathRestoreFailed);
            }
            co_return;
        }
    }

    std::function<MkWorkspaceConfig(const MkWorkspaceConfig &)> transform =
        withExclusions(files.paths(), folders.paths());
    co_await updateRecallExclusions(std::move(transform));
}

// An injected lister replaces the disk access. Otherwise an unreadable folder throws, because
// entryInfoList would return an empty list that looks just like an empty folder.
QFileInfoList WorkspaceSettingsController::listRecallFolder(const QString &folder) const
{
    if (m_dependencies.listRecallFolder) {
        return m_dependencies.listRecallFolder(folder);
    }
    const QDir directory(folder);
    if (!directory.exists() || !directory.isReadable()) {
        throw MkFileSystemException(QStringLiteral("Could not list recall folder"), folder);
    }
    // Hidden and system entries are included so that they stay excluded along with the other
    // siblings. "." and ".." are left out, as they are not children.
    return directory.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                   | QDir::System);
}

// Applies the transform to the active local workspace in the model first and then saves the
// result. Nothing happens while a cloud workspace is active or when the id matches no local
// workspace.
QCoro::Task<void> WorkspaceSettingsController::updateRecallExclusions(
    std::function<MkWorkspaceConfig(const MkWorkspaceConfig &)> transform)
{
    MkWorkspaceViewModel &model = *m_dependencies.viewModel;
    const std::optional<QString> id = model.lastActiveLocalWorkspaceId();
    if (model.activeCloudWorkspace() || !id) {
        co_return;
    }
    QList<MkWorkspaceConfig> workspaces = model.localWorkspaces();
    std::optional<MkWorkspaceConfig> changed;
    for (MkWorkspaceConfig &workspace : workspaces) {
        if (workspace.id() == *id) {
            workspace = transform(workspace);
            changed = workspace;
        }
    }
    if (!changed) {
        co_return;
    }
    model.setLocalWorkspaces(id, workspaces);

    // The controller may be destroyed while the save is pending, so the guard and the message
    // callback are copied before the await.
    QPointer<WorkspaceSettingsController> self(this);
    std::function<void(const QString &)> showMessage = m_dependencies.showMessage;
    std::function<MkAppConfig(const MkAppConfig &)> store = storingExclusions(
        *id, changed->recallExcludedFilePaths(), changed->recallExcludedFolderPaths());
    try {
        co_await m_dependencies.configStore->update(std::move(store));
    } catch (const MkFileSystemException &) {
        // The model keeps the new exclusions when saving fails; the user is told only if the
        // controller still exists. Other kinds of exception pass on to the awaiting caller.
        if (self && showMessage) {
            showMessage(kRecallExclusionsSaveFailed);
        }
    }
}
