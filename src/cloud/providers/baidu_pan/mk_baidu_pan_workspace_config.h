#pragma once

#include <QString>

// What a Baidu Pan worker's adapter knows of its workspace.
struct MkBaiduPanWorkspaceConfig
{
    QString rootItemId;
    // The Baidu Pan path of the workspace root, inside the application folder.
    QString rootPath;

    bool operator==(const MkBaiduPanWorkspaceConfig &) const = default;
};
