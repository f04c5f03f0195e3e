#pragma once

#include "workspace/mk_indexed_document_location.h"
#include "workspace/mk_workspace_core_bindings.h"
#include "workspace/mk_workspace_view_model.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <utility>

class MkCloudWorkspaceActions;
class WorkspaceDocumentActions;
class WorkspaceEditorSplitController;
class WorkspaceFileActions;

// The search-root operations of the connector, apart from the objects it binds.
class WorkspaceViewModelConnectorBase
{
protected:
    explicit WorkspaceViewModelConnectorBase(WorkspaceCoreBindings &coreBindings)
        : m_coreBindings(coreBindings)
    {
    }

    // None while a cloud workspace is active: its own slots refresh its index.
    std::optional<QString> localSearchRoot() const;
    // Left to finish on its own; the results are refreshed when it completes, whatever it
    // reported, and each overlapping call refreshes once.
    void startRootSync(const QString &root) const;
    QCoro::Task<void> rebuildRootAndRefresh(QString root) const;
    static QCoro::Task<void> completed();

    // A slot of the view model completes with nothing, whatever the operation behind it gives.
    template <typename Awaitable>
    static QCoro::Task<void> discardResult(Awaitable operation)
    {
        co_await std::move(operation);
    }

    WorkspaceCoreBindings &m_coreBindings;
};

// Fills the workspace view model's callback slots with the operations of the controllers and
// actions once all of them exist, and owns the two search-root operations behind the slots. The
// file and cloud actions are built after the connector, so they come through provider functions;
// most slots take them once at `attach`, those noted below at every call. Built and attached once
// by the workspace page; the slots keep their functions until the page goes, so the connector and
// everything it refers to must outlive the view model's use of them.
//
// The targets are a parameter so that the binding can be exercised over recording fakes; the
// program uses WorkspaceViewModelConnector.
template <typename Targets>
class WorkspaceViewModelConnectorOf : private WorkspaceViewModelConnectorBase
{
public:
    using DocumentActions = typename Targets::DocumentActions;
    using FileActions = typename Targets::FileActions;
    using CloudActions = typename Targets::CloudActions;
    using SplitController = typename Targets::SplitController;
    using PathFunction = std::function<void(const QString &)>;

    WorkspaceViewModelConnectorOf(WorkspaceCoreBindings &coreBindings,
                                  DocumentActions &documentActions,
                                  std::function<FileActions &()> fileActionsProvider,
                                  std::function<CloudActions &()> cloudActionsProvider,
                                  SplitController &splitController, PathFunction openFileInNewTab,
                                  std::function<QCoro::Task<void>()> closeWorkspace,
                                  PathFunction scrollToNode)
        : WorkspaceViewModelConnectorBase(coreBindings),
          m_documentActions(documentActions),
          m_fileActionsProvider(std::move(fileActionsProvider)),
          m_cloudActionsProvider(std::move(cloudActionsProvider)),
          m_splitController(splitController),
          m_openFileInNewTab(std::move(openFileInNewTab)),
          m_closeWorkspace(std::move(closeWorkspace)),
          m_scrollToNode(std::move(scrollToNode))
    {
    }

    WorkspaceViewModelConnectorOf(const WorkspaceViewModelConnectorOf &) = delete;
    WorkspaceViewModelConnectorOf &operator=(const WorkspaceViewModelConnectorOf &) = delete;

    const WorkspaceCoreBindings &coreBindings() const { return m_coreBindings; }

    // Fills 29 slots; `openRecentDocument` and the two compact-layout slots belong to others.
    void attach();

private:
    void refreshSearchRoot();
    QCoro::Task<void> rebuildSearchRoot();

    DocumentActions &m_documentActions;
    std::function<FileActions &()> m_fileActionsProvider;
    std::function<CloudActions &()> m_cloudActionsProvider;
    SplitController &m_splitController;
    PathFunction m_openFileInNewTab;
    std::function<QCoro::Task<void>()> m_closeWorkspace;
    PathFunction m_scrollToNode;
};

