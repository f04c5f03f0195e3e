#pragma once

#include "cloud/mk_cloud_workspace_config.h"
#include "config/mk_workspace_config.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class SearchIndex;

// What the search controller reads of the workspace page's view model and tells it: which
// workspace is active, which index is open, whether a full synchronisation runs and how far it
// got, and when search results and todo lists must be recomputed.
class NoteSearchWorkspaceModel
{
public:
    virtual ~NoteSearchWorkspaceModel() = default;

    // None while a cloud workspace is active.
    virtual std::optional<MkWorkspaceConfig> activeLocalWorkspace() const = 0;
    virtual std::optional<MkCloudWorkspaceConfig> activeCloudWorkspace() const = 0;
    virtual const QList<MkWorkspaceConfig> &localWorkspaces() const = 0;
    // The active local workspace's root folder.
    virtual std::optional<QString> searchRootDirectory() const = 0;

    // Stores the index and recomputes the searches and todos from it.
    virtual void setFullTextSearchIndex(std::shared_ptr<SearchIndex> index) = 0;
    virtual void setFullTextIndexing(bool running) = 0;
    virtual void setFullTextIndexScanCount(const std::optional<qint64> &count) = 0;
    // Reloads the todo lists from the index, notifying the views when they changed.
    virtual void refreshTodoData() = 0;
    virtual void refreshSearchResults() = 0;
};
