/*
 * Exercises the split controller on a real documents controller, without the harness or the
 * document session. The documents controller creates and closes the tabs, while the split
 * controller tracks which pane each one sits in, which one is shown and how the space is divided.
 * Files opened for the split view go through a callback that notes the path and loads it into the
 * documents controller's active tab. Closing a tab takes two steps, first in the documents
 * controller and then removeDocumentReference, and the close helper does them in that order. The
 * notifications counter tells a real change from a call that did nothing.
 */
#include "workspace/controller/mk_workspace_editor_split_controller.h"

#include "editor/mk_editor/mk_editor_services.h"
#include "editor/note_editor/mk_documents_controller.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_async.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class WorkspaceEditorSplitControllerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Connected after the split controller is built, so nothing from its construction is
        // counted. A test that wants a later starting point sets the counter to zero itself.
        QObject::connect(&split, &WorkspaceEditorSplitController::changed,
                         [this] { ++notifications; });
    }

    MkDocumentPaneController *first() const { return documents.controllers().constFirst(); }

    // A new tab shown in the active pane.
    MkDocumentPaneController &newTab()
    {
        // The tab exists only in the documents controller until the split controller is told to
        // show it.
        MkDocumentPaneController &pane = documents.createControllerAfter(nullptr);
        split.showDocumentInActivePane(pane);
        return pane;
    }

    QString writeNote(const QString &name)
    {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(mkWriteTestFile(path, name.toUtf8()));
        return path;
    }

    // What the document session does when a tab is closed.
    void close(MkDocumentPaneController &pane)
    {
        documents.closeController(pane);
        split.removeDocumentReference(pane);
    }

    // Members are built in this order and destroyed in reverse. The documents need the services,
    // and the split needs the documents, so neither may be moved below its user.
    QTemporaryDir folder;
    MkEditorServices services;
    MkDocumentsController documents{
        [this] { return std::make_unique<MkDocumentPaneController>(services); }, {},
        std::make_unique<MkDocumentPaneController>(services)};
    QStringList opened;
    WorkspaceEditorSplitController split{
        documents, [] { return true; },
        [this](QString path) -> QCoro::Task<MkOpenSourceFileResult> {
            // The path parameter is taken by value, so it lives in the coroutine frame and stays
            // valid across the co_await.
            opened.append(path);
            co_await documents.activeController().openMarkdownFileAtPath(path);
            co_return MkOpenSourceFileResult::opened;
        }};
    int notifications = 0;
};

// One drag: the fraction before it, the distance moved, the total length it is measured against,
// and the fraction expected after it.
struct ResizeCase
{
    double start;
    double delta;
    double extent;
    double expected;
};

class WorkspaceEditorSplitResizeTest : public WorkspaceEditorSplitControllerTest,
                                       public testing::WithParamInterface<ResizeCase>
{
};

TEST_P(WorkspaceEditorSplitResizeTest, DraggingMovesTheFractionWithinItsBounds)
{
    const ResizeCase &c = GetParam();
    // Reaches the starting fraction by a drag from the initial 0.5. For a start of 0.8 this moves
    // 300 of 1000, which adds 0.3. A start therefore has to lie within the bounds, as the
    // assertion below confirms.
    split.resizeSplitBy((c.start - 0.5) * 1000, 1000);
    ASSERT_DOUBLE_EQ(split.splitFraction(), c.start);
    split.resizeSplitBy(c.delta, c.extent);
    EXPECT_DOUBLE_EQ(split.splitFraction(), c.expected);
}

// A drag adds delta divided by extent, so 40 of 400 turns 0.5 into 0.6. A zero or negative extent
// changes nothing. 0.8 plus 0.25 is held at 0.85, and 0.2 minus 0.25 is held at 0.15.
INSTANTIATE_TEST_SUITE_P(Drags, WorkspaceEditorSplitResizeTest,
                         testing::Values(ResizeCase{0.5, 40, 400, 0.6},
                                         ResizeCase{0.5, -40, 400, 0.4},
                                         ResizeCase{0.5, 40, 0, 0.5},
                                         ResizeCase{0.5, 40, -400, 0.5},
                                         ResizeCase{0.8, 100, 400, 0.85},
                                         ResizeCase{0.2, -100, 400, 0.15}));

TEST_F(WorkspaceEditorSplitControllerTest, StartsWithTheActiveDocumentInASinglePane)
{
    EXPECT_FALSE(split.isSplit());
    EXPECT_EQ(split.activePane(), 0);
    EXPECT_EQ(split.activeController(), first());
    EXPECT_EQ(split.paneControllers(0), QList<MkDocumentPaneController *>{first()});
    EXPECT_TRUE(split.paneControllers(1).isEmpty());
}

