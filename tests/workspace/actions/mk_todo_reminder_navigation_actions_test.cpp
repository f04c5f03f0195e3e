#include "workspace/actions/mk_todo_reminder_navigation_actions.h"

#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "workspace/support/mk_workspace_harness.h"

#include <gtest/gtest.h>

namespace {

class TodoReminderNavigationActionsTest : public testing::Test
{
protected:
    // `messages` is declared after `cloudActions` and so is not constructed yet when
    // `withMessages` runs here. The callback may capture `this`, but must not be invoked during
    // this initialization.
    TodoReminderNavigationActionsTest()
        : cloudActions(withMessages())
    {
    }

    MkCloudWorkspaceActionsDependencies withMessages()
    {
        MkCloudWorkspaceActionsDependencies dependencies;
        dependencies.showMessage = [this](const QString &message) { messages.append(message); };
        return dependencies;
    }

    // The navigation over the harness's workspace, or over `viewModel` when one is given.
    std::unique_ptr<TodoReminderNavigationActions> navigation(MkWorkspaceViewModel *viewModel = nullptr)
    {
        TodoReminderNavigationDependencies dependencies;
        dependencies.isMounted = [this] { return mounted; };
        dependencies.isWorkspaceInitialized = [this] { return initialized; };
        dependencies.viewModel = viewModel != nullptr ? viewModel : &harness.viewModel;
        dependencies.surfaceController = harness.surface.get();
        dependencies.documentActions = harness.documentActions.get();
        dependencies.cloudWorkspaceActions = [this] { return &cloudActions; };
        dependencies.showMessage = [this](const QString &message) { messages.append(message); };
        // Returns without suspending for real time, so twenty polls cost nothing. `waits` is
        // raised before `onWait` runs, so the hook sees 1 on the first wait, and a state it
        // changes is what the code under test reads next.
        dependencies.wait = [this](std::chrono::milliseconds wait) -> QCoro::Task<void> {
            EXPECT_EQ(wait, TodoReminderNavigationActions::kWait);
            ++waits;
            if (onWait) {
                onWait(waits);
            }
            co_return;
        };
        // Callers use the result as a temporary inside `mkWaitFor(navigation()->open(...))`. It
        // lives until the end of that full expression, which keeps the object alive while its
        // coroutine is being waited for.
        return std::make_unique<TodoReminderNavigationActions>(std::move(dependencies));
    }

    static TodoReminderTarget cloudTarget()
    {
        return {QStringLiteral("notes/b.md"), 3,
                TodoReminderCloudWorkspace{QStringLiteral("webdav"), QStringLiteral("cloud-1")}};
    }

