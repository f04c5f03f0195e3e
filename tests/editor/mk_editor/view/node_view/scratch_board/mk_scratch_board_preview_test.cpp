/*
 * Runs the preview together with its controller, with a fixture playing the editor around them.
 * Pointer events or controller calls change the board, the preview reports each change as a
 * commit, and the fixture stores it as the new body and asset. settle then hands that body back,
 * which lets the tests tell the board's own commits from changes made elsewhere. The later tests
 * cover sideways scrolling of a board wider than its box, by wheel, scroll bar and finger.
 */
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_canvas.h"
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_controller.h"
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_preview.h"
#include "foundation/mk_time.h"

#include <QHash>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A board in its host: commits are recorded and, as the editor's command would, become the
// block's body and the note's asset; `settle` rebuilds the preview with that body.
struct BoardFixture
{
    // A fixed clock makes the asset name predictable: 14:05:12 on this day ends up as
    // 2026-03-09_140512.
    MkManualClock clock{*MkDateTime::local(2026, 3, 9, 14, 5, 12)};
    QList<ScratchBoardCommit> commits;
    QHash<QString, QString> assets;
    std::shared_ptr<ScratchBoardController> controller = std::make_shared<ScratchBoardController>();
    std::shared_ptr<ScratchBoardPreview> preview = std::make_shared<ScratchBoardPreview>();
    // An empty object is the default board, 640 by 360 with the grid shown.
    QString body = QStringLiteral("{}");
    bool editable = true;
    std::optional<MkPointerClaimFunctions> claims;
    // What showMenu returns as the chosen value; left empty, it means that nothing was chosen.
    std::optional<QString> menuAnswer;
    QList<MkEditorMenuEntries> menus;
    // The pointer ids the preview has announced through onPointerCandidate, in order.
    QList<int> candidates;

    // Configures the preview at once, so a test can draw straight away. The inputs capture this,
    // so a fixture must not be copied or moved.
    BoardFixture() { settle(); }

    void settle()
    {
        ScratchBoardPreview::Inputs inputs;
        inputs.source = body;
        inputs.isEditable = editable;
        // Assets are keyed by bare id, so the three characters of "mk:" are cut off before the
        // lookup.
        inputs.resolveAssetText = [this](const QString &source) -> std::optional<QString> {
            const auto found = assets.constFind(source.mid(3));
            return found == assets.constEnd() ? std::nullopt : std::optional<QString>(*found);
        };
        inputs.assetExists = [this](const QString &id) { return assets.contains(id); };
        // Only stores the result. The preview does not see its new body until the next settle,
        // just as a rebuild follows a command later.
        inputs.onCommit = [this](const ScratchBoardCommit &commit) {
            commits.append(commit);
            assets.insert(commit.assetId, commit.assetJsonText);
            body = commit.jsonText;
        };
        inputs.controller = controller;
        // Reads the member when asked, so a test can set the claims after the constructor has
        // configured the preview.
        inputs.pointerClaims = [this] { return claims; };
        inputs.onPointerCandidate = [this](int pointer) { candidates.append(pointer); };
        inputs.showMenu = [this](const MkEditorMenuEntries &entries, QPointF) {
            menus.append(entries);
            return menuAnswer;
        };
        inputs.clock = &clock;
        preview->configure(std::move(inputs));
        // A box of 800 holds the default 640 board whole and leaves a board of 1000 with 200 to
        // scroll.
        preview->layout(MkBoxConstraints{0, 800, 0, MkBoxConstraints::kInfinity});
    }

    // Static so that tests with interleaved pointers can build events themselves. The pressure of
    // 1 is the third number of each point in the expected JSON.
    static MkPointerEvent event(QEvent::Type type, QPointF at, int pointer = 0)
    {
        MkPointerEvent made;
        made.type = type;
        made.localPosition = at;
        made.pointerId = pointer;
        made.button = Qt::LeftButton;
        made.pressure = 1;
        return made;
    }

    // Calls the preview's drawing entry points directly with board coordinates. The list must not
    // be empty; a single point gives a press and a release with no move.
    void drag(const QList<QPointF> &points, int pointer = 0)
    {
        const QSizeF size(640, 360);
        preview->pointerDown(event(QEvent::MouseButtonPress, points.first(), pointer), size);
        for (qsizetype index = 1; index < points.size(); ++index)
            preview->pointerMove(event(QEvent::MouseMove, points.at(index), pointer), size);
        // The release repeats the last position, which must not add another point to the stroke.
        preview->pointerEnd(event(QEvent::MouseButtonRelease, points.last(), pointer));
        settle();
    }

