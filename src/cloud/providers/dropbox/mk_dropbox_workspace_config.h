#pragma once

#include <QString>

// What a Dropbox worker's adapter knows of its workspace.
struct MkDropboxWorkspaceConfig
{
    QString rootItemId;
    // The Dropbox path of the workspace root; empty for the whole Dropbox.
    QString rootPath;

    bool operator==(const MkDropboxWorkspaceConfig &) const = default;
};
