/*
 * Runs the workspace editor area with real document and split controllers and checks its tab
 * strips, divider, banner, menus and reuse of editors. The fixture stands in for the page: a
 * change signal from either controller calls build, which derives fresh inputs from the
 * controllers and hands them to the area. User actions travel the other way, from a strip through
 * the action callbacks, which either change the controllers or just log a word in calls. Tests
 * therefore alter a controller or send mouse input, settle, and then look at the widgets. The
 * final tests compare pixels of captured pictures.
 */
#include "workspace/widgets/mk_workspace_editor_area.h"

#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/document/position/mk_document_selection.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "editor/mk_editor/view/widget/mk_document_widget.h"
#include "editor/mk_editor/view/widget/mk_widget_test_host.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "support/mk_window_system_capture.h"
#include "ui/appearance/mk_theme_palette.h"
#include "workspace/widgets/mk_external_file_banner.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "editor/note_editor/mk_documents_controller.h"
#include "ui/note_editor/mk_document_pane_editor.h"
#include "workspace/controller/mk_workspace_editor_split_controller.h"
#include "workspace/widgets/mk_document_tab_button.h"
#include "workspace/widgets/mk_document_tab_strip.h"
#include "workspace/widgets/mk_horizontal_split_divider.h"
#include "workspace/widgets/mk_workspace_editor_pane.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QLabel>
#include <QScrollArea>
#include <QToolButton>

namespace {

// The page around the area: it rebuilds the area whenever the split controller or the
// documents controller notifies, as the workspace page does.
class WorkspaceEditorAreaTest : public MkWidgetTestHost, public MkWorkspaceWidgetTest
{
protected:
    WorkspaceEditorAreaTest()
    {
        // A width of 640 is above the 600 px from which the strips use their normal form, so tests
        // that don't resize the window see normal strips.
        window.resize(640, 480);
        area = new WorkspaceEditorArea(&window);
        layout->addWidget(area);
        // The area is the context object of both connections, so they end when it is deleted and
        // build can't run on a dead area.
        QObject::connect(&split, &WorkspaceEditorSplitController::changed, area, [this] { build(); });
        QObject::connect(&documents, &MkDocumentsController::changed, area, [this] { build(); });
        build();
    }

    ~WorkspaceEditorAreaTest() override
    {
        // The area goes first, while the controllers it points to are still alive. That also cuts
        // the change connections, so nothing that split.dispose() signals can reach build.
        delete area;
        split.dispose();
    }

    static QList<MkOpenDocumentStatus> groupStatuses(const QList<MkDocumentPaneController *> &tabs,
                                                     const MkDocumentPaneController *active)
    {
        return statuses(tabs, active);
    }

    // Recomputes everything from the controllers and keeps no state between calls, so it can be
    // called at any time after construction, also twice in a row.
    void build()
    {
        WorkspaceEditorArea::Inputs inputs;
        inputs.splitController = &split;
        inputs.primaryDocuments = groupStatuses(split.paneControllers(0), split.primaryController());
        inputs.secondaryDocuments =
            groupStatuses(split.paneControllers(1), split.secondaryController());
        // Showing and closing act on the controllers, because tests depend on their results. The
        // actions further down only log a word, with the index where they get one, so a test can
        // tell which was chosen without its effects.
        inputs.actions.showInPane = [this](MkDocumentPaneController *pane, int index) {
            split.showDocumentInPane(*pane, index);
        };
        inputs.actions.close = [this](MkDocumentPaneController *pane) {
            documents.closeController(*pane);
            split.removeDocumentReference(*pane);
        };
        inputs.actions.closeOthers = [this](MkDocumentPaneController *) { calls.append(QStringLiteral("closeOthers")); };
        inputs.actions.closeAll = [this] { calls.append(QStringLiteral("closeAll")); };
        inputs.actions.newTabAfter = [this](MkDocumentPaneController *, int index) {
            calls.append(QStringLiteral("newTab:%1").arg(index));
        };
        inputs.actions.moveToOtherPane = [this](MkDocumentPaneController *, int index) {
            calls.append(QStringLiteral("move:%1").arg(index));
        };
        inputs.actions.splitDown = [this](MkDocumentPaneController *) { calls.append(QStringLiteral("split")); };
        area->setInputs(std::move(inputs));
    }

