#pragma once

#include <QString>

#include <variant>

// A file inside the root of the active local workspace (or that root itself).
struct MkLocalWorkspaceDocumentScope
{
    QString workspaceId;

    bool operator==(const MkLocalWorkspaceDocumentScope &) const = default;
};

// An untitled document started as a new note of the active local workspace, not saved yet.
struct MkLocalWorkspaceDraftScope
{
    bool operator==(const MkLocalWorkspaceDraftScope &) const = default;
};

// A document of a registered cloud workspace.
struct MkCloudWorkspaceDocumentScope
{
    QString itemId;
    QString remotePath;
    // Whether that cloud workspace is the active one.
    bool isActiveWorkspace = false;

    bool operator==(const MkCloudWorkspaceDocumentScope &) const = default;
};

// A document outside every workspace.
struct MkStandaloneDocumentScope
{
    bool operator==(const MkStandaloneDocumentScope &) const = default;
};

// Which workspace an open document belongs to. It decides which documents close with a
// workspace, which files enter the recent list and which path the side panels highlight; views
// branch on the kind with std::get_if or std::visit.
using MkDocumentWorkspaceScope =
    std::variant<MkLocalWorkspaceDocumentScope, MkLocalWorkspaceDraftScope,
                 MkCloudWorkspaceDocumentScope, MkStandaloneDocumentScope>;
