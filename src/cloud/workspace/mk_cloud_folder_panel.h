#pragma once

#include "cloud/mk_cloud_workspace_config.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class MkCloudWorkspaceActions;
class PanelPlaceholder;

// The folder listing of the active cloud workspace, shown by the right side panel in place of
// the local folder panel. Only its title is shown so far; the host hands it everything the panel
// works with.
class MkCloudFolderPanel final : public QWidget
{
    Q_OBJECT

public:
    struct Inputs
    {
        std::optional<MkCloudWorkspaceConfig> workspace;
        MkCloudWorkspaceActions *actions = nullptr;
        // The remote path of the open document, to mark its row.
        std::optional<QString> currentRemotePath;
        // Workspace-relative path, and whether it is a folder.
        std::function<QCoro::Task<void>(QString path, bool isFolder)> recallPath;
        // Opens the help menu at the anchor.
        std::function<QCoro::Task<void>(QWidget *anchor)> openHelp;
    };

    explicit MkCloudFolderPanel(QWidget *parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }
    PanelPlaceholder *placeholder() const { return m_placeholder; }

private:
    Inputs m_inputs;
    PanelPlaceholder *m_placeholder;
};