    MkWorkspaceHarness harness;
    MkCloudWorkspaceActions cloudActions;
    bool mounted = true;
    bool initialized = false;
    int waits = 0;
    // Left empty by default, in which case a wait changes nothing and polling runs to its limit.
    std::function<void(int waits)> onWait;
    QStringList messages;
};

TEST_F(TodoReminderNavigationActionsTest, ALocalTargetWithoutAWorkspaceGivesUpAfterTwentyWaits)
{
    // A view model with no workspace set never supplies a root, so all twenty polls are used up
    // before the single message appears.
    MkWorkspaceViewModel noWorkspace;
    mkWaitFor(navigation(&noWorkspace)->open({QStringLiteral("notes/b.md"), 3, std::nullopt}));
    EXPECT_EQ(waits, 20);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Could not open reminder without a search root")});
}

TEST_F(TodoReminderNavigationActionsTest, ALocalTargetWithARootOpensAtOnceAtTheLine)
{
    const QString note = harness.writeNote(QStringLiteral("notes/b.md"), "a\nb\nc\n[T](mk:todo)\n");
    // Starting on the agenda page makes the later check for the document surface prove that
    // opening switched the page.
    harness.surface->showAgendaPage();
    mkWaitFor(navigation()->open({QStringLiteral("notes/b.md"), 3, std::nullopt}));
    mkSettleEvents();
    EXPECT_EQ(waits, 0);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(harness.surface->selectedSurface(), MkWorkspaceSurface::document);
    ASSERT_NE(harness.split->activeController(), nullptr);
    EXPECT_EQ(harness.split->activeController()->filePath(), note);
}

TEST_F(TodoReminderNavigationActionsTest, ALocalTargetOpensOnceTheWorkspaceIsRestored)
{
    const QString note = harness.writeNote(QStringLiteral("b.md"));
    MkWorkspaceViewModel restoring;
    // The root arrives during the third wait, so the next poll finds it and the count stays at 3
    // instead of running on to 20.
    onWait = [&](int count) {
        if (count == 3) {
            restoring.setLocalWorkspaces(QStringLiteral("ws"),
                                         {MkWorkspaceConfig(QStringLiteral("ws"),
                                                            QStringLiteral("Root"), harness.root())});
        }
    };
    mkWaitFor(navigation(&restoring)->open({QStringLiteral("b.md"), 0, std::nullopt}));
    mkSettleEvents();
    EXPECT_EQ(waits, 3);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(harness.split->activeController()->filePath(), note);
}

TEST_F(TodoReminderNavigationActionsTest, ALocalTargetThatLeavesTheRootOpensNothing)
{
    // The note really exists beside the root, so nothing being opened comes from the path leaving
    // the root and not from a missing file.
    harness.writeOutside(QStringLiteral("x.md"));
    harness.surface->showAgendaPage();
    mkWaitFor(navigation()->open({QStringLiteral("../outside/x.md"), 0, std::nullopt}));
    mkSettleEvents();
    EXPECT_EQ(harness.surface->selectedSurface(), MkWorkspaceSurface::agenda);
    EXPECT_FALSE(harness.split->activeController()->hasOpenedFile());
}

TEST_F(TodoReminderNavigationActionsTest, ACloudTargetWaitsForTheFirstFrameAtMostTwentyTimes)
{
    mkWaitFor(navigation()->open(cloudTarget()));
    EXPECT_EQ(waits, 20);
    EXPECT_EQ(messages,
              QStringList{QStringLiteral("The cloud workspace for this reminder is unavailable.")});

    waits = 0;
    messages.clear();
    // The flag turns true only on wait 5, which ends the polling there. The message still comes,
    // because being initialized does not by itself make the cloud workspace available.
    onWait = [this](int count) { initialized = count == 5; };
    mkWaitFor(navigation()->open(cloudTarget()));
    EXPECT_EQ(waits, 5);
    EXPECT_EQ(messages.size(), 1);

    // `initialized` is still true from the run before, so this open goes ahead without a wait and
    // `onWait` is not called.
    waits = 0;
    messages.clear();
    mkWaitFor(navigation()->open(cloudTarget()));
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(TodoReminderNavigationActionsTest, NothingHappensOnceThePageIsGone)
{
    harness.writeNote(QStringLiteral("b.md"));
    mounted = false;
    harness.surface->showAgendaPage();
    mkWaitFor(navigation()->open({QStringLiteral("b.md"), 0, std::nullopt}));
    mkWaitFor(navigation()->open(cloudTarget()));
    EXPECT_EQ(waits, 0);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(harness.surface->selectedSurface(), MkWorkspaceSurface::agenda);

    // Closed while it waits: it stops after that wait.
    mounted = true;
    // Wait 1 leaves the page mounted and wait 2 closes it, so the count must stop at 2. `waits` is
    // still 0 here, as checked above.
    onWait = [this](int count) { mounted = count < 2; };
    MkWorkspaceViewModel noWorkspace;
    mkWaitFor(navigation(&noWorkspace)->open({QStringLiteral("b.md"), 0, std::nullopt}));
    EXPECT_EQ(waits, 2);
    mounted = true;
    waits = 0;
    onWait = [this](int) { mounted = false; };
    mkWaitFor(navigation()->open(cloudTarget()));
    EXPECT_EQ(waits, 1);
    // The list was not cleared in between, so this covers both closings: neither the local nor the
    // cloud target reports a failure to a page that is gone.
    EXPECT_TRUE(messages.isEmpty());
}

} // namespace
