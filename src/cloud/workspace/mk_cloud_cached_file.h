#pragma once

#include <QString>

// A cloud note acquired through the cloud runtime's cache: where the cached copy lies and which
// item of which workspace and account it is.
struct MkCloudCachedFile
{
    QString cachePath;
    QString workspaceId;
    QString accountId;
    QString itemId;
    QString name;
    // The note's "/"-separated path inside the cloud workspace.
    QString remotePath;
    QString revision;
    QString mimeType;

    bool operator==(const MkCloudCachedFile &) const = default;
};