    // A new tab with a note, shown in the active pane.
    MkDocumentPaneController &openTab(const QString &name, const QByteArray &text)
    {
        MkDocumentPaneController &pane = documents.createControllerAfter(nullptr);
        mkWaitFor(pane.openMarkdownFileAtPath(writeFile(name, text)));
        // The note is loaded before the tab is shown, so the area never builds an editor for a
        // half-opened document. Showing the tab signals a change, which rebuilds the area.
        split.showDocumentInActivePane(pane);
        return pane;
    }

    // Posted events, paints and frames.
    void settle()
    {
        // Queued events go first because they may change the layout; the frames pumped afterwards
        // then paint the final state.
        settleEvents();
        pump(2);
    }

    void showArea()
    {
        showWindow();
        pump(6);
    }

    DocumentTabStrip *strip(int index) const { return area->pane(index)->tabStrip(); }

    QStringList calls;
    // Must stay declared before split, which is constructed with a reference to it and, in the
    // reverse order of destruction, is destroyed before it.
    MkDocumentsController documents{
        [this] { return std::make_unique<MkDocumentPaneController>(services); }, {},
        std::make_unique<MkDocumentPaneController>(services)};
    WorkspaceEditorSplitController split{documents, [] { return true; },
                                         WorkspaceEditorSplitController::OpenInActivePane()};
    WorkspaceEditorArea *area = nullptr;
};

TEST_F(WorkspaceEditorAreaTest, OneDocumentShowsNoStripAndASecondShowsIt)
{
    MkDocumentPaneController &first = documents.activeController();
    mkWaitFor(first.openMarkdownFileAtPath(writeFile(QStringLiteral("a.md"), "Alpha")));
    build();
    showArea();
    EXPECT_FALSE(strip(0)->isVisible());
    EXPECT_FALSE(area->divider()->isVisible());
    MkDocumentPaneEditor *editor = area->pane(0)->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());

    openTab(QStringLiteral("b.md"), "Beta");
    settle();
    EXPECT_TRUE(strip(0)->isVisible());
    EXPECT_EQ(strip(0)->tabKeys().size(), 2);
    // The first document's editor is kept while it is a tab, and comes back when shown again.
    EXPECT_EQ(area->editorFor(&first), editor);
    // No settle is needed before the next check, as the change signal is delivered directly and
    // the rebuild is done when this call returns.
    split.showDocumentInPane(first, 0);
    EXPECT_EQ(area->pane(0)->editor(), editor);
    build();
    EXPECT_EQ(area->pane(0)->editor(), editor);
}

TEST_F(WorkspaceEditorAreaTest, SplitShowsBothStripsAndOffersMoveInsteadOfSplit)
{
    mkWaitFor(documents.activeController().openMarkdownFileAtPath(
        writeFile(QStringLiteral("a.md"), "Alpha")));
    build();
    showArea();
    const auto offers = [](DocumentTabStrip *tabs, DocumentTabContextAction action) {
        return tabs->contextActions().contains(action);
    };
    // Unsplit, there is no other pane to move to, so the menu offers splitting. Once split, the
    // two actions trade places in both strips.
    EXPECT_TRUE(offers(strip(0), DocumentTabContextAction::splitDown));
    EXPECT_FALSE(offers(strip(0), DocumentTabContextAction::moveToOtherPane));

    mkWaitFor(split.toggleSplit());
    settle();
    ASSERT_TRUE(split.isSplit());
    ASSERT_NE(area->pane(1), nullptr);
    for (int index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        // A split shows both strips although each holds one tab, unlike the single pane, where one
        // document hides the strip.
        EXPECT_TRUE(strip(index)->isVisible());
        EXPECT_EQ(strip(index)->tabKeys().size(), 1);
        EXPECT_TRUE(offers(strip(index), DocumentTabContextAction::moveToOtherPane));
        EXPECT_FALSE(offers(strip(index), DocumentTabContextAction::splitDown));
    }
    EXPECT_TRUE(area->divider()->isVisible());
    // The lower pane stands below the divider, which stands below the upper pane.
    EXPECT_LT(area->pane(0)->geometry().bottom(), area->divider()->geometry().top());
    EXPECT_LT(area->divider()->geometry().bottom(), area->pane(1)->geometry().top());

    // The menu of the lower pane's tab moves it with that pane's index.
    QStringList texts;
    // Registered before the right click, because the click doesn't return until the menu has
    // closed; the click on an entry inside the handler is what ends it.
    whenMenuOpens([&texts](MkPopupMenu &menu) {
        for (QAction *entry : menu.actions()) {
            // Separators add an empty string, so the size of the list counts all actions, the five
            // expected below. The contents of the strings aren't checked.
            texts.append(entry->isSeparator() ? QString() : QString::number(texts.size()));
        }
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(menu.actions()[1]).center());
    });
    MkDocumentPaneController *lower = split.secondaryController();
    QTest::mouseClick(strip(1)->tabFor(lower), Qt::RightButton, {}, QPoint(6, 6));
    EXPECT_EQ(texts.size(), 5);
    // The 1 in "move:1" is the index of the lower pane, handed over by the strip. It isn't the
    // position of the chosen menu entry, which happens to be 1 as well.
    EXPECT_EQ(calls, QStringList({QStringLiteral("move:1")}));

    mkWaitFor(split.toggleSplit());
    settle();
    // The lower pane object outlives the split and is merely hidden, so pane(1) can still be asked
    // for its visibility.
    EXPECT_FALSE(area->pane(1)->isVisible());
    EXPECT_FALSE(area->divider()->isVisible());
    EXPECT_TRUE(offers(strip(0), DocumentTabContextAction::splitDown));
}

