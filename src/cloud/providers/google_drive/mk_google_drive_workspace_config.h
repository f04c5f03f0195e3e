#pragma once

#include <QString>

#include <optional>

// What a Google Drive worker's adapter knows of its workspace.
struct MkGoogleDriveWorkspaceConfig
{
    QString rootItemId;
    // The shared drive that holds the workspace; none for My Drive.
    std::optional<QString> driveId {};
    // The link key of a root folder shared by link.
    std::optional<QString> resourceKey {};

    bool operator==(const MkGoogleDriveWorkspaceConfig &) const = default;
};