template <typename Targets>
void WorkspaceViewModelConnectorOf<Targets>::attach()
{
    MkWorkspaceViewModel &model = m_coreBindings.viewModel;

    model.scrollToNode = m_scrollToNode;
    model.openFileInNewTab = [open = m_openFileInNewTab](const QString &path) {
        if (open) {
            open(path);
        }
    };
    model.closeWorkspace = m_closeWorkspace;

    DocumentActions *documents = &m_documentActions;
    model.openPath = [documents](const QString &path) {
        return discardResult(documents->openPath(path));
    };
    model.openSearchBlock = [documents](const QString &path, std::optional<int> blockIndex,
                                        const QString &searchText) {
        return discardResult(documents->openSearchBlock(path, blockIndex, searchText));
    };
    SplitController *split = &m_splitController;
    model.openFileInSplitView = [split](const QString &path) {
        return discardResult(split->openFileInSplitView(path));
    };

    FileActions *files = &m_fileActionsProvider();
    model.openInNewInstance = [files](const QString &path) {
        return discardResult(files->openInNewInstance(path));
    };
    model.updateFileEntries = [files](const QString &directory) {
        files->updateFileEntries(directory);
    };
    model.restoreSaveTemporaryFile = [files](const QString &path) {
        return discardResult(files->restoreSaveTemporaryFile(path));
    };
    model.renamePath = [files](const QString &path) {
        return discardResult(files->renamePath(path));
    };
    model.deletePath = [files](const QString &path) {
        return discardResult(files->deletePath(path));
    };
    model.copyPath = [files](const QString &path) { files->copyPath(path); };
    model.cutPath = [files](const QString &path) { files->cutPath(path); };
    model.pasteIntoDirectory = [files](const QString &directory) {
        return discardResult(files->pasteIntoDirectory(directory));
    };
    model.showInExplorer = [files](const QString &path) {
        return discardResult(files->showInExplorer(path));
    };
    model.createFile = [files](const QString &directory) {
        return discardResult(files->createFile(directory, false));
    };
    model.createFolder = [files](const QString &directory) {
        return discardResult(files->createFolder(directory));
    };
    // Fetched at every call, unlike the file slots above.
    model.createFileInNewTab = [provider = m_fileActionsProvider](const QString &directory) {
        return discardResult(provider().createFile(directory, true));
    };

    CloudActions *cloud = &m_cloudActionsProvider();
    model.showAddWorkspaceDialog = [cloud] { return discardResult(cloud->showAddWorkspaceDialog()); };
    model.showWorkspaceSwitcher = [cloud] { return discardResult(cloud->showWorkspaceSwitcher()); };
    model.refreshCloudSearchIndex = [cloud] { return discardResult(cloud->refreshSearchIndex()); };
    model.rebuildCloudSearchIndex = [cloud] { return discardResult(cloud->rebuildSearchIndex()); };
    // The cloud actions of the moment: the active cloud workspace may have changed since.
    const std::function<CloudActions &()> &cloudNow = m_cloudActionsProvider;
    model.openIndexedDocument = [cloudNow](const QString &indexPath,
                                           const std::optional<MkIndexedDocumentLocation> &location) {
        return discardResult(cloudNow().openIndexedDocument(indexPath, location));
    };
    model.openIndexedDocumentInNewTab = [cloudNow](const QString &indexPath) {
        return discardResult(cloudNow().openIndexedDocumentInNewTab(indexPath));
    };
    model.openIndexedDocumentInSplitView = [cloudNow](const QString &indexPath) {
        return discardResult(cloudNow().openIndexedDocumentInSplitView(indexPath));
    };
    model.openIndexedDirectory = [cloudNow](const QString &indexPath) {
        return discardResult(cloudNow().openIndexedDirectory(indexPath));
    };

    model.refreshSearchRoot = [this] { refreshSearchRoot(); };
    model.rebuildSearchRoot = [this] { return rebuildSearchRoot(); };
    model.notifyRecallPanelOpened = [search = m_coreBindings.searchController] {
        search.runInvalidateSrsCache();
    };
}

template <typename Targets>
void WorkspaceViewModelConnectorOf<Targets>::refreshSearchRoot()
{
    const std::optional<QString> root = localSearchRoot();
    if (!root) {
        return;
    }
    m_fileActionsProvider().updateFileEntries(*root);
    startRootSync(*root);
}

template <typename Targets>
QCoro::Task<void> WorkspaceViewModelConnectorOf<Targets>::rebuildSearchRoot()
{
    const std::optional<QString> root = localSearchRoot();
    if (!root) {
        return completed();
    }
    m_fileActionsProvider().updateFileEntries(*root);
    return rebuildRootAndRefresh(*root);
}

// The program's objects.
struct WorkspaceRuntimeTargets
{
    using DocumentActions = WorkspaceDocumentActions;
    using FileActions = WorkspaceFileActions;
    using CloudActions = MkCloudWorkspaceActions;
    using SplitController = WorkspaceEditorSplitController;
};

// Instantiated once, beside the program's objects.
extern template class WorkspaceViewModelConnectorOf<WorkspaceRuntimeTargets>;
using WorkspaceViewModelConnector = WorkspaceViewModelConnectorOf<WorkspaceRuntimeTargets>;
