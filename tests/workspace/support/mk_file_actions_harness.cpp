/*
 * Connects real file actions to the harness's model, configuration store and document objects.
 * Opening a path and following a move run the real code, while index updates are only noted down.
 * The callbacks look up the active pane and the mounted flag when they are called, so a test can
 * change these after construction.
 */
#include "workspace/support/mk_file_actions_harness.h"

#include "workspace/helpers/mk_launch_task.h"
#include "workspace/panels/mk_workspace_file_entry.h"

MkFileActionsHarness::MkFileActionsHarness(
    std::function<void(WorkspaceFileActionsDependencies &)> adjust)
{
    WorkspaceFileActionsDependencies dependencies;
    dependencies.viewModel = &harness.viewModel;
    dependencies.configStore = &harness.configStore;
    // This and the callbacks below capture `this`, so the harness must stay at one address while
    // `files` exists.
    dependencies.showMessage = [this](const QString &message) { messages.append(message); };
    dependencies.activePane = [this] { return harness.split->activeController(); };
    dependencies.isMounted = [this] { return harness.mounted; };
    dependencies.openPath = [this](QString path) {
        return mkDiscardTaskResult(harness.documentActions->openPath(std::move(path)));
    };
    dependencies.confirmLocalPathMove = [this](QString path) {
        return harness.session->confirmLocalPathMove(std::move(path));
    };
    dependencies.reconcileLocalPathMove = [this](QString sourcePath, QString destinationPath) {
        return harness.session->reconcileLocalPathMove(std::move(sourcePath),
                                                       std::move(destinationPath));
    };
    // The index callbacks finish without suspending, so each entry is in the list by the time the
    // caller goes on.
    dependencies.upsertPath = [this](QString path) -> QCoro::Task<void> {
        indexOperations.append("upsert " + path);
        co_return;
    };
    dependencies.removePath = [this](QString path, bool recursive) -> QCoro::Task<void> {
        indexOperations.append((recursive ? "remove recursively " : "remove ") + path);
        co_return;
    };
    dependencies.syncSubtree = [this](QString path) -> QCoro::Task<void> {
        indexOperations.append("sync " + path);
        co_return;
    };
    // Runs after the defaults are set and before they are moved away, so a test can replace or
    // clear any of them.
    if (adjust) {
        adjust(dependencies);
    }
    files = std::make_unique<WorkspaceFileActions>(std::move(dependencies));
    // Fills the folder listing once, so a test can work with entries straight away.
    files->updateFileEntries(harness.root());
}

QStringList MkFileActionsHarness::listedNames() const
{
    QStringList names;
    for (const WorkspaceFileEntry &entry : harness.viewModel.fileEntries()) {
        names.append(entry.name().toString());
    }
    return names;
}
