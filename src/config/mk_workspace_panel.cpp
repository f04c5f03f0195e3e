/*
 * Translates panel tabs to their configuration codes and back, reading by a search through toCode
 * so that each code is spelled once.
 */
#include "config/mk_workspace_panel.h"

QString toCode(MkWorkspacePanel panel)
{
    switch (panel) {
    case MkWorkspacePanel::outline:
        return QStringLiteral("outline");
    case MkWorkspacePanel::recall:
        return QStringLiteral("recall");
    case MkWorkspacePanel::todo:
        return QStringLiteral("todo");
    case MkWorkspacePanel::folder:
        return QStringLiteral("folder");
    case MkWorkspacePanel::files:
        return QStringLiteral("files");
    case MkWorkspacePanel::fulltext:
        return QStringLiteral("fulltext");
    }
    // Reached only with a value outside the enumeration.
    return {};
}

std::optional<MkWorkspacePanel> mkWorkspacePanelFromCode(const QString &code)
{
    // The comparison is exact, letter case included. A tab left out of kMkWorkspacePanels could be
    // written but not read back.
    for (const MkWorkspacePanel panel : kMkWorkspacePanels) {
        if (toCode(panel) == code) {
            return panel;
        }
    }
    return std::nullopt;
}

MkWorkspacePanel fromCode(const QString &code, MkWorkspacePanel fallback)
{
    return mkWorkspacePanelFromCode(code).value_or(fallback);
}
