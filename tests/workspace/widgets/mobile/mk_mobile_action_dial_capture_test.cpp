/*
 * Shows the mobile dial at phone size, 480 by 800, in positions set by hand instead of by a
 * layout. One test draws the open dial and its tools panel over a real note, then checks places
 * and one pixel in the grabbed picture; the other checks that the bottom edge stays put while rows
 * come and go. The test host turns its inputs and flags into a dial when build() is called, so
 * they are set before it.
 */
#include "workspace/widgets/mobile/mk_mobile_action_dial.h"

#include "editor/doc_type/mk_doc_action_set.h"
#include "editor/doc_type/mk_md_doc_actions.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/note_editor/mk_document_pane_editor.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"
#include "workspace/widgets/mobile/mk_mobile_dial_test_host.h"
#include "workspace/widgets/mobile/mk_mobile_test_doc_actions.h"
#include "workspace/widgets/mobile/mk_mobile_tools_panel.h"

#include <QDir>
#include <QImage>

namespace {

// The dial open over a note on a phone-sized window, with the tools panel below it, drawn as a
// person sees it. Set MK_SCREENSHOT_DIR to keep the picture.
class MobileActionDialCaptureTest : public MkWorkspaceWidgetTest
{
};

TEST_F(MobileActionDialCaptureTest, TheOpenDialWithTheToolsPanelOverANote)
{
    window.resize(480, 800);
    MkDocumentPaneController *pane = openPane(
        QStringLiteral("plan.md"),
        "# Plan for the week\n\nWrite the *review* notes and **send** them.\n\n"
        "- Read chapter 4\n- Check the `build` log\n- Call the library\n\n"
        "## Ideas\n\nA longer paragraph that wraps over more than one line on a narrow phone "
        "screen, so that the dial floats over real text.\n");
    // The window deletes the editor, and it does so before the fixture's panes go, so the pane
    // outlives the editor built on it.
    auto *editor = new MkDocumentPaneEditor(*pane, &window);
    layout->addWidget(editor);

    MobileDialTestHost host(&window);
    RecordingDocActionContext editing(true);
    const MkDocActionSet markdown = mkMdDocActions();
    const MkDocActionResolver resolve = markdown.resolverFor(editing);
    host.inputs.isEditing = true;
    host.inputs.canUndo = true;
    host.inputs.isDirty = true;
    // resolve is captured by reference, so these inputs are good only within this test's body.
    host.inputs.resolveDocAction = [&resolve](MkDocActionId id) { return resolve(id, std::nullopt); };
    host.inputs.onInsertImage = [] {};
    host.inputs.onRecordAudio = [] {};
    host.inputs.toolsPanelHeight = 280;
    host.expanded = true;
    host.toolsPanelOpen = true;
    host.build();
    // A drag is start, update, end, in that order, and a negative distance means upwards. 100 px
    // brings out two upper rows, which the ASSERT below confirms before any position is checked.
    host.dial->handleVerticalDragStart();
    host.dial->handleVerticalDragUpdate(-100);
    host.dial->handleVerticalDragEnd();
    ASSERT_TRUE(host.expanded);
    ASSERT_EQ(host.dial->upperRows().size(), 2);

    showWindow();
    // Placed by hand over the editor, as the compact layout does.
    host.dial->resize(480, host.dial->sizeHint().height());
    // The top is placed so that the bottom meets the window's edge: a dial 500 px high would start
    // at y 300. raise() keeps it above the editor, which fills the same window.
    host.dial->move(0, 800 - host.dial->height());
    host.dial->raise();
    QTest::qWait(50);

    MobileToolsPanel *panel = host.dial->toolsPanel();
    ASSERT_NE(panel, nullptr);
    // The point (0, height) lies one row below the panel's last one, so a panel that ends at the
    // window's edge maps to 800, not 799.
    EXPECT_EQ(panel->mapTo(&window, QPoint(0, panel->height())).y(), 800);
    EXPECT_EQ(panel->rowKinds().size(), 4);

    const QImage image = window.grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    // The note shows above the dial, and the dial button in the middle of its row.
    const QWidget *dialButton = host.dialButton();
    const QPoint buttonCentre = dialButton->mapTo(&window, dialButton->rect().center());
    EXPECT_EQ(image.pixelColor(buttonCentre * ratio),
              mkColor(MkViewContext::themeOf(&window).colorScheme.primaryContainer));
    // The middle of 480 px is 240, but QRect::center() rounds down for even sizes: a button 40 px
    // wide at x 220 has its centre at 239.
    EXPECT_NEAR(buttonCentre.x(), 240, 1);
    // Without the variable the test writes no picture.
    if (const QString directory = qEnvironmentVariable("MK_SCREENSHOT_DIR"); !directory.isEmpty()) {
        QDir().mkpath(directory);
        image.save(directory + QStringLiteral("/mobile_action_dial.png"));
    }
}

TEST_F(MobileActionDialCaptureTest, ADialPlacedByHandGrowsUpwardsAsRowsAppear)
{
    window.resize(480, 800);
    // This widget has no layout, so nothing moves the dial back after it is placed. It is
    // destroyed before the window, which makes a local with a parent safe to use.
    QWidget stack(&window);
    layout->addWidget(&stack);
    MobileDialTestHost host(&stack);
    host.inputs.isEditing = true;
    host.build();
    showWindow();
    host.dial->setGeometry(0, 800 - host.dial->sizeHint().height(), 480,
                           host.dial->sizeHint().height());
    const int collapsedHeight = host.dial->height();

    host.swipe(-100);
    // QRect::bottom() is the last row inside, so 799 is the edge of an 800 px window. The new
    // height has to come from a smaller y.
    EXPECT_EQ(host.dial->geometry().bottom(), 799);
    EXPECT_EQ(host.dial->width(), 480);
    // Two rows appear, and each adds its 40 px buttons and one spacing.
    EXPECT_EQ(host.dial->height(), collapsedHeight + 2 * (40 + MobileActionDial::kRowSpacing));

    // One click on the dial button folds both upper rows away as well.
    QTest::mouseClick(host.dialButton(), Qt::LeftButton);
    EXPECT_FALSE(host.expanded);
    EXPECT_EQ(host.dial->geometry().bottom(), 799);
    EXPECT_EQ(host.dial->height(), collapsedHeight);
}

} // namespace
