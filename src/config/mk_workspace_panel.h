#pragma once

#include <QString>

#include <array>
#include <optional>

// The tabs of the side panels: the first three belong to the left panel, the last three to the
// right one.
enum class MkWorkspacePanel {
    outline,
    recall, // the review panel
    todo,
    folder,  // the folder tree
    files,   // file-name search
    fulltext // full-text search
};

// In declaration order, which is also the order the configuration writes them in.
inline constexpr std::array<MkWorkspacePanel, 6> kMkWorkspacePanels{
    MkWorkspacePanel::outline, MkWorkspacePanel::recall, MkWorkspacePanel::todo,
    MkWorkspacePanel::folder,  MkWorkspacePanel::files,  MkWorkspacePanel::fulltext};

QString toCode(MkWorkspacePanel panel);
// None when the code names no panel.
std::optional<MkWorkspacePanel> mkWorkspacePanelFromCode(const QString &code);
MkWorkspacePanel fromCode(const QString &code, MkWorkspacePanel fallback);