TEST_F(WorkspaceEditorAreaTest, ANarrowWindowGivesTheStripsTheirCompactForm)
{
    // A second tab is needed because the strip is hidden for a single document.
    openTab(QStringLiteral("b.md"), "Beta");
    const struct
    {
        int windowWidth;
        int stripHeight;
    } cases[] = {{599, 40}, {600, 34}};
    // The two widths sit on either side of the switch: 599 still gives the compact strip, 40 px
    // high, and 600 already gives the normal one, 34 px high.
    showArea();
    for (const auto &expected : cases) {
        SCOPED_TRACE(expected.windowWidth);
        window.resize(expected.windowWidth, 400);
        build(); // the page rebuilds when the window changes size
        settle();
        EXPECT_EQ(strip(0)->height(), expected.stripHeight);
        EXPECT_EQ(strip(0)->inputs().compact, expected.stripHeight == 40);
    }
}

TEST_F(WorkspaceEditorAreaTest, TheDividerStopsAtItsBoundsAndStaysLitForTheWholeDrag)
{
    mkWaitFor(split.toggleSplit());
    showArea();
    MkHorizontalSplitDivider *divider = area->divider();
    ASSERT_TRUE(divider->isVisible());
    const QPoint centre = divider->rect().center();
    const int upperAtStart = area->pane(0)->height();
    // A new split starts with equal halves; the tolerance of 2 allows for rounding when the height
    // is shared out.
    EXPECT_NEAR(area->pane(0)->height(), area->pane(1)->height(), 2);

    QTest::mousePress(divider, Qt::LeftButton, {}, centre);
    EXPECT_TRUE(split.isResizingSplit());
    // The target lies far above the window, so the fraction has to stop at 0.15 instead of
    // reaching zero. The pointer is long off the divider by then, and the highlight must hold
    // because of the drag alone.
    QTest::mouseMove(divider, centre - QPoint(0, 2000));
    settle();
    EXPECT_DOUBLE_EQ(split.splitFraction(), 0.15);
    EXPECT_TRUE(divider->isHighlighted());
    EXPECT_LT(area->pane(0)->height(), upperAtStart);

    QTest::mouseMove(divider, centre + QPoint(0, 3000));
    settle();
    EXPECT_DOUBLE_EQ(split.splitFraction(), 0.85);
    EXPECT_TRUE(divider->isHighlighted());
    // The weights 850 and 150 share the height beside the divider.
    const int panes = area->pane(0)->height() + area->pane(1)->height();
    EXPECT_NEAR(area->pane(0)->height(), panes * 0.85, 2);

    QTest::mouseRelease(divider, Qt::LeftButton, {}, centre + QPoint(0, 3000));
    EXPECT_FALSE(split.isResizingSplit());
    // Once the drag is over, only hovering keeps the divider lit. Where the simulated pointer ends
    // up isn't fixed here, so the two states are compared with each other.
    EXPECT_EQ(divider->isHighlighted(), divider->isHovered());
}

TEST_F(WorkspaceEditorAreaTest, ADragWhoseDividerGoesAwayEndsTheResize)
{
    mkWaitFor(split.toggleSplit());
    showArea();
    QTest::mousePress(area->divider(), Qt::LeftButton, {}, area->divider()->rect().center());
    ASSERT_TRUE(split.isResizingSplit());
    // No mouse release follows, so losing the divider must itself end the resize; otherwise the
    // split controller would go on believing that a drag is running.
    mkWaitFor(split.toggleSplit()); // the menu or a key ends the split meanwhile
    settle();
    EXPECT_FALSE(area->divider()->isVisible());
    EXPECT_FALSE(split.isResizingSplit());
}