    void draw()
    {
        // No settle follows: the mode change has to reach the preview and its canvas through the
        // controller alone.
        controller->enterDrawingMode();
    }

    // A press, moves and a release of the left button (or a finger) as the document delivers
    // them to the preview itself.
    void scrollDrag(const QList<QPointF> &points, MkPointerDeviceKind device)
    {
        // The positions are relative to the preview, not the board, so they can also fall on the
        // scroll bar below it.
        for (qsizetype index = 0; index < points.size(); ++index) {
            MkPointerEvent made = event(index == 0 ? QEvent::MouseButtonPress : QEvent::MouseMove,
                                        points.at(index));
            made.deviceKind = device;
            preview->handlePointerEvent(made);
        }
        MkPointerEvent release = event(QEvent::MouseButtonRelease, points.last());
        release.deviceKind = device;
        preview->handlePointerEvent(release);
    }
};

} // namespace

TEST(ScratchBoardPreviewTest, TheFirstStrokeNamesANewAssetAfterTheLocalTime)
{
    BoardFixture fixture;
    EXPECT_TRUE(fixture.controller->isAvailable());
    fixture.draw();
    EXPECT_TRUE(fixture.controller->isDrawingMode());
    fixture.drag({{10, 20}, {30, 40}});
    ASSERT_EQ(fixture.commits.size(), 1);
    const ScratchBoardCommit &commit = fixture.commits.first();
    EXPECT_EQ(commit.assetId, QStringLiteral("scratch_2026-03-09_140512"));
    EXPECT_TRUE(commit.jsonText.contains(
        QLatin1String("\"asset\": \"mk:scratch_2026-03-09_140512\"")));
    // The strokes are found in the asset text, while the block's own text only names the asset.
    EXPECT_TRUE(commit.assetJsonText.contains(
        QLatin1String("{\"color\":\"#111111\",\"width\":3,\"points\":[[10,20,1],[30,40,1]]}")));
    EXPECT_TRUE(fixture.controller->hasStrokes());

    // A second board of the note, committed in the same second.
    BoardFixture second;
    // The second board has the note's assets but its own empty body, so it must choose a name,
    // finds the first one taken and adds _2.
    second.assets = fixture.assets;
    second.draw();
    second.drag({{5, 5}});
    ASSERT_EQ(second.commits.size(), 1);
    EXPECT_EQ(second.commits.first().assetId, QStringLiteral("scratch_2026-03-09_140512_2"));
}

TEST(ScratchBoardPreviewTest, UndoAndRedoCommitAndEndAsAfterTheStroke)
{
    BoardFixture fixture;
    fixture.draw();
    fixture.drag({{10, 20}, {30, 40}});
    const ScratchBoardCommit first = fixture.commits.last();
    // Undo makes a commit of its own, as does redo below, which brings the total to three.
    fixture.controller->undo();
    fixture.settle();
    EXPECT_FALSE(fixture.controller->hasStrokes());
    // The board's own commit coming back keeps the redo list.
    EXPECT_TRUE(fixture.controller->canRedo());
    fixture.controller->redo();
    fixture.settle();
    ASSERT_EQ(fixture.commits.size(), 3);
    // The comparison includes the asset id, so redo goes back to the same asset and does not take
    // a new name.
    EXPECT_EQ(fixture.commits.last(), first);
    EXPECT_FALSE(fixture.controller->canRedo());

    fixture.controller->undo();
    fixture.settle();
    EXPECT_TRUE(fixture.controller->canRedo());
    // A new stroke after an undo makes the undone one unreachable, so the redo list is emptied.
    fixture.drag({{50, 50}});
    EXPECT_FALSE(fixture.controller->canRedo());
}

TEST(ScratchBoardPreviewTest, ABodyChangedFromOutsideReplacesTheBoardAndItsRedo)
{
    BoardFixture fixture;
    fixture.draw();
    fixture.drag({{10, 20}, {30, 40}});
    fixture.drag({{100, 100}});
    const QString afterFirst = fixture.commits.first().jsonText;
    fixture.controller->undo();
    fixture.settle();
    ASSERT_TRUE(fixture.controller->canRedo());
    // The editor's undo puts back an older body (and asset).
    fixture.assets.insert(fixture.commits.first().assetId, fixture.commits.first().assetJsonText);
    // This text is not one the board committed. It names no asset, so its two entries are read
    // inline as two default strokes.
    fixture.body = QStringLiteral("{\"strokes\": [5, 5]}");
    fixture.settle();
    EXPECT_EQ(fixture.preview->document().strokes().size(), 2);
    // The redo list belonged to the replaced strokes; applying it here would mix two histories.
    EXPECT_FALSE(fixture.controller->canRedo());
    EXPECT_FALSE(afterFirst.isEmpty());
}

