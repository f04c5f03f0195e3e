#pragma once

#include "workspace/mk_workspace_view_model_subscription.h"

#include "workspace/mk_workspace_build_state.h"
#include "workspace/widgets/mk_side_panel_tab_row.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class FileSearchPanel;
class FolderPanel;
class FullTextSearchPanel;
class MkCloudFolderPanel;
class MkWorkspaceViewModel;
struct WorkspacePageBindings;

// The host of the right side panel: a row of tabs (folder, file-name search, full-text search,
// as far as they are enabled) with a close button, and below it the selected tab's panel. The
// folder tab shows the cloud folder panel while a cloud workspace is active, else the local one.
// It gives both folder panels its help menu and its recall over a file or folder. Panel text
// follows the document zoom.
//
// A persistent view: the page hands it new inputs with setInputs on every build; it also follows
// the view model's notifications. The panels are kept across rebuilds.
class MkRightPanel final : public SidePanelHostFrame
{
    Q_OBJECT

public:
    struct Inputs
    {
        // Must outlive the host's use of it.
        const WorkspacePageBindings *bindings = nullptr;
        WorkspaceRightPanelState state;
    };

    // The help menu's entry values, in menu order.
    static const QStringList &helpMenuValues();

    explicit MkRightPanel(QWidget *parent = nullptr);
    ~MkRightPanel() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    FolderPanel *folderPanel() const { return m_folder; }
    MkCloudFolderPanel *cloudFolderPanel() const { return m_cloudFolder; }
    FileSearchPanel *fileSearchPanel() const { return m_fileSearch; }
    FullTextSearchPanel *fullTextSearchPanel() const { return m_fullTextSearch; }

    // The close button: closes the compact layout's sliding panel when one is open, else hides
    // the panel.
    void close();
    // The help menu at the anchor's top-right corner; runs the chosen help operation and gives
    // the chosen entry's value, none when the menu was dismissed or the anchor is not shown.
    QCoro::Task<std::optional<QString>> openFolderHelp(QWidget *anchor);
    // A file or folder of the local folder panel: made relative to the active local
    // workspace's root, then recalled as an indexed path. Nothing without a local workspace.
    QCoro::Task<void> recallLocalPath(QString path, bool isFolder);
    // A workspace-relative file or folder ("" for the whole workspace): a recall over every
    // card file it names or holds that is not excluded from review; nothing when there is none.
    QCoro::Task<void> recallIndexedPath(QString path, bool isFolder);

private:
    void refresh() override;
    QCoro::Task<void> runFolderHelp(QWidget *anchor);
    MkWorkspaceViewModel *viewModel() const;

    Inputs m_inputs;
    MkWorkspaceViewModelSubscription m_viewModelSubscription;
    FolderPanel *m_folder;
    MkCloudFolderPanel *m_cloudFolder;
    FileSearchPanel *m_fileSearch;
    FullTextSearchPanel *m_fullTextSearch;
    bool m_refreshing = false;
};
