/*
 * Checks the workspace's status bar inside a shown window. The fixture puts one bar at the top of
 * the window's layout, and the tests that use it hand the bar an Inputs value built on the
 * fixture's view model, then change that model or the inputs and read the bar's child widgets.
 * Clicks on the panel buttons come back only as two counters and do not touch the model. The last
 * test needs neither window nor fixture, since it calls static functions only.
 */
#include "workspace/widgets/mk_workspace_status_bar.h"

#include "ui/controls/mk_elided_label.h"
#include "ui/controls/mk_plain_tool_tip.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "workspace/helpers/mk_end_aligned_scroll_text.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QLabel>
#include <QScrollBar>
#include <QToolButton>

namespace {

class WorkspaceStatusBarTest : public MkWorkspaceWidgetTest
{
protected:
    WorkspaceStatusBarTest()
    {
        bar = new WorkspaceStatusBar(&window);
        layout->addWidget(bar);
        // The stretch takes the spare height of the 400 px window, so the 28 px measured below is
        // the bar's own height and not a share of the layout's.
        layout->addStretch();
    }

    // The result points at viewModel and its callbacks capture this fixture, so it must not be
    // used after the test. Without a status the document counts as one that is not in the cloud.
    WorkspaceStatusBar::Inputs inputs(QString label = {},
                                      std::optional<MkCloudDocumentSyncStatus> status = {})
    {
        return {&viewModel, std::move(label), std::move(status), [this] { ++leftToggles; },
                [this] { ++rightToggles; }};
    }

    // The workspace id and path are filler that no check reads. Without a message the tooltip
    // falls back to "Cloud status: " and the label.
    static MkCloudDocumentSyncStatus statusOf(MkCloudDocumentSyncState state,
                                              std::optional<QString> message = {})
    {
        MkCloudDocumentSyncStatus status;
        status.workspaceId = QStringLiteral("w");
        status.remotePath = QStringLiteral("a.md");
        status.state = state;
        status.message = std::move(message);
        return status;
    }