TEST_F(WorkspaceEditorAreaTest, AClickIntoTheLowerEditorActivatesItsPaneAndPlacesTheCaret)
{
    MkDocumentPaneController &upper = documents.activeController();
    mkWaitFor(upper.openMarkdownFileAtPath(writeFile(QStringLiteral("a.md"), "Upper text")));
    MkDocumentPaneController &lower = documents.createControllerAfter(&upper);
    mkWaitFor(lower.openMarkdownFileAtPath(
        writeFile(QStringLiteral("b.md"), "First paragraph\n\nSecond paragraph")));
    split.showDocumentInPane(upper, 0);
    // Showing a document in pane 1 is enough to create the split, without toggleSplit.
    split.showDocumentInPane(lower, 1);
    // The upper pane is made active again so that the later check for pane 1 can be met only by
    // the click.
    split.setActivePane(0);
    lower.setInteractionMode(NoteInteractionMode::edit);
    ASSERT_TRUE(split.isSplit());
    ASSERT_EQ(split.activePane(), 0);
    showArea();

    MkDocumentPaneEditor *editor = area->pane(1)->editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->documentWidget(), nullptr);
    EXPECT_EQ(editor->cursor().shape(), Qt::IBeamCursor);
    MkNode::Ptr second = mkTopBlock(lower.editor()->document(), 1);
    const MkNodeView::Ptr view = lower.documentView()->rootNodeView()->maybeGetNodeView(second->id());
    ASSERT_TRUE(view && view->renderState().key());
    // The click position is derived from where the block was really laid out, so it doesn't depend
    // on font or strip height. The rectangle is in viewport coordinates, which is why the click
    // below goes to the viewport and not to the editor; 8 px under its top edge falls within the
    // paragraph.
    const std::optional<QRectF> rect = view->renderState().key()->viewportRect();
    ASSERT_TRUE(rect);
    QWidget *viewport = editor->documentWidget()->surface().viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(40, int(rect->top()) + 8));
    pump(4);

    EXPECT_EQ(split.activePane(), 1);
    EXPECT_EQ(&documents.activeController(), &lower);
    const std::optional<DocumentSelection> &selection =
        lower.editor()->documentViewModel().rootNodeViewModel().selection();
    ASSERT_TRUE(selection);
    // The caret sits in a text node, so its enclosing top block is compared with the second
    // paragraph and not the node itself.
    EXPECT_EQ(selection->extent().node()->containingTopBlock(), second.get());
    // The editor is the one it was: activating the pane made no new one.
    EXPECT_EQ(area->pane(1)->editor(), editor);
}

