/*
 * Draws the compact layout over an opened Markdown note and checks pixels and positions in the
 * grabbed picture. The fixture opens the note through the documents controller, shows it in the
 * split controller's active pane and then hands the panels and the editor area to the shell. Each
 * fixture test opens something through the shell's compact layout, lets events run and grabs the
 * window. The last test runs the same captures again in a child process on X11.
 */
#include "workspace/widgets/compact/mk_compact_workspace_layout.h"

#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "editor/mk_editor/view/widget/mk_widget_test_host.h"
#include "editor/note_editor/mk_documents_controller.h"
#include "platform/input/mk_text_input_service.h"
#include "platform/window/mk_window_metrics.h"
#include "support/mk_window_system_capture.h"
#include "ui/appearance/mk_theme_palette.h"
#include "workspace/actions/mk_active_editor_actions.h"
#include "workspace/actions/mk_workspace_panel_actions.h"
#include "workspace/controller/mk_workspace_editor_split_controller.h"
#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/mk_outline_panel.h"
#include "workspace/widgets/mk_left_panel.h"
#include "workspace/widgets/mk_right_panel.h"
#include "workspace/widgets/mk_workspace_editor_area.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"
#include "workspace/widgets/mobile/mk_mobile_action_dial.h"
#include "workspace/widgets/mobile/mk_mobile_tools_panel.h"
#include "workspace/widgets/mobile_workspace_chrome/mk_mobile_panel_surface.h"

#include <QDir>
#include <QImage>
#include <QListWidget>

namespace {

// The compact layout of a 480 × 800 window over a real note, drawn as a person sees it. Under
// Xvfb with QT_QPA_PLATFORM=xcb it is the window system's own window. Set MK_SCREENSHOT_DIR to
// keep the pictures.
class MkCompactWorkspaceCaptureTest : public MkWidgetTestHost, public MkWorkspaceWidgetTest
{
protected:
    // The window and the fake metrics must have the same size, since the panel widths follow the
    // one and the tools panel's height the other. The last callback answers false, so this shell
    // is not on a touch platform.
    MkCompactWorkspaceCaptureTest()
    {
        window.resize(480, 800);
        shell = new MkWorkspaceShell(&window, {&metrics, &keyboard, &timers, [] { return false; }});
        layout->addWidget(shell);
    }

    // The shell holds pointers to the fakes and is a child of the window, which lives in a base
    // class and so outlasts this class's members. It is deleted here while metrics, keyboard and
    // split still exist, and the split is disposed of once no view uses it.
    ~MkCompactWorkspaceCaptureTest() override
    {
        delete shell;
        split.dispose();
    }

    // Passes the open documents to both the editor area and the shell. It has to run after the
    // note is shown in the pane, because the status lists are taken from the split controller at
    // this moment and do not follow it later.
    void build()
    {
        WorkspaceEditorArea::Inputs areaInputs;
        areaInputs.splitController = &split;
        areaInputs.primaryDocuments = statuses(split.paneControllers(0), split.primaryController());
        area->setInputs(std::move(areaInputs));

        WorkspaceShellState state;
        state.isCompact = true;
        state.surface = MkWorkspaceSurface::document;
        // The editing flags are set by hand and not worked out from the note.
        state.isEditable = true;
        state.hasEditTarget = true;
        state.canUndo = true;
        state.statusDocuments = statuses(split.paneControllers(0), split.primaryController());
        shell->setInputs({&bindings, state, left, area, right});
    }

    // Does nothing while the variable is unset or empty. The results of creating the directory and
    // writing the file are not looked at, so they have no say in whether the test passes.
    void save(const QImage &image, const QString &name)
    {
        if (const QString directory = qEnvironmentVariable("MK_SCREENSHOT_DIR");
            !directory.isEmpty()) {
            QDir().mkpath(directory);
            image.save(directory + QLatin1Char('/') + name);
        }
    }

    // The order matters: the file is loaded first, then shown in the pane, then the views are
    // built from it and the window appears.
    void showNote()
    {
        MkDocumentPaneController &pane = documents.createControllerAfter(nullptr);
        // Waits for the load to finish, so the note's text is there before the first picture.
        mkWaitFor(pane.openMarkdownFileAtPath(writeFile(
            QStringLiteral("plan.md"),
            "# Plan for the week\n\nShip the **compact layout** and look at it on a phone-sized "
            "window.\n\n## Goals\n\n- Panels slide in over the note\n- The dial floats at the "
            "bottom\n- The tools panel takes the keyboard's place\n\n## Risks\n\nThe keyboard "
            "height differs per orientation, so it is remembered for each.\n")));
        split.showDocumentInActivePane(pane);

        left = new MkLeftPanel;
        MkLeftPanel::Inputs leftInputs{&bindings, {}};
        // Written by hand to match the note's headings, with their levels; the panel test counts
        // these three rows.
        leftInputs.state.outlineItems = {{QStringLiteral("a"), 1, QStringLiteral("Plan for the week")},
                                         {QStringLiteral("b"), 2, QStringLiteral("Goals")},
                                         {QStringLiteral("c"), 2, QStringLiteral("Risks")}};
        left->setInputs(leftInputs);
        right = new MkRightPanel;
        right->setInputs({&bindings, {}});
        area = new WorkspaceEditorArea;
        build();
        showWindow();
        // Lets layout and painting catch up, so that a grab right after this call shows the
        // finished window.
        pump(6);
        settleEvents();
    }

