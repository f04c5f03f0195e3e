/*
 * Builds recent-list entries of two kinds and derives their display name and folder label. The
 * kind decides which path rules apply: the host's for local files, POSIX rules for cloud entries
 * on every platform.
 */
#include "workspace/mk_recent_document.h"

#include "foundation/mk_paths.h"

namespace {

const MkPathRules &remotePathRules()
{
    // Built on the first call and shared by all later ones.
    static const MkPathRules rules(MkPathStyle::posix);
    return rules;
}

} // namespace

MkRecentDocument MkRecentDocument::local(QString path)
{
    // The cloud fields stay disengaged, and the defaulted equality compares them too.
    MkRecentDocument entry;
    entry.m_kind = MkRecentDocumentKind::local;
    entry.m_path = std::move(path);
    return entry;
}

MkRecentDocument MkRecentDocument::cloud(QString provider, QString workspaceId, QString itemId,
                                         QString remotePath, QString itemName)
{
    MkRecentDocument entry;
    entry.m_kind = MkRecentDocumentKind::cloud;
    entry.m_provider = std::move(provider);
    entry.m_workspaceId = std::move(workspaceId);
    entry.m_itemId = std::move(itemId);
    entry.m_path = std::move(remotePath);
    // An empty name is still stored as an engaged optional, which is why name() tests for
    // emptiness as well as presence.
    entry.m_itemName = std::move(itemName);
    return entry;
}

QString MkRecentDocument::name() const
{
    if (m_kind == MkRecentDocumentKind::local) {
        return MkPathRules::host().fileName(m_path);
    }
    if (m_itemName && !m_itemName->isEmpty()) {
        return *m_itemName;
    }
    return remotePathRules().fileName(m_path);
}

std::optional<QString> MkRecentDocument::parentLabel(
    const std::optional<QString> &rootDirectory) const
{
    // The root directory plays no part for a cloud entry.
    if (m_kind == MkRecentDocumentKind::cloud) {
        return remotePathRules().parent(m_path);
    }
    const MkPathRules &rules = MkPathRules::host();
    // For "/notes/a/b.md" with root "/notes" the folder is "/notes/a" and the label becomes "a";
    // without a root it stays "/notes/a".
    const QString folder = rules.parent(m_path);
    if (rootDirectory) {
        // A file outside the root keeps its whole folder rather than a "../" chain.
        if (const std::optional<QString> relative = rules.relativeWithinRoot(folder, *rootDirectory)) {
            return *relative;
        }
    }
    return folder;
}