TEST_F(WorkspaceEditorSplitControllerTest, SplittingASingleDocumentOpensAnEmptyOneBelow)
{
    MkDocumentPaneController *original = first();
    // No hidden tab is available to move down, so an empty one is created, and the lower pane
    // becomes active with it.
    mkWaitFor(split.toggleSplit());

    ASSERT_TRUE(split.isSplit());
    ASSERT_EQ(documents.controllers().size(), 2);
    MkDocumentPaneController *created = documents.controllers().at(1);
    EXPECT_EQ(split.primaryController(), original);
    EXPECT_EQ(split.secondaryController(), created);
    EXPECT_EQ(split.activePane(), 1);
    EXPECT_EQ(&documents.activeController(), created);
    EXPECT_FALSE(created->hasOpenedFile());
}

TEST_F(WorkspaceEditorSplitControllerTest, SplittingTwoTabsMovesTheHiddenOneBelow)
{
    MkDocumentPaneController *hidden = first();
    // The new tab is now the shown one, which leaves the first hidden. Splitting moves the hidden
    // tab down, so no third tab is needed.
    MkDocumentPaneController &shown = newTab();
    mkWaitFor(split.toggleSplit());

    EXPECT_EQ(split.paneControllers(0), QList<MkDocumentPaneController *>{&shown});
    EXPECT_EQ(split.paneControllers(1), QList<MkDocumentPaneController *>{hidden});
    EXPECT_EQ(documents.controllers().size(), 2);
    EXPECT_EQ(split.activeController(), hidden);
}

TEST_F(WorkspaceEditorSplitControllerTest, UnsplittingAppendsTheLowerTabsAndNotifies)
{
    MkDocumentPaneController *original = first();
    mkWaitFor(split.toggleSplit());
    MkDocumentPaneController *lower = split.secondaryController();
    split.setActivePane(0);
    // Leaves out the signals from splitting and from activating the upper pane, so that the count
    // of one covers the unsplit alone.
    notifications = 0;

    mkWaitFor(split.toggleSplit());
    EXPECT_FALSE(split.isSplit());
    EXPECT_EQ(split.activePane(), 0);
    EXPECT_EQ(split.paneControllers(0), (QList<MkDocumentPaneController *>{original, lower}));
    EXPECT_EQ(notifications, 1);
}

TEST_F(WorkspaceEditorSplitControllerTest, ThePanesActivateOnlyWhileSplit)
{
    // Without a split pane 1 does not exist, so the request is dropped without a signal.
    split.setActivePane(1);
    EXPECT_EQ(split.activePane(), 0);
    EXPECT_EQ(notifications, 0);

    mkWaitFor(split.toggleSplit());
    split.setActivePane(0);
    EXPECT_EQ(split.activePane(), 0);
    EXPECT_EQ(&documents.activeController(), split.primaryController());
    split.setActivePane(1);
    EXPECT_EQ(&documents.activeController(), split.secondaryController());
}

TEST_F(WorkspaceEditorSplitControllerTest, ClosingTheLowerPanesLastTabEndsTheSplit)
{
    MkDocumentPaneController *original = first();
    mkWaitFor(split.toggleSplit());
    // An empty lower pane cannot stay, so the split ends and the upper tab becomes active in both
    // controllers.
    close(*split.secondaryController());

    EXPECT_FALSE(split.isSplit());
    EXPECT_EQ(split.activePane(), 0);
    EXPECT_EQ(split.activeController(), original);
    EXPECT_EQ(&documents.activeController(), original);
}

TEST_F(WorkspaceEditorSplitControllerTest, ClosingTheUpperPanesOnlyTabBringsALowerTabUp)
{
    MkDocumentPaneController *original = first();
    mkWaitFor(split.toggleSplit());
    MkDocumentPaneController *worked = split.secondaryController();
    MkDocumentPaneController &other = newTab(); // a second tab below, now shown there
    // Makes this tab the shown one below again. The other is then the hidden tab, free to fill the
    // upper pane once that is empty.
    split.showDocumentInPane(*worked, 1);
    ASSERT_EQ(split.paneControllers(1).size(), 2);

    close(*original);
    // The tab being worked in stays below; the other one comes up.
    EXPECT_EQ(split.paneControllers(0), QList<MkDocumentPaneController *>{&other});
    EXPECT_EQ(split.paneControllers(1), QList<MkDocumentPaneController *>{worked});
    EXPECT_EQ(split.activeController(), worked);
}

TEST_F(WorkspaceEditorSplitControllerTest, MovingTheOnlyUpperTabDownChangesNothing)
{
    MkDocumentPaneController *original = first();
    // Moving the only tab down would leave the upper pane empty, so the request is ignored and no
    // split appears.
    split.showDocumentInPane(*original, 1);
    EXPECT_FALSE(split.isSplit());
    EXPECT_EQ(split.activePane(), 0);
    EXPECT_EQ(split.paneControllers(0), QList<MkDocumentPaneController *>{original});
}