TEST(ScratchBoardPreviewTest, TheStrokeEraserRemovesTheTopmostPenStrokeNearby)
{
    BoardFixture fixture;
    fixture.draw();
    fixture.drag({{100, 100}, {200, 100}});          // pen, width 3
    fixture.controller->setEraserActive(true);
    fixture.drag({{150, 100}, {150, 110}});          // an eraser stroke over it
    fixture.controller->setEraserActive(false);
    fixture.drag({{100, 200}, {200, 200}});          // pen
    fixture.controller->setStrokeEraserActive(true);
    EXPECT_FALSE(fixture.controller->isEraserActive());
    const qsizetype before = fixture.commits.size();

    // 16 away from the eraser stroke only: eraser strokes are never taken.
    fixture.drag({{150, 126}});
    // A miss must leave no commit behind, or each stray tap would become a step in the editor's
    // undo.
    EXPECT_EQ(fixture.commits.size(), before);
    EXPECT_EQ(fixture.preview->document().strokes().size(), 3);

    // Within 3 + 12 of the first pen stroke: it goes, and the eraser stroke stays.
    fixture.drag({{120, 114}});
    // The tap is 14 below the line at y = 100, inside the reach of 15, and about 30 from the
    // eraser stroke.
    EXPECT_EQ(fixture.commits.size(), before + 1);
    ASSERT_EQ(fixture.preview->document().strokes().size(), 2);
    EXPECT_EQ(fixture.preview->document().strokes().first().tool, ScratchTool::eraser);

    // A drag takes each further pen stroke it meets, one commit each.
    fixture.drag({{10, 10}});
    // The tap at (10, 10) is far from all strokes and takes nothing. The pen is needed again to
    // add a line at y = 300.
    fixture.controller->setStrokeEraserActive(false);
    fixture.drag({{100, 300}, {200, 300}});
    fixture.controller->setStrokeEraserActive(true);
    const qsizetype beforeDrag = fixture.commits.size();
    // The first position is 5 from the line at y = 200 and the last 5 from the one at y = 300. The
    // middle one is 50 from both and takes nothing.
    fixture.drag({{150, 195}, {150, 250}, {150, 305}});
    EXPECT_EQ(fixture.commits.size(), beforeDrag + 2);
    ASSERT_EQ(fixture.preview->document().strokes().size(), 1);
    EXPECT_EQ(fixture.preview->document().strokes().first().tool, ScratchTool::eraser);
}

TEST(ScratchBoardPreviewTest, PenSettingsReturnToThePenAndCommitOnlyChanges)
{
    BoardFixture fixture;
    fixture.draw();
    fixture.controller->setEraserActive(true);
    // Choosing the current width changes no data, so there is no commit, but it still puts the pen
    // back in hand.
    fixture.controller->setPenWidth(3); // already the width
    EXPECT_TRUE(fixture.commits.isEmpty());
    EXPECT_FALSE(fixture.controller->isEraserActive());
    fixture.controller->setStrokeEraserActive(true);
    fixture.controller->setPenColor(QColor(0xDC, 0x26, 0x26));
    // A pen setting belongs to the board, so it is committed even while the board has no strokes.
    ASSERT_EQ(fixture.commits.size(), 1);
    EXPECT_TRUE(fixture.commits.first().jsonText.contains(QLatin1String("\"penColor\": \"#DC2626\"")));
    EXPECT_FALSE(fixture.controller->isStrokeEraserActive());
    // The controller already shows the new colour, although the body has not been settled yet.
    EXPECT_EQ(fixture.controller->penColor(), QColor(0xDC, 0x26, 0x26));
}

