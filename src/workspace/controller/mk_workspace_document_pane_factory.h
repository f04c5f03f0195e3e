#pragma once

#include "editor/mk_editor/view_model/node_view_model/mk_node_view_model_handlers.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class MkCloudDocumentOpenController;
class MkCloudWorkspaceActions;
class MkDocumentPaneController;
class MkSafeFileOperations;
class MkWorkspacePageSettings;
struct MkEditorServices;

// What the factory wires into every pane. The getters are asked when a pane is made or taken
// apart, since the cloud objects are built after the factory; an empty one counts as none.
struct MkWorkspaceDocumentPaneFactoryDependencies
{
    // Both must outlive the factory and its panes.
    MkEditorServices *services = nullptr;
    const MkWorkspacePageSettings *settings = nullptr;
    // What local files are written with; the shared instance when none. Must outlive the panes.
    const MkSafeFileOperations *safeFiles = nullptr;
    std::function<MkCloudWorkspaceActions *()> cloudWorkspaceActions;
    std::function<MkCloudDocumentOpenController *()> cloudDocumentOpenController;
    // Shows a pending multi-key sequence as status text.
    std::function<void(const QString &text)> keyCommandPendingHandler;
    // Dispatches a workspace key command; true when it was handled.
    std::function<bool(const QString &commandId)> workspaceKeyCommandHandler;
    // The page's reaction to any change of a pane.
    std::function<void()> paneChanged;
    // Opens an image in the image viewer.
    MkMediaRequestHandler viewImageRequestHandler;
};

// Makes every document pane of the workspace, configured with the editor settings in force and
// wired to the workspace's key handling, image viewer and cloud media storage, and takes panes
// apart again. The documents controller makes its tabs through it, the surface controller the
// pane of a review card's source note.
class MkWorkspaceDocumentPaneFactory : public QObject
{
    Q_OBJECT

public:
    explicit MkWorkspaceDocumentPaneFactory(MkWorkspaceDocumentPaneFactoryDependencies dependencies,
                                            QObject *parent = nullptr);

    std::unique_ptr<MkDocumentPaneController> create();
    // Unwires the pane and disposes it; the caller still owns the object.
    void dispose(MkDocumentPaneController &pane);

private:
    MkWorkspaceDocumentPaneFactoryDependencies m_dependencies;
};