    MkWorkspaceViewModel viewModel;
    WorkspaceStatusBar *bar = nullptr;
    int leftToggles = 0;
    int rightToggles = 0;
};

TEST_F(WorkspaceStatusBarTest, IsTwentyEightHighWithPanelButtonsWhoseTooltipsFollowTheViewModel)
{
    bar->setInputs(inputs(QStringLiteral("a.md")));
    showWindow();
    EXPECT_EQ(bar->height(), 28);
    EXPECT_EQ(bar->leftPanelButton()->size(), QSize(32, 28));
    EXPECT_EQ(bar->rightPanelButton()->size(), QSize(32, 28));
    EXPECT_EQ(bar->leftPanelButton()->x(), 0);
    // QRect::right() is the last column inside the rectangle: in a bar 640 px wide, a button flush
    // with the right edge ends at 639.
    EXPECT_EQ(bar->rightPanelButton()->geometry().right(), bar->width() - 1);

    // The view model starts with the left panel shown and the right one hidden.
    EXPECT_EQ(bar->leftPanelButton()->toolTip(), mkPlainToolTip(QStringLiteral("Hide left panel")));
    EXPECT_EQ(bar->rightPanelButton()->toolTip(),
              mkPlainToolTip(QStringLiteral("Show right panel")));
    // No new inputs are handed over and no events run between these calls and the checks, so the
    // bar must follow the model by itself and at once.
    viewModel.setLeftPanelVisible(false);
    viewModel.setRightPanelVisible(true);
    EXPECT_EQ(bar->leftPanelButton()->toolTip(), mkPlainToolTip(QStringLiteral("Show left panel")));
    EXPECT_EQ(bar->rightPanelButton()->toolTip(),
              mkPlainToolTip(QStringLiteral("Hide right panel")));

    // The click counts differ, one and two, so callbacks that were swapped would show up.
    bar->leftPanelButton()->click();
    bar->rightPanelButton()->click();
    bar->rightPanelButton()->click();
    EXPECT_EQ(leftToggles, 1);
    EXPECT_EQ(rightToggles, 2);
}

TEST_F(WorkspaceStatusBarTest, ShowsThePendingKeySequenceUntilItEnds)
{
    bar->setInputs(inputs(QStringLiteral("a.md")));
    showWindow();
    EXPECT_EQ(bar->pendingCommandLabel()->text(), QString());

    // The bar adds the "Cmd: " prefix itself; nullopt must remove the prefix along with the keys.
    viewModel.setPendingKeyCommand(QStringLiteral("g"));
    EXPECT_EQ(bar->pendingCommandLabel()->text(), QStringLiteral("Cmd: g"));
    viewModel.setPendingKeyCommand(std::nullopt);
    EXPECT_EQ(bar->pendingCommandLabel()->text(), QString());
}

TEST_F(WorkspaceStatusBarTest, ALongLabelShowsItsEndAlsoAfterTheBarIsResized)
{
    // The path is 12 times 20 characters plus 10, so 250 in all. It has to overflow at each width
    // used here, 640, 420 and 900 px, or showsEnd fails.
    const QString label = QStringLiteral("/home/someone/notes/").repeated(12)
        + QStringLiteral("the-end.md");
    bar->setInputs(inputs(label));
    showWindow();

    EndAlignedScrollText *text = bar->documentLabel();
    // A maximum above 0 proves that the text overflows; without that test a short text would pass
    // with value and maximum both 0. The last condition checks the real geometry: in a viewport
    // 300 px wide the label must end at column 299.
    const auto showsEnd = [text] {
        QScrollBar *scroll = text->horizontalScrollBar();
        return scroll->maximum() > 0 && scroll->value() == scroll->maximum()
            && text->label()->geometry().right() == text->viewport()->width() - 1;
    };
    EXPECT_EQ(text->text(), label);
    EXPECT_TRUE(showsEnd());

    // Narrowing raises the scroll bar's maximum, so a value left as it was would stop short of the
    // end. The events must settle before each check, because the layout follows the resize.
    window.resize(420, 400);
    settleEvents();
    EXPECT_TRUE(showsEnd());
    window.resize(900, 400);
    settleEvents();
    EXPECT_TRUE(showsEnd());
}

TEST_F(WorkspaceStatusBarTest, ShowsTheSyncStateOfACloudDocumentOnly)
{
    bar->setInputs(inputs(QStringLiteral("a.md")));
    // isVisible() is true only while the window is shown as well, so without this step the hidden
    // checks would prove nothing.
    showWindow();
    EXPECT_FALSE(bar->syncIndicator()->isVisible());

    const MkColorScheme &scheme = MkViewContext::themeOf(bar).colorScheme;
    bar->setInputs(inputs(QStringLiteral("a.md"),
                          statusOf(MkCloudDocumentSyncState::conflicted,
                                   QStringLiteral("Changed <b>elsewhere</b>"))));
    EXPECT_TRUE(bar->syncIndicator()->isVisible());
    EXPECT_EQ(bar->syncLabel()->text(), QStringLiteral("Conflict"));
    EXPECT_EQ(bar->syncLabel()->textColor(), mkColor(scheme.error));
    // The server's message is shown as it is, not as markup.
    EXPECT_EQ(bar->syncIndicator()->toolTip(),
              mkPlainToolTip(QStringLiteral("Conflict: Changed <b>elsewhere</b>")));

    // The same state without a message: the text of the status before it must not linger in the
    // tooltip.
    bar->setInputs(inputs(QStringLiteral("a.md"), statusOf(MkCloudDocumentSyncState::conflicted)));
    EXPECT_EQ(bar->syncIndicator()->toolTip(),
              mkPlainToolTip(QStringLiteral("Cloud status: Conflict")));

    bar->setInputs(inputs(QStringLiteral("a.md"), statusOf(MkCloudDocumentSyncState::syncing)));
    EXPECT_EQ(bar->syncLabel()->text(), QStringLiteral("Syncing"));
    EXPECT_EQ(bar->syncLabel()->textColor(), mkColor(scheme.onSurfaceVariant));

    bar->setInputs(inputs(QStringLiteral("a.md")));
    EXPECT_FALSE(bar->syncIndicator()->isVisible());
}

TEST(WorkspaceStatusBarSyncStateTest, EveryStateHasItsLabelAndGlyph)
{
    // The table is written by hand, so a state added to the enum is not covered until it gets a
    // row here.
    const std::vector<std::tuple<MkCloudDocumentSyncState, QString, QString>> cases = {
        {MkCloudDocumentSyncState::synchronized, QStringLiteral("Synchronized"),
         QStringLiteral("cloud_done")},
        {MkCloudDocumentSyncState::queued, QStringLiteral("Queued"), QStringLiteral("schedule")},
        {MkCloudDocumentSyncState::syncing, QStringLiteral("Syncing"), QStringLiteral("sync")},
        {MkCloudDocumentSyncState::retrying, QStringLiteral("Retrying"),
         QStringLiteral("sync_problem")},
        {MkCloudDocumentSyncState::conflicted, QStringLiteral("Conflict"),
         QStringLiteral("warning")},
        {MkCloudDocumentSyncState::unavailable, QStringLiteral("Status unavailable"),
         QStringLiteral("cloud_off")},
    };
    for (const auto &[state, label, icon] : cases) {
        EXPECT_EQ(WorkspaceStatusBar::syncStateLabel(state), label);
        EXPECT_EQ(WorkspaceStatusBar::syncStateIconName(state), icon);
        // The glyph must exist in the style asked for: "sync" is looked up as filled, the other
        // five as outlined. The streamed name tells which row failed.
        const auto style = state == MkCloudDocumentSyncState::syncing
            ? MkMaterialIconStyle::filled
            : MkMaterialIconStyle::outlined;
        EXPECT_TRUE(mkHasMaterialIcon(icon, style)) << icon.toStdString();
    }
}

} // namespace
