// The recent-document operations of the workspace view model. The lists live in the workspace
// entries, so a switch never loses them; the shown list is derived again for the workspace that
// becomes active. Writing them to the configuration or the cloud registry is the callers' job.
#include "workspace/mk_workspace_view_model.h"

namespace {

// Keeps the front of the list, so the order decides what is dropped; a shorter list comes back
// whole.
QStringList firstRecentPaths(const QStringList &paths)
{
    return paths.mid(0, MkWorkspaceViewModel::kMaxRecentDocuments);
}

} // namespace

// An active cloud workspace takes precedence over a local one. With neither, the result is empty.
QList<MkRecentDocument> MkWorkspaceViewModel::recentDocumentsForActiveWorkspace() const
{
    QList<MkRecentDocument> documents;
    if (const MkCloudWorkspaceConfig *cloud = findActiveCloudWorkspace()) {
        for (const MkCloudRecentDocument &entry : cloud->recentDocuments()) {
            documents.append(MkRecentDocument::cloud(cloud->provider(), cloud->id(),
                                                     entry.itemId(), entry.remotePath(),
                                                     entry.itemName()));
        }
    } else if (const MkWorkspaceConfig *local = findActiveLocalWorkspace()) {
        for (const QString &path : local->recentFiles()) {
            documents.append(MkRecentDocument::local(path));
        }
    }
    return documents;
}

// Reads the stored entries back into the shown members and does not notify, so the caller has to.
void MkWorkspaceViewModel::restoreActiveRecentDocuments()
{
    const MkWorkspaceConfig *local = findActiveLocalWorkspace();
    m_recentFiles = local ? local->recentFiles() : QStringList();
    m_recentDocuments = recentDocumentsForActiveWorkspace();
}

// Replaces the shown list and the stored one together, without notifying. When no local workspace
// was active, the list lives in the shown members only.
void MkWorkspaceViewModel::setActiveWorkspaceRecentFiles(const QStringList &paths)
{
    m_recentFiles = firstRecentPaths(paths);
    m_recentDocuments.clear();
    for (const QString &path : m_recentFiles) {
        m_recentDocuments.append(MkRecentDocument::local(path));
    }
    if (!m_lastActiveLocalWorkspaceId) {
        return;
    }
    for (MkWorkspaceConfig &workspace : m_localWorkspaces) {
        if (workspace.id() == *m_lastActiveLocalWorkspaceId) {
            // Stores the trimmed list, so the entry and the shown list agree.
            workspace = workspace.copyWith(m_recentFiles);
            return;
        }
    }
}

// Stores the entries as given, without trimming, so the caller must keep to the limit. It does not
// notify either.
void MkWorkspaceViewModel::setActiveCloudRecentDocuments(const QList<MkCloudRecentDocument> &entries)
{
    if (!findActiveCloudWorkspace()) {
        return;
    }
    m_recentFiles.clear();
    for (MkCloudWorkspaceConfig &workspace : m_cloudWorkspaces) {
        if (workspace.id() == *m_activeCloudWorkspaceId) {
            workspace = workspace.copyWith(entries);
            break;
        }
    }
    // Must follow the loop, because the shown list is read back from the entry just replaced.
    m_recentDocuments = recentDocumentsForActiveWorkspace();
}

// The workspace need not be the active one. An unknown id changes nothing and notifies nobody.
void MkWorkspaceViewModel::applyLocalWorkspaceRecentFiles(const QStringList &files,
                                                          const QString &workspaceId)
{
    // Trimmed before the comparison, so a list that differs only beyond the limit counts as
    // unchanged.
    const QStringList kept = firstRecentPaths(files);
    for (MkWorkspaceConfig &workspace : m_localWorkspaces) {
        if (workspace.id() != workspaceId) {
            continue;
        }
        if (workspace.recentFiles() == kept) {
            return;
        }
        workspace = workspace.copyWith(kept);
        // While a cloud workspace is active, the shown list is its own, so only the stored entry
        // changes. An unset last active id never equals the given one.
        if (m_lastActiveLocalWorkspaceId == workspaceId && !m_activeCloudWorkspaceId) {
            restoreActiveRecentDocuments();
        }
        notifyListeners();
        return;
    }
}