TEST(ScratchBoardPreviewTest, TheCheckedShowGridItemTogglesTheGridWithOneCommit)
{
    BoardFixture fixture;
    // The answer is set beforehand because showMenu returns it during the call to
    // requestContextMenu.
    fixture.menuAnswer = ScratchBoardPreview::kToggleGridValue;
    fixture.preview->requestContextMenu(QPointF(10, 10));
    ASSERT_EQ(fixture.menus.size(), 1);
    ASSERT_EQ(fixture.menus.first().size(), 1);
    EXPECT_EQ(fixture.menus.first().first().label, QStringLiteral("Show grid"));
    // The check mark shows the state before the choice, and the grid was on.
    EXPECT_EQ(fixture.menus.first().first().checked, true);
    ASSERT_EQ(fixture.commits.size(), 1);
    EXPECT_TRUE(fixture.commits.first().jsonText.contains(QLatin1String("\"showGrid\": false,")));
    EXPECT_FALSE(fixture.controller->showGrid());
    // A menu closed without a choice must leave the board and the commit count as they are.
    fixture.menuAnswer.reset();
    fixture.preview->requestContextMenu(QPointF(10, 10));
    EXPECT_EQ(fixture.commits.size(), 1);
}

TEST(ScratchBoardPreviewTest, ASecondPointerNeitherDrawsNorDisturbsTheStroke)
{
    BoardFixture fixture;
    fixture.draw();
    const QSizeF size(640, 360);
    // The events are sent one by one, since drag would finish one pointer before the other began.
    fixture.preview->pointerDown(BoardFixture::event(QEvent::MouseButtonPress, {10, 10}, 1), size);
    fixture.preview->pointerDown(BoardFixture::event(QEvent::MouseButtonPress, {300, 300}, 2), size);
    fixture.preview->pointerMove(BoardFixture::event(QEvent::MouseMove, {310, 310}, 2), size);
    fixture.preview->pointerEnd(BoardFixture::event(QEvent::MouseButtonRelease, {310, 310}, 2));
    // The end of pointer 2 must not finish the stroke that pointer 1 still holds.
    EXPECT_TRUE(fixture.commits.isEmpty());
    fixture.preview->pointerMove(BoardFixture::event(QEvent::MouseMove, {20, 20}, 1), size);
    fixture.preview->pointerEnd(BoardFixture::event(QEvent::MouseButtonRelease, {20, 20}, 1));
    ASSERT_EQ(fixture.commits.size(), 1);
    // The document has the stroke before any settle, so the preview updates itself when it
    // commits.
    ASSERT_EQ(fixture.preview->document().strokes().size(), 1);
    EXPECT_EQ(fixture.preview->document().strokes().first().points,
              (QList<ScratchPoint>{{10, 10, 1}, {20, 20, 1}}));
}

TEST(ScratchBoardPreviewTest, ARefusedTouchClaimDrawsNothing)
{
    BoardFixture fixture;
    int released = 0;
    // The second function answers false, which refuses the pointer; the third counts how often it
    // is given back.
    fixture.claims = MkPointerClaimFunctions{
        [](int, const void *, MkMobilePointerDomain, MkMobilePointerIntent) {},
        [](int, const void *, MkMobilePointerDomain, MkMobilePointerIntent) { return false; },
        [&released](int, const void *) { ++released; }};
    fixture.draw();
    fixture.drag({{10, 10}, {20, 20}});
    EXPECT_TRUE(fixture.commits.isEmpty());
    // One release for the refused press. The move and the end that follow find no stroke and must
    // not release again.
    EXPECT_EQ(released, 1);
}

TEST(ScratchBoardPreviewTest, ReadOnlyLeavesDrawingModeAndDropsTheBorder)
{
    BoardFixture fixture;
    fixture.draw();
    ASSERT_TRUE(fixture.preview->canvas()->isDrawingMode());
    // The body stays the same here, so the change of editable alone has to end drawing mode.
    fixture.editable = false;
    fixture.settle();
    EXPECT_FALSE(fixture.controller->isDrawingMode());
    EXPECT_FALSE(fixture.controller->isAvailable());
    EXPECT_FALSE(fixture.preview->canvas()->showsBorder());
    // Asking for drawing mode while the controller is unavailable has no effect.
    fixture.draw();
    EXPECT_FALSE(fixture.controller->isDrawingMode());
}

TEST(ScratchBoardPreviewTest, AnInvalidBoardShowsItsErrorAndOffersNoDrawing)
{
    BoardFixture fixture;
    // Well-formed JSON, but an array and not an object.
    fixture.body = QStringLiteral("[]");
    fixture.settle();
    EXPECT_TRUE(fixture.controller->hasError());
    EXPECT_FALSE(fixture.controller->isAvailable());
    EXPECT_TRUE(fixture.preview->errorBox());
    // The error box stands in place of the canvas, so code that uses canvas() must expect null for
    // an invalid board.
    EXPECT_FALSE(fixture.preview->canvas());
    fixture.draw();
    EXPECT_FALSE(fixture.controller->isDrawingMode());
}

