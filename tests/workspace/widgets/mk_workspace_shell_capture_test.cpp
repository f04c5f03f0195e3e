/*
 * Assembles the whole desktop layout with real panels and checks it as one rendered picture. The
 * harness writes notes to disk, the view model and the panel inputs are filled by hand, and the
 * shell then receives both panels and a placeholder editor through setInputs(). Widget sizes and
 * row counts are checked first, then one pixel of the grabbed window. The inputs and the window
 * size must be in place before the window is shown.
 */
#include "workspace/widgets/mk_workspace_shell.h"

#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "ui/appearance/mk_theme_palette.h"
#include "workspace/actions/mk_workspace_help_actions.h"
#include "workspace/actions/mk_workspace_panel_actions.h"
#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/panels/mk_folder_panel.h"
#include "workspace/panels/mk_outline_panel.h"
#include "workspace/support/mk_workspace_harness.h"
#include "workspace/widgets/mk_left_panel.h"
#include "workspace/widgets/mk_right_panel.h"
#include "workspace/widgets/mk_workspace_status_bar.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListWidget>

namespace {

// The desktop layout with both panels, an outline, a folder listing and the status bar, drawn
// as a person sees it. Under Xvfb with QT_QPA_PLATFORM=xcb it is the window system's own window.
// Set MK_SCREENSHOT_DIR to keep the picture.
class MkWorkspaceShellCaptureTest : public MkWorkspaceWidgetTest
{
protected:
    // Comes first because the panel actions, core and bindings are all built from its members.
    MkWorkspaceHarness harness;
    // The fixed width equals the one the window is resized to below, so the panel actions and the
    // layout work with the same number.
    WorkspacePanelActions panelActions{harness.viewModel, [] { return 1100.0; }};
    MkCloudWorkspaceActions cloudActions;
    WorkspaceHelpActions helpActions;
    WorkspaceCoreBindings core{harness.viewModel};
    WorkspacePageBindings bindings{.coreBindings = core,
                                   .helpActions = &helpActions,
                                   .panelActions = &panelActions,
                                   .documentActions = harness.documentActions.get(),
                                   .cloudWorkspaceActions = &cloudActions,
                                   .documentScopeController = &harness.scopes};
};

TEST_F(MkWorkspaceShellCaptureTest, TheDesktopLayoutShowsBothPanelsAndTheStatusBar)
{
    const QString note = harness.writeNote(QStringLiteral("projects/plan.md"), "# Plan\n");
    // Markup characters in a file name must reach the folder list as plain text.
    harness.writeNote(QStringLiteral("projects/<i>x.md"));
    harness.writeNote(QStringLiteral("projects/notes/a.md"));
    const QString folder = harness.root() + QStringLiteral("/projects");
    // The listing is supplied directly, one level deep: a directory and two files. The note inside
    // the directory is not part of it, which is why three rows are expected later.
    harness.viewModel.setFiles(
        folder, {{folder + QStringLiteral("/notes"), WorkspaceFileEntryType::directory},
                 {note, WorkspaceFileEntryType::file},
                 {folder + QStringLiteral("/<i>x.md"), WorkspaceFileEntryType::file}});
    harness.viewModel.setRightPanelVisible(true);

    // Created without a parent; the shell takes the panels into its layout when they are passed to
    // setInputs().
    auto *left = new MkLeftPanel;
    MkLeftPanel::Inputs leftInputs{&bindings, {}};
    // Four entries given by hand, independent of the note's text, which has a single heading.
    leftInputs.state.outlineItems = {{QStringLiteral("a"), 1, QStringLiteral("Plan")},
                               {QStringLiteral("b"), 2, QStringLiteral("Goals")},
                               {QStringLiteral("c"), 3, QStringLiteral("This quarter")},
                               {QStringLiteral("d"), 2, QStringLiteral("Risks")}};
    leftInputs.state.workspaceRootDirectory = harness.root();
    left->setInputs(leftInputs);

    auto *right = new MkRightPanel;
    MkRightPanel::Inputs rightInputs{&bindings, {}};
    rightInputs.state.localDocumentPath = note;
    right->setInputs(rightInputs);

    auto *centre = new QLabel(QStringLiteral("Editor"));
    centre->setAlignment(Qt::AlignCenter);

    auto *shell = new MkWorkspaceShell(&window);
    layout->addWidget(shell);
    WorkspaceShellState state;
    state.surface = MkWorkspaceSurface::document;
    state.statusDocuments = {
        {nullptr, harness.root() + QStringLiteral("/projects/plan.md"), true}};
    shell->setInputs({&bindings, state, left, centre, right});
    harness.viewModel.setPendingKeyCommand(QStringLiteral("g"));
    window.resize(1100, 640);
    showWindow();
    // Keeps the event loop running a little longer, so that outstanding layout and paint work is
    // done before the grab.
    QTest::qWait(50);

    EXPECT_EQ(left->width(), 240);
    EXPECT_EQ(right->width(), 280);
    EXPECT_EQ(left->outlinePanel()->list()->count(), 4);
    EXPECT_EQ(right->folderPanel()->rows().size(), 3);
    // QRect::bottom() is y + height - 1, so a bar flush with the shell's lower edge ends at height
    // - 1.
    EXPECT_EQ(shell->statusBar()->geometry().bottom(), shell->height() - 1);

    const QImage image = window.grab().toImage();
    // The side panels are painted in their own background, unlike the editor column.
    const QColor sidePanel =
        mkColor(MkViewContext::themeOf(&window).appColors().sidePanelBackground);
    // Logical x = 120 is the middle of the 240 wide left panel and y = 600 lies near the bottom of
    // the 640 high window. The grabbed image is in device pixels, so at a ratio of 2 the pixel
    // read is (240, 1200).
    EXPECT_EQ(image.pixelColor(QPoint(120, 600) * image.devicePixelRatio()), sidePanel);
    // With the variable unset or empty, no picture is written.
    if (const QString directory = qEnvironmentVariable("MK_SCREENSHOT_DIR"); !directory.isEmpty()) {
        QDir().mkpath(directory);
        image.save(directory + QStringLiteral("/workspace_shell_desktop.png"));
    }
}

} // namespace
