#pragma once

#include <QString>

// What a WebDAV worker's adapter knows of its workspace.
struct MkWebDavWorkspaceConfig
{
    // The URL of the workspace's root folder, as configured.
    QString rootItemId;

    bool operator==(const MkWebDavWorkspaceConfig &) const = default;
};