TEST(ScratchBoardPreviewTest, TheControllerReturnsToItsDefaultsWhenThePreviewGoes)
{
    BoardFixture fixture;
    fixture.draw();
    fixture.drag({{10, 10}});
    // Connected after the drawing, so it counts only what release causes.
    QSignalSpy spy(fixture.controller.get(), &ScratchBoardController::changed);
    fixture.preview->release();
    EXPECT_EQ(fixture.controller->values(), ScratchBoardController::Values{});
    // All values go back in one step with one signal; listeners do not see a half-reset
    // controller.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(fixture.controller->globalBounds());
}

TEST(ScratchBoardPreviewTest, AWideBoardScrollsSidewaysOutsideDrawingModeOnly)
{
    BoardFixture fixture;
    fixture.body = QStringLiteral("{\"width\": 1000, \"height\": 200}");
    fixture.settle(); // laid out 800 wide
    MkWheelEvent wheel;
    wheel.scrollDelta = QPointF(150, 0);
    EXPECT_TRUE(fixture.preview->handleWheelEvent(wheel));
    // The board moves left by what was scrolled, so the canvas offset is the scroll position with
    // its sign turned.
    EXPECT_EQ(fixture.preview->canvas()->offset().x(), -150);
    wheel.scrollDelta = QPointF(1000, 0);
    EXPECT_TRUE(fixture.preview->handleWheelEvent(wheel));
    // 150 + 1000 is cut to 200, the board's 1000 less the box's 800.
    EXPECT_EQ(fixture.preview->horizontalScroll(), 200) << "clamped at the board's right end";
    // At the end the same wheel movement changes nothing and is reported as not handled, which
    // leaves it free for the surroundings.
    EXPECT_FALSE(fixture.preview->handleWheelEvent(wheel));
    fixture.draw();
    wheel.scrollDelta = QPointF(-50, 0);
    // There is room to go back from 200 to 150, so the refusal comes from drawing mode and not
    // from the clamp.
    EXPECT_FALSE(fixture.preview->handleWheelEvent(wheel));
    EXPECT_EQ(fixture.preview->horizontalScroll(), 200);
}

// 1000 px of board in 800 px of box: a 640 px thumb in the 8 px under the board, 160 px of
// travel for 200 px of board.
TEST(ScratchBoardPreviewTest, TheScrollBarUnderAWideBoardScrollsItWithAPlainMouse)
{
    BoardFixture fixture;
    fixture.body = QStringLiteral("{\"width\": 1000, \"height\": 200}");
    fixture.settle();
    // The board's 200 and another 16 below it for the scroll bar.
    ASSERT_EQ(fixture.preview->size(), QSizeF(800, 216));
    EXPECT_TRUE(fixture.preview->isHorizontallyScrollable());
    // The thumb has the same share of the box as the box has of the board: 800 / 1000 of 800 is
    // 640.
    EXPECT_EQ(fixture.preview->scrollThumbRect(), QRectF(0, 209, 640, 6));
    EXPECT_TRUE(fixture.preview->claimsPointerDown(QPointF(700, 212))) << "the bar's whole band";
    EXPECT_FALSE(fixture.preview->claimsPointerDown(QPointF(100, 100))) << "the board is the editor's";

    fixture.scrollDrag({{100, 212}, {180, 212}}, MkPointerDeviceKind::mouse);
    // The mouse moved 80 of the 160 px of travel, so the board moves half of its 200.
    EXPECT_EQ(fixture.preview->horizontalScroll(), 100);
    EXPECT_EQ(fixture.preview->canvas()->offset().x(), -100);
    EXPECT_EQ(fixture.preview->scrollThumbRect(), QRectF(80, 209, 640, 6));
    EXPECT_EQ(fixture.candidates, QList<int>{0}) << "the editor leaves the press alone";

    // A press beside the thumb brings its middle there, clamped at the board's end.
    fixture.scrollDrag({{790, 212}}, MkPointerDeviceKind::mouse);
    // The thumb's middle is wanted at 790, which puts its left edge at 470, cut to 160, the end of
    // the travel.
    EXPECT_EQ(fixture.preview->horizontalScroll(), 200);
    fixture.scrollDrag({{10, 212}}, MkPointerDeviceKind::mouse);
    // The thumb now spans 160 to 800, so 10 is beside it. Its left edge would go to -310 and is
    // cut to 0.
    EXPECT_EQ(fixture.preview->horizontalScroll(), 0);

    // A plain mouse dragged across the board itself does not scroll it.
    fixture.scrollDrag({{500, 100}, {300, 100}}, MkPointerDeviceKind::mouse);
    EXPECT_EQ(fixture.preview->horizontalScroll(), 0);
}

