#pragma once

#include "workspace/actions/mk_workspace_file_actions.h"
#include "workspace/support/mk_temporary_storage_roots.h"
#include "workspace/support/mk_workspace_harness.h"

#include <QDir>
#include <QStringList>

#include <functional>
#include <memory>

// File actions over the document objects of MkWorkspaceHarness, wired as the page wires them:
// moves are confirmed and followed by the document session. Messages and the index operations
// are recorded in order ("upsert P", "remove P", "remove recursively P", "sync P").
class MkFileActionsHarness
{
public:
    explicit MkFileActionsHarness(
        std::function<void(WorkspaceFileActionsDependencies &)> adjust = {});

    QString at(const QString &relative) const { return QDir(harness.root()).filePath(relative); }
    // The names the folder listing shows.
    QStringList listedNames() const;
    MkDocumentPaneController *activePane() const { return harness.split->activeController(); }

    MkTemporaryStorageRoots storage;
    MkWorkspaceHarness harness;
    std::unique_ptr<WorkspaceFileActions> files;
    QStringList messages;
    QStringList indexOperations;
};
