/*
 * Pure decisions on optional values: each function tests which inputs are present and derives its
 * answer from them, keeping no state.
 */
#include "workspace/helpers/mk_workspace_page_rules.h"

namespace MkWorkspacePageRules {

bool canAutosaveDocument(const std::optional<MkCloudDocumentReference> &cloudReference,
                         const std::optional<QString> &runningCloudWorkspaceId)
{
    if (!cloudReference) {
        return true;
    }
    // With no workspace running the answer is false; the presence test must come before the
    // dereference.
    return runningCloudWorkspaceId && *runningCloudWorkspaceId == cloudReference->workspaceId;
}

std::optional<QString> customDictionaryIdentity(const std::optional<MkWorkspaceConfig> &local,
                                                const std::optional<MkCloudWorkspaceConfig> &cloud)
{
    // Local wins if both are given. Id "7" with root "/notes" gives "local:7:/notes", so the same
    // id under another root gets another key.
    if (local) {
        return QStringLiteral("local:") + local->id() + QLatin1Char(':') + local->rootDirectory();
    }
    if (cloud) {
        return QStringLiteral("cloud:") + cloud->id();
    }
    return std::nullopt;
}

std::optional<QString> exportFolder(const std::optional<QString> &listedFolder,
                                    const std::optional<QString> &activeLocalRoot)
{
    if (listedFolder) {
        return listedFolder;
    }
    return activeLocalRoot;
}

} // namespace MkWorkspacePageRules