void MkWorkspaceViewModel::addCloudRecentDocument(const MkCloudRecentDocument &entry)
{
    const MkCloudWorkspaceConfig *cloud = findActiveCloudWorkspace();
    if (!cloud) {
        return;
    }
    // The new entry goes first and replaces a held one with the same item id: adding B to A, B, C
    // gives B, A, C. It counts towards the limit, so a new id added to a full list pushes out the
    // last entry.
    QList<MkCloudRecentDocument> entries = {entry};
    for (const MkCloudRecentDocument &held : cloud->recentDocuments()) {
        if (held.itemId() != entry.itemId() && entries.size() < kMaxRecentDocuments) {
            entries.append(held);
        }
    }
    setActiveCloudRecentDocuments(entries);
    notifyListeners();
}

// Returns true only when the stored list was changed and the listeners were told. An unset
// optional leaves its field as it is.
bool MkWorkspaceViewModel::reconcileCloudRecentDocument(const QString &itemId,
                                                        const std::optional<QString> &itemName,
                                                        const std::optional<QString> &remotePath,
                                                        bool removed,
                                                        const std::optional<QString> &newItemId)
{
    const MkCloudWorkspaceConfig *cloud = findActiveCloudWorkspace();
    if (!cloud) {
        return false;
    }
    QList<MkCloudRecentDocument> entries = cloud->recentDocuments();
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const auto &entry) { return entry.itemId() == itemId; });
    if (found == entries.end()) {
        return false;
    }
    // A value equal to the held one is no change, so a call that only repeats the present name
    // returns false without a notification.
    const bool changes = (newItemId && *newItemId != found->itemId())
                      || (remotePath && *remotePath != found->remotePath())
                      || (itemName && *itemName != found->itemName());
    if (!removed && !changes) {
        return false;
    }
    // Removal wins over new values passed in the same call.
    if (removed) {
        entries.erase(found);
    } else {
        *found = MkCloudRecentDocument(newItemId.value_or(found->itemId()),
                                       remotePath.value_or(found->remotePath()),
                                       itemName.value_or(found->itemName()));
    }
    setActiveCloudRecentDocuments(entries);
    notifyListeners();
    return true;
}

void MkWorkspaceViewModel::removeRecentDocument(const MkRecentDocument &entry)
{
    if (entry.kind() == MkRecentDocumentKind::local) {
        removeRecentFile(entry.path());
        return;
    }
    const MkCloudWorkspaceConfig *cloud = findActiveCloudWorkspace();
    // Item ids are compared only within the active workspace, so an entry from another workspace
    // or provider is left alone.
    if (!cloud || entry.workspaceId() != cloud->id() || entry.provider() != cloud->provider()) {
        return;
    }
    QList<MkCloudRecentDocument> entries = cloud->recentDocuments();
    const qsizetype removed = entries.removeIf(
        [&](const MkCloudRecentDocument &held) { return held.itemId() == entry.itemId(); });
    if (removed > 0) {
        setActiveCloudRecentDocuments(entries);
        notifyListeners();
    }
}

void MkWorkspaceViewModel::removeRecentFile(const QString &path)
{
    // A copy, so that the held list stays as it is unless something was removed. Every exact match
    // of the path goes, and an unknown path causes no notification.
    QStringList paths = m_recentFiles;
    if (paths.removeAll(path) > 0) {
        setActiveWorkspaceRecentFiles(paths);
        notifyListeners();
    }
}

void MkWorkspaceViewModel::clearRecentDocuments()
{
    if (!findActiveCloudWorkspace()) {
        clearRecentFiles();
        return;
    }
    // An already empty list is neither written again nor announced.
    if (!m_recentDocuments.isEmpty()) {
        setActiveCloudRecentDocuments({});
        notifyListeners();
    }
}

void MkWorkspaceViewModel::clearRecentFiles()
{
    if (!m_recentFiles.isEmpty()) {
        setActiveWorkspaceRecentFiles({});
        notifyListeners();
    }
}
