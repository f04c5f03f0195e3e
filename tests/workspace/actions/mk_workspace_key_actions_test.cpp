#include "workspace/actions/mk_workspace_key_actions.h"

#include "workspace/actions/mk_daily_note_test_fixture.h"

namespace {

class WorkspaceKeyActionsTest : public MkDailyNoteFixture
{
protected:
    bool dispatch(MkKeyCommandId command)
    {
        WorkspaceKeyActions keys(&harness.viewModel, &actions());
        const bool handled = keys.dispatchWorkspaceCommandCode(toCode(command));
        mkSettleEvents();
        return handled;
    }
};

TEST_F(WorkspaceKeyActionsTest, TheDailyNoteSequencesReachTheDailyNoteActions)
{
    EXPECT_TRUE(dispatch(MkKeyCommandId::workspaceOpenTodayDailyNote));
    EXPECT_EQ(activePane().filePath(), dailyPath(QStringLiteral("2024-05-03 log.md")));

    // In a saved note without a selection there is nothing to add.
    EXPECT_TRUE(dispatch(MkKeyCommandId::workspaceAppendUntitledToDailyNote));
    EXPECT_EQ(messages, QStringList{DailyNoteActions::kSelectText});

    // Commands that are not dispatched yet are left to the view.
    EXPECT_FALSE(dispatch(MkKeyCommandId::workspaceSave));
}

TEST_F(WorkspaceKeyActionsTest, WithoutAnActiveWorkspaceTheDailyNoteSequencesAreIgnored)
{
    harness.viewModel.setLocalWorkspaces(std::nullopt, {});
    EXPECT_FALSE(dispatch(MkKeyCommandId::workspaceOpenTodayDailyNote));
    EXPECT_FALSE(dispatch(MkKeyCommandId::workspaceAppendUntitledToDailyNote));
    EXPECT_FALSE(QFileInfo::exists(dailyFolder()));
    EXPECT_EQ(cloudOpens, 0);
    EXPECT_TRUE(messages.isEmpty());
}

} // namespace