    MkFakeWindowMetrics metrics{{480, 800}};
    MkFakeTextInputService keyboard;
    MkWorkspaceViewModel viewModel;
    WorkspacePanelActions panelActions{viewModel, [] { return 480.0; }};
    MkCloudWorkspaceActions cloudActions;
    // The lambda names split, which is declared further down; that works because it is run later,
    // when the whole fixture exists.
    ActiveEditorActions editorActions{
        {{}, [] { return true; }, [this] { return split.primaryController(); }, {}, nullptr}};
    WorkspaceCoreBindings core{viewModel};
    WorkspacePageBindings bindings{.coreBindings = core,
                                   .activeEditorActions = &editorActions,
                                   .panelActions = &panelActions,
                                   .cloudWorkspaceActions = &cloudActions};
    // Declared before split, which is built on it and is therefore destroyed first.
    MkDocumentsController documents{
        [this] { return std::make_unique<MkDocumentPaneController>(services); }, {},
        std::make_unique<MkDocumentPaneController>(services)};
    WorkspaceEditorSplitController split{documents, [] { return true; },
                                         WorkspaceEditorSplitController::OpenInActivePane()};
    MkWorkspaceShell *shell = nullptr;
    MkLeftPanel *left = nullptr;
    MkRightPanel *right = nullptr;
    WorkspaceEditorArea *area = nullptr;
};

TEST_F(MkCompactWorkspaceCaptureTest, TheLeftPanelSlidesInOverTheNoteBehindTheScrim)
{
    showNote();
    MkCompactWorkspaceLayout &compact = *shell->compactLayout();
    // Taken before the panel opens, as the measure for how much the scrim darkens the note.
    const QImage before = window.grab().toImage();
    const qreal ratio = before.devicePixelRatio();
    // The panel covers x 0 to 335, so this point lies in the 144 px strip that the scrim alone
    // covers.
    const QPoint besidePanel(420, 300);

    compact.openMobileLeftPanel(MkLeftPanelTab::outline);
    pump(4);
    settleEvents();
    const QImage image = window.grab().toImage();
    save(image, QStringLiteral("compact_left_panel.png"));

    EXPECT_EQ(compact.leftSurface()->geometry(), QRect(0, 0, 336, 800));
    EXPECT_TRUE(compact.scrim()->isVisible());
    EXPECT_FALSE(compact.dial()->isVisible());
    EXPECT_EQ(left->outlinePanel()->list()->count(), 3);
    // Beside the panel the note shows through the scrim, darker than it was.
    const QColor plain = before.pixelColor(besidePanel * ratio);
    const QColor dimmed = image.pixelColor(besidePanel * ratio);
    EXPECT_LT(dimmed.lightness(), plain.lightness());
    // A black layer of the scrim's alpha leaves the rest of the lightness; the tolerance of 4
    // takes up rounding.
    EXPECT_NEAR(dimmed.lightness(), plain.lightness() * (1 - MkCompactWorkspaceLayout::kScrimAlpha),
                4);
}

TEST_F(MkCompactWorkspaceCaptureTest, TheExpandedDialWithTheToolsPanelOpen)
{
    showNote();
    MkCompactWorkspaceLayout &compact = *shell->compactLayout();
    compact.toggleMobileFab();
    compact.toggleMobileToolsPanel();
    pump(4);
    settleEvents();
    const QImage image = window.grab().toImage();
    save(image, QStringLiteral("compact_dial_tools.png"));

    ASSERT_TRUE(compact.dial()->isVisible());
    EXPECT_TRUE(compact.dial()->inputs().isExpanded);
    ASSERT_NE(compact.dial()->toolsPanel(), nullptr);
    // No keyboard was ever seen: a third of the window's height.
    EXPECT_EQ(compact.dial()->toolsPanel()->height(), 272);
    const QRect tools(compact.dial()->toolsPanel()->mapTo(&window, QPoint(0, 0)),
                      compact.dial()->toolsPanel()->size());
    // QRect::bottom() is the last row inside, one less than the edge, hence the + 1.
    EXPECT_EQ(tools.bottom() + 1, 800);
    // The editor ends where the panel begins, at 528.
    EXPECT_EQ(shell->editorColumn()->geometry(), QRect(0, 0, 480, 800 - 272));
    // Opening asks the keyboard to hide even though none was up.
    EXPECT_EQ(keyboard.hideCount, 1);
}

TEST(MkCompactWorkspaceWindowSystemCaptureTest, TheCapturesHoldInAnX11Window)
{
    // The pattern names the fixture above and does not match this test, so the child does not
    // start another child.
    mkRunCaptureInX11Child(QStringLiteral("MkCompactWorkspaceCaptureTest.*"), 2);
}

} // namespace
