#pragma once

#include "cloud/mk_cloud_workspace_config.h"
#include "cloud/workspace/mk_cloud_document_reference.h"
#include "config/mk_workspace_config.h"

#include <QString>

#include <optional>

// The workspace page's small decisions that several of its objects share, kept apart from the
// page so each can be checked on its own.
namespace MkWorkspacePageRules {

// Whether a note may save on its own: a local note always, a cloud note only while its own cloud
// workspace is the one that runs (autosaving into another workspace's cache would put the note
// where its runtime cannot sync it).
bool canAutosaveDocument(const std::optional<MkCloudDocumentReference> &cloudReference,
                         const std::optional<QString> &runningCloudWorkspaceId);

// The key of the active workspace's custom dictionary: "local:<id>:<root>", "cloud:<id>", or none
// without an active workspace.
std::optional<QString> customDictionaryIdentity(const std::optional<MkWorkspaceConfig> &local,
                                                const std::optional<MkCloudWorkspaceConfig> &cloud);

// Where an export starts: the folder the folder panel lists, else the active local root.
std::optional<QString> exportFolder(const std::optional<QString> &listedFolder,
                                    const std::optional<QString> &activeLocalRoot);

} // namespace MkWorkspacePageRules