TEST_F(WorkspaceEditorAreaTest, APressOnATabOfTheLowerPaneActivatesThatPane)
{
    mkWaitFor(split.toggleSplit());
    showArea();
    // Starts from the upper pane, so that an active lower pane afterwards must be the work of the
    // click on its tab.
    split.setActivePane(0);
    ASSERT_EQ(split.activePane(), 0);
    MkDocumentPaneController *lower = split.secondaryController();
    QTest::mouseClick(strip(1)->tabFor(lower), Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_EQ(split.activePane(), 1);
}

TEST_F(WorkspaceEditorAreaTest, ClosingADocumentDropsItsEditor)
{
    MkDocumentPaneController &second = openTab(QStringLiteral("b.md"), "Beta");
    showArea();
    // A QPointer turns null when its object is destroyed, which lets the test observe the
    // deletion; a plain pointer would just dangle.
    QPointer<MkDocumentPaneEditor> editor = area->editorFor(&second);
    ASSERT_FALSE(editor.isNull());
    // The button runs the fixture's close action, which closes the document and removes it from
    // the split. One document is then left, so the strip disappears too.
    QTest::mouseClick(strip(0)->tabFor(&second)->closeButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(editor.isNull());
    EXPECT_FALSE(strip(0)->isVisible());
}

// Two tabs in each pane, the upper one's note changed on disk while edited. Set MK_SCREENSHOT_DIR
// to keep the pictures; under Xvfb with QT_QPA_PLATFORM=xcb they are the window system's own.
TEST_F(WorkspaceEditorAreaTest, TheSplitAreaItsBannerAndTheDocumentMenuOnScreen)
{
    window.resize(800, 560);
    MkDocumentPaneController &first = documents.activeController();
    mkWaitFor(first.openMarkdownFileAtPath(
        writeFile(QStringLiteral("Reading list.md"), "# Reading list\n\nBooks to read this year.")));
    MkDocumentPaneController &second = openTab(QStringLiteral("Meeting notes.md"),
                                               "# Meeting notes\n\nAgenda and decisions.");
    MkDocumentPaneController &third = documents.createControllerAfter(&second);
    mkWaitFor(third.openMarkdownFileAtPath(
        writeFile(QStringLiteral("Ideas.md"), "# Ideas\n\nA garden of half-formed thoughts.")));
    MkDocumentPaneController &fourth = documents.createControllerAfter(&third);
    mkWaitFor(fourth.openMarkdownFileAtPath(
        writeFile(QStringLiteral("Journal.md"), "# Journal\n\nToday the tabs came together.")));
    split.showDocumentInPane(third, 1);
    split.showDocumentInPane(fourth, 1);
    // Shown last in the upper pane, so the note that gets the conflict is the one whose editor and
    // banner are visible.
    split.showDocumentInPane(second, 0);
    ASSERT_TRUE(split.isSplit());

    MkNode::Ptr heading = mkTopBlock(second.editor()->document(), 0, true);
    second.editor()->documentViewModel().moveCaretToPosition(
        DocumentPosition(heading, TextNodePosition(0)));
    // Typing comes before the file is rewritten, so the note holds unsaved text when
    // verifyOpenedFileState finds different contents on disk. Only this pane's banner should
    // appear, and the lower pane's must stay hidden.
    second.executeCommand(InsertTextCommand(QStringLiteral("Draft ")));
    writeFile(QStringLiteral("Meeting notes.md"), "# Meeting notes\n\nChanged by a colleague.");
    mkWaitFor(second.verifyOpenedFileState());
    showArea();
    settle();

    ExternalFileBanner *banner = area->pane(0)->banner();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_FALSE(area->pane(1)->banner()->isVisible());
    const MkThemeData &theme = context->theme();
    const MkCapturedWidget picture(*area, QStringLiteral("workspace_editor_area_split.png"));
    // The picture covers the whole area, so a point of the banner has to be converted to the
    // area's coordinates before its pixel is read.
    const QPoint bannerSpot = banner->mapTo(area, QPoint(4, 4));
    EXPECT_EQ(picture.pixel(bannerSpot.x(), bannerSpot.y()), mkColor(theme.colorScheme.errorContainer));
    const QRect divider = area->divider()->geometry();
    // The middle row of the divider carries the line and its top row only the background. For a
    // divider 7 px high, (7 - 1) / 2 picks row 3 below the top.
    EXPECT_EQ(picture.pixel(divider.center().x(), divider.top() + (divider.height() - 1) / 2),
              mkColor(theme.appColors().dividerLine));
    EXPECT_EQ(picture.pixel(divider.center().x(), divider.top()),
              mkColor(theme.appColors().dividerBackground));
    const MkCapturedWidget bannerPicture(*banner, QStringLiteral("workspace_external_file_banner.png"));
    EXPECT_EQ(bannerPicture.pixel(banner->width() - 2, 2), mkColor(theme.colorScheme.errorContainer));

    bool captured = false;
    whenMenuOpens([&](MkPopupMenu &menu) {
        // Gives the menu time to paint before its picture is taken.
        QTest::qWait(20);
        const MkCapturedWidget menuPicture(menu, QStringLiteral("workspace_document_menu.png"));
        EXPECT_EQ(menu.actions().size(), 2);
        captured = true;
        menu.close();
    });
    QTest::mouseClick(strip(1)->documentMenuButton(), Qt::LeftButton);
    // Confirms that the handler ran; if no menu had opened, its checks would have been skipped
    // unnoticed.
    EXPECT_TRUE(captured);
}

TEST(WorkspaceEditorAreaWindowSystemCaptureTest, TheCaptureHoldsInAnX11Window)
{
    // The capture test is named by its full googletest name, suite and test. The string must be
    // changed along with either of them, as the compiler can't notice a mismatch.
    mkRunCaptureInX11Child(
        QStringLiteral("WorkspaceEditorAreaTest.TheSplitAreaItsBannerAndTheDocumentMenuOnScreen"));
}

} // namespace
