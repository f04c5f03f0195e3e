/*
 * Checks how mkCompactDialInputs turns the page bindings, the shell snapshot and the dial's own
 * state into the dial's inputs. An action that is not on offer is an empty callback, so the tests
 * look at which callbacks are set and then run some to see where they lead. The inputs are worked
 * out at the time of the call, so a test builds them anew after each change of state.
 */
#include "workspace/widgets/compact/mk_compact_dial_inputs.h"

#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "workspace/actions/mk_active_editor_actions.h"
#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/mk_workspace_view_model.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

class MkCompactDialInputsTest : public testing::Test
{
protected:
    // The panel callbacks only note the requested tab in the fixture, so a test can tell which one
    // an action asked for. Without a scroll position the pointer stays null.
    MobileActionDial::Inputs inputs(const MkScrollPosition *scroll = nullptr)
    {
        MkCompactDialState state;
        state.scrollPosition = scroll;
        state.openLeftPanel = [this](MkLeftPanelTab tab) { openedLeft = tab; };
        state.openRightPanel = [this](MkRightPanelTab tab) { openedRight = tab; };
        return mkCompactDialInputs(&bindings, shell, state);
    }

    MkWorkspaceViewModel viewModel;
    ActiveEditorActions editorActions{{}};
    // The order of these members matters: `core` refers to the view model, and `bindings` refers
    // to `core` and the editor actions.
    WorkspaceCoreBindings core{viewModel};
    WorkspacePageBindings bindings{.coreBindings = core, .activeEditorActions = &editorActions};
    WorkspaceShellState shell;
    std::optional<MkLeftPanelTab> openedLeft;
    std::optional<MkRightPanelTab> openedRight;
};

TEST_F(MkCompactDialInputsTest, PanelActionsAreGivenOnlyForTheTabsOnOffer)
{
    viewModel.setLeftPanelTabEnabled(MkLeftPanelTab::review, false);
    viewModel.setRightPanelTabEnabled(MkRightPanelTab::search, false);
    viewModel.setRightPanelTabEnabled(MkRightPanelTab::fullTextSearch, false);
    const MobileActionDial::Inputs in = inputs();
    EXPECT_FALSE(in.onShowRecall);
    EXPECT_FALSE(in.onShowFileSearch);
    EXPECT_FALSE(in.onShowFullTextSearch);
    ASSERT_TRUE(in.onShowTodo);
    in.onShowTodo();
    EXPECT_EQ(openedLeft, MkLeftPanelTab::todo);
    ASSERT_TRUE(in.onShowFolder);
    in.onShowFolder();
    EXPECT_EQ(openedRight, MkRightPanelTab::files);
    EXPECT_EQ(in.touchCoordinator, &viewModel.touchCoordinator());
}

// Full-text search changes the view model itself, selecting the tab and making the right panel
// visible, so the result is read there and not from `openedRight`.
TEST_F(MkCompactDialInputsTest, FullTextSearchIsRevealedThroughTheViewModel)
{
    const MobileActionDial::Inputs in = inputs();
    ASSERT_TRUE(in.onShowFullTextSearch);
    in.onShowFullTextSearch();
    EXPECT_EQ(viewModel.activeRightPanelTab(), MkRightPanelTab::fullTextSearch);
    EXPECT_TRUE(viewModel.rightPanelVisible());
}

TEST_F(MkCompactDialInputsTest, PageButtonsFollowTheScrollPosition)
{
    MkScrollPosition scroll;
    MobileActionDial::Inputs in = inputs(&scroll);
    EXPECT_FALSE(in.onPageUp);
    EXPECT_FALSE(in.onPageDown) << "no dimensions yet";

    scroll.applyViewportDimension(500);
    scroll.applyContentDimensions(400);
    in = inputs(&scroll);
    EXPECT_FALSE(in.onPageUp);
    EXPECT_FALSE(in.onPageDown) << "the note fits on screen";

    // 2000 of content in a viewport of 500 can scroll from 0 to 1500. So 0 allows only page down,
    // 700 allows both directions, and 1500 allows only page up.
    scroll.applyContentDimensions(2000);
    in = inputs(&scroll);
    EXPECT_FALSE(in.onPageUp) << "at the top";
    EXPECT_TRUE(in.onPageDown);
    scroll.jumpTo(700);
    in = inputs(&scroll);
    EXPECT_TRUE(in.onPageUp);
    EXPECT_TRUE(in.onPageDown);
    scroll.jumpTo(1500);
    in = inputs(&scroll);
    EXPECT_TRUE(in.onPageUp);
    EXPECT_FALSE(in.onPageDown) << "at the bottom";
}

TEST_F(MkCompactDialInputsTest, MediaActionsFollowTheSnapshotAndPhotosAreNeverOffered)
{
    // Both flags are on, yet neither action appears: the photo action stays empty whatever its
    // flag says, and the image action also needs opened-note actions, which these bindings lack.
    shell.canInsertPhoto = true;
    shell.canInsertImage = true;
    MobileActionDial::Inputs in = inputs();
    EXPECT_FALSE(in.onInsertPhoto);
    EXPECT_FALSE(in.onInsertImage) << "no opened-note actions to run it";
    EXPECT_FALSE(in.onRecordAudio);
}

// Plain values still come through from the shell and the dial state, but whatever needs the page
// stays empty. Saving is therefore absent although the note is both editable and dirty.
TEST_F(MkCompactDialInputsTest, WithoutBindingsOnlyTheSnapshotsFlagsArePassed)
{
    shell.isEditable = true;
    shell.isDirty = true;
    MkCompactDialState state;
    state.isExpanded = true;
    state.toolsPanelHeight = 280;
    const MobileActionDial::Inputs in = mkCompactDialInputs(nullptr, shell, state);
    EXPECT_TRUE(in.isEditing);
    EXPECT_TRUE(in.isDirty);
    EXPECT_TRUE(in.isExpanded);
    EXPECT_DOUBLE_EQ(in.toolsPanelHeight, 280);
    EXPECT_EQ(in.touchCoordinator, nullptr);
    EXPECT_FALSE(in.onSave);
}

} // namespace
