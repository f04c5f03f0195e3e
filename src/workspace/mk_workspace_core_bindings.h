#pragma once

#include "workspace/mk_workspace_search_operations.h"

class MkAppConfigStore;
class MkKeyEventNormalizer;
class MkWorkspaceLayoutController;
class MkWorkspaceViewModel;

// The core objects of the workspace page that its views receive: the view model, the
// configuration store, the search operations, the layout rules and the key-event normaliser.
// Built once by the page after the search controller and never changed; everything it refers to
// lives as long as the page.
struct WorkspaceCoreBindings
{
    MkWorkspaceViewModel &viewModel;
    MkAppConfigStore *configStore = nullptr;
    WorkspaceSearchOperations searchController = {};
    const MkWorkspaceLayoutController *layoutController = nullptr;
    MkKeyEventNormalizer *keyEventNormalizer = nullptr;
};