TEST(ScratchBoardPreviewTest, AFingerDraggedAcrossAWideBoardScrollsItSideways)
{
    BoardFixture fixture;
    fixture.body = QStringLiteral("{\"width\": 1000, \"height\": 200}");
    fixture.settle();
    // Touch alone claims the board itself. A mouse or stylus press there is left to the editor.
    EXPECT_TRUE(fixture.preview->claimsPointerDownFrom(QPointF(500, 100), MkPointerDeviceKind::touch));
    EXPECT_FALSE(fixture.preview->claimsPointerDownFrom(QPointF(500, 100), MkPointerDeviceKind::mouse));
    EXPECT_FALSE(fixture.preview->claimsPointerDownFrom(QPointF(500, 100), MkPointerDeviceKind::stylus));

    fixture.scrollDrag({{500, 100}, {450, 120}, {400, 100}}, MkPointerDeviceKind::touch);
    // The finger ends 100 to the left of where it began, and its 20 px detour downwards does not
    // count.
    EXPECT_EQ(fixture.preview->horizontalScroll(), 100) << "the board follows the finger";
    fixture.scrollDrag({{300, 100}, {900, 100}}, MkPointerDeviceKind::touch);
    // 600 to the right is far more than the 100 there is to go back.
    EXPECT_EQ(fixture.preview->horizontalScroll(), 0) << "clamped at the board's left end";
    EXPECT_TRUE(fixture.commits.isEmpty());
}

TEST(ScratchBoardPreviewTest, NeitherBarNorFingerScrollsInDrawingModeOrANarrowBoard)
{
    BoardFixture fixture;
    fixture.body = QStringLiteral("{\"width\": 1000, \"height\": 200}");
    fixture.settle();
    fixture.scrollDrag({{500, 100}, {400, 100}}, MkPointerDeviceKind::touch);
    // Halfway along, the board could move either way, so staying at 100 below proves that nothing
    // scrolled it.
    ASSERT_EQ(fixture.preview->horizontalScroll(), 100);
    fixture.draw();
    EXPECT_FALSE(fixture.preview->isHorizontallyScrollable());
    EXPECT_EQ(fixture.preview->scrollThumbRect(), std::nullopt);
    EXPECT_FALSE(fixture.preview->claimsPointerDown(QPointF(700, 212)));
    EXPECT_FALSE(fixture.preview->claimsPointerDownFrom(QPointF(500, 100), MkPointerDeviceKind::touch));
    fixture.scrollDrag({{500, 100}, {300, 100}}, MkPointerDeviceKind::touch);
    fixture.scrollDrag({{300, 212}, {400, 212}}, MkPointerDeviceKind::mouse);
    EXPECT_EQ(fixture.preview->horizontalScroll(), 100) << "the board holds still while drawn on";

    // A drag that began before drawing mode ends with it.
    fixture.controller->exitDrawingMode();
    // Built by hand because scrollDrag would also send the release, and the drag has to be still
    // open when drawing mode begins.
    MkPointerEvent press = BoardFixture::event(QEvent::MouseButtonPress, {500, 100});
    press.deviceKind = MkPointerDeviceKind::touch;
    fixture.preview->handlePointerEvent(press);
    fixture.draw();
    MkPointerEvent move = BoardFixture::event(QEvent::MouseMove, {300, 100});
    move.deviceKind = MkPointerDeviceKind::touch;
    fixture.preview->handlePointerEvent(move);
    // Had the drag gone on, the 200 px to the left would have taken the board to its end at 200.
    EXPECT_EQ(fixture.preview->horizontalScroll(), 100);

    // The default 640 board fits in the 800 box, so there is nothing to scroll and a finger is not
    // claimed either.
    BoardFixture narrow;
    EXPECT_FALSE(narrow.preview->isHorizontallyScrollable());
    EXPECT_EQ(narrow.preview->scrollThumbRect(), std::nullopt);
    EXPECT_FALSE(narrow.preview->claimsPointerDownFrom(QPointF(100, 100), MkPointerDeviceKind::touch));
}