TEST_F(WorkspaceEditorSplitControllerTest, CyclingWrapsAroundTheActivePanesTabs)
{
    MkDocumentPaneController *a = first();
    MkDocumentPaneController &b = newTab();
    MkDocumentPaneController &c = newTab();
    ASSERT_EQ(split.activeController(), &c);

    // The order is a, b, c with c shown. Next wraps from c to a, previous wraps from a back to c,
    // and another previous gives b.
    split.selectNextTab();
    EXPECT_EQ(split.activeController(), a);
    EXPECT_EQ(&documents.activeController(), a);
    split.selectPreviousTab();
    EXPECT_EQ(split.activeController(), &c);
    split.selectPreviousTab();
    EXPECT_EQ(split.activeController(), &b);
}

TEST_F(WorkspaceEditorSplitControllerTest, CyclingASingleTabOnlyFocusesIt)
{
    // The next tab is the same tab, so nothing changes and no signal is sent.
    split.selectNextTab();
    EXPECT_EQ(split.activeController(), first());
    EXPECT_EQ(notifications, 0);
}

TEST_F(WorkspaceEditorSplitControllerTest, OpeningInTheSplitViewOpensTheFileBelow)
{
    const QString path = writeNote(QStringLiteral("a.md"));
    mkWaitFor(split.openFileInSplitView(path));

    ASSERT_TRUE(split.isSplit());
    EXPECT_EQ(split.activePane(), 1);
    // The callback loads into the documents controller's active tab. The file ending up below
    // therefore shows that the split was made and the lower tab activated before the callback ran.
    EXPECT_EQ(split.secondaryController()->filePath(), path);
    EXPECT_EQ(opened, QStringList{path});
}

TEST_F(WorkspaceEditorSplitControllerTest, OpeningAnOpenFileInTheSplitViewMovesItsTab)
{
    const QString path = writeNote(QStringLiteral("a.md"));
    MkDocumentPaneController &shown = newTab();
    // Loaded straight into the hidden tab, without the callback, so the opened list stays empty
    // unless the split view opens the file a second time.
    mkWaitFor(first()->openMarkdownFileAtPath(path));
    MkDocumentPaneController *withFile = first();

    mkWaitFor(split.openFileInSplitView(path));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(documents.controllers().size(), 2);
    EXPECT_EQ(split.paneControllers(0), QList<MkDocumentPaneController *>{&shown});
    EXPECT_EQ(split.paneControllers(1), QList<MkDocumentPaneController *>{withFile});
}

TEST_F(WorkspaceEditorSplitControllerTest, ClosingAllDocumentsLeavesOneEmptyUnsplitPane)
{
    mkWaitFor(split.toggleSplit());
    // Moves the fraction by 80 of 400, from 0.5 to 0.7, so that going back to 0.5 is a visible
    // effect of the reset.
    split.resizeSplitBy(80, 400);
    split.setIsResizingSplit(true);
    for (MkDocumentPaneController *pane : documents.controllers()) {
        documents.closeController(*pane);
    }
    // The split was not told about the closed tabs one by one. The reset rebuilds it from the
    // single empty tab the documents controller has left.
    split.resetToActiveDocument();

    EXPECT_FALSE(split.isSplit());
    EXPECT_DOUBLE_EQ(split.splitFraction(), 0.5);
    EXPECT_FALSE(split.isResizingSplit());
    ASSERT_EQ(documents.controllers().size(), 1);
    EXPECT_EQ(split.paneControllers(0), documents.controllers());
    EXPECT_FALSE(split.activeController()->hasOpenedFile());
}

TEST_F(WorkspaceEditorSplitControllerTest, ResizingNotifiesOnlyOnAChange)
{
    // Resizing is off at the start, so setting it off is no change. Of the two calls that turn it
    // on, only the first signals.
    split.setIsResizingSplit(false);
    EXPECT_EQ(notifications, 0);
    split.setIsResizingSplit(true);
    split.setIsResizingSplit(true);
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(split.isResizingSplit());
}

TEST_F(WorkspaceEditorSplitControllerTest, ATabClosedBehindItsBackDropsOut)
{
    MkDocumentPaneController &b = newTab();
    documents.closeController(b); // without removeDocumentReference
    // The closed tab was the shown one. The split has to leave out tabs the documents controller
    // no longer holds and fall back to the remaining one.
    EXPECT_EQ(split.paneControllers(0), QList<MkDocumentPaneController *>{first()});
    EXPECT_EQ(split.activeController(), first());
}

} // namespace
