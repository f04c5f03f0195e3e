/*
 * Checks that a back gesture, given to the handler directly or through the page bindings, neither
 * runs a navigation callback nor changes the view model. The callbacks write their names into one
 * list and the model's signal bumps a counter, so both must stay untouched.
 */
#include "workspace/mk_mobile_back_actions.h"

#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/mk_workspace_view_model.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

TEST(MobileBackActionsTest, ABackGestureChangesNothingOnThePage)
{
    QStringList calls;
    // Makes a coroutine callback that logs its name when run. The name is captured by value, as
    // the callback outlives this call.
    auto recordAsync = [&calls](const QString &name) {
        return [&calls, name]() -> QCoro::Task<void> {
            calls.append(name);
            co_return;
        };
    };
    // The callbacks are matched by position, so their order must follow the struct's fields.
    MobileBackActions back(MobileBackNavigation{
        [&calls] { calls.append("closeImageViewer"); },
        [&calls] { calls.append("closePreferences"); },
        [&calls] { calls.append("closeAgendaPage"); },
        recordAsync("closeActiveFile"),
        [&calls] { calls.append("returnToStartPage"); },
        recordAsync("exitApp"),
        recordAsync("leaveReview"),
        recordAsync("leaveReviewAnswerEditing"),
    });
    MkWorkspaceViewModel model;
    int notifications = 0;
    // Connected before the gestures, so a change they caused would be counted.
    QObject::connect(&model, &MkWorkspaceViewModel::changed, [&notifications] { ++notifications; });
    const WorkspaceCoreBindings core{model, nullptr, {}, nullptr, nullptr};
    WorkspacePageBindings page{.coreBindings = core,
                               .handleBackGesture = [&back] { back.handleBackGesture(); }};

    back.handleBackGesture();
    page.handleBackGesture();

    EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();
    EXPECT_EQ(notifications, 0);
    // The page's ways back stay with the handler, untouched.
    EXPECT_TRUE(back.navigation().closeImageViewer && back.navigation().exitApp);
}

} // namespace
