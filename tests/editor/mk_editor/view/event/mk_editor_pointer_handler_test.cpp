/*
 * Feeds synthetic presses, moves and releases to an EditorPointerHandler and an
 * MkDocumentPointerController and checks what they report back. The fixture's callbacks append
 * short strings to one log, so a test asserts both which effects happened and in what order. A
 * test either calls the handler directly, as a text view would, or sends mouse events to the
 * controller, which works on that same handler. The callbacks read fixture fields such as
 * selection, editable, shift and now at the moment they are called, so a test sets them before the
 * gesture that should see them.
 */
#include "editor/mk_editor/view/event/mk_document_pointer_controller.h"
#include "editor/mk_editor/view/event/mk_editor_pointer_handler.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_selected_text_command.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A pointer handler and a document pointer controller over a one-line "document": a point's x
// is the offset in one paragraph (a second paragraph lies below y 100), and a point left of 0
// lies ahead of the line's content. Time is a number the test moves.
class PointerGestureTest : public ::testing::Test
{
protected:
    PointerGestureTest()
    {
        EditorPointerHandlerCallbacks callbacks;
        callbacks.editable = [this] { return editable; };
        callbacks.selection = [this] { return selection; };
        callbacks.selectionBoundaryContext = [this] { return boundaryContext; };
        // Only a text move leaves a trace in the log. Another kind of command would pass unseen,
        // so a log without a move entry does not prove that nothing was executed.
        callbacks.execute = [this](const MkViewCommand &command) {
            if (const auto *move = dynamic_cast<const MoveSelectedTextCommand *>(&command)) {
                log.push_back("move to " + std::to_string(move->targetOffset()));
            }
        };
        // The controller's query below logs the same word, so the log does not tell which of the
        // two asked for focus.
        callbacks.requestKeyboardFocus = [this] { log.push_back("focus"); };
        callbacks.onTapAtPosition = [this](const DocumentPosition &position) {
            log.push_back("tap " + std::to_string(position.offset()));
        };
        callbacks.onDoubleTapAtPosition = [this](const DocumentPosition &position, bool activate) {
            log.push_back("double " + std::to_string(position.offset())
                          + (activate ? " activate" : ""));
        };
        // Base and extent are printed in gesture order, not sorted, so a backward selection reads
        // "select 2-0". Of the boundary context only an ahead base side is shown; the extent's
        // side never reaches the log.
        callbacks.onSelectionRange = [this](const DocumentPosition &base,
                                            const DocumentPosition &extent,
                                            const std::optional<MkSelectionBoundaryContext> &context) {
            log.push_back("select " + std::to_string(base.offset()) + "-"
                          + std::to_string(extent.offset())
                          + (context && context->baseSide() == MkSelectionBoundarySide::ahead
                                 ? " base ahead"
                                 : ""));
        };
        // Kept out of the log on purpose of the checks: it only flips dragShown, so expected logs
        // need no entries for the selection shown during a drag.
        callbacks.onDragSelectionChanged = [this](const std::optional<DocumentSelection> &shown) {
            dragShown = shown.has_value();
        };
        callbacks.monotonicMicroseconds = [this] { return now; };
        handler = std::make_shared<EditorPointerHandler>(std::move(callbacks));

        MkDocumentPointerQueries queries;
        queries.editable = [this] { return editable; };
        // x is clamped at 0 and then truncated, so -5 gives offset 0 and 5.8 gives offset 5. A y
        // above 100 picks the other paragraph, and a y above 500 has no position.
        const auto nearest = [this](QPointF point) -> std::optional<DocumentPosition> {
            if (point.y() > 500) {
                return std::nullopt;
            }
            return at(qsizetype(std::max(0.0, point.x())), point.y() > 100 ? other : paragraph);
        };
        queries.documentPositionNearest = nearest;
        queries.selectionPositionNearest = nearest;
        // The side depends on x alone and the position is ignored. This keeps apart a point at -5
        // and one at 0, which both resolve to offset 0.
        queries.selectionBoundarySide = [](const std::optional<DocumentPosition> &, QPointF point) {
            return point.x() < 0 ? MkSelectionBoundarySide::ahead : MkSelectionBoundarySide::inside;
        };
        queries.shiftHeld = [this] { return shift; };
        queries.requestKeyboardFocus = [this] { log.push_back("focus"); };
        // The handler is shared rather than moved in, so tests can inspect its drag mode and drop
        // position after sending events to the controller.
        controller = std::make_unique<MkDocumentPointerController>(handler, std::move(queries));
    }

    // A null node stands for the first paragraph. Offsets count in markdown space, the space the
    // log prints.
    DocumentPosition at(qsizetype offset, const MkNode::Ptr &node = nullptr) const
    {
        return DocumentPosition(node ? node : paragraph, TextNodePosition(offset),
                                MkPositionAffinity::downstream, OffsetSpace::markdown);
    }

    // Passing false for primary makes a release, or a move during which the button is found to be
    // up. Pointer id and device kind keep the event's defaults.
    static MkDocumentPointerEvent mouse(QPointF point, bool primary = true)
    {
        MkDocumentPointerEvent event;
        event.primaryButton = primary;
        event.position = point;
        return event;
    }

    // A text view's click: a press, then the recogniser's pan cancel and tap up.
    void textClick(qsizetype offset)
    {
        // The clock does not advance within these three calls, so two textClick calls in a row lie
        // 0 microseconds apart unless the test moves now.
        handler->onPanDown(at(offset));
        handler->onPanCancel(true);
        handler->onTapUp(at(offset));
    }

    void drag(QPointF from, QPointF to)
    {
        controller->handlePointerDown(mouse(from));
        controller->handlePointerMove(mouse(to));
        controller->handlePointerUp(mouse(to, false));
    }

    // The ids "p" and "q" are what the tests pass when asking about a node. In this text, offsets
    // 4 to 7 span the word "two", the selection that the drag and collapse tests use.
    std::shared_ptr<MkParagraphNode> paragraph =
        std::make_shared<MkParagraphNode>(QStringLiteral("p"), QStringLiteral("one two three four"));
    std::shared_ptr<MkParagraphNode> other =
        std::make_shared<MkParagraphNode>(QStringLiteral("q"), QStringLiteral("another block"));
    bool editable = true;
    bool shift = false;
    bool dragShown = false;
    qint64 now = 1'000'000;
    // Set by the tests alone. The callbacks log a tap without changing this field, so a selection
    // stays as it was set for the whole gesture.
    std::optional<DocumentSelection> selection;
    std::optional<MkSelectionBoundaryContext> boundaryContext;
    std::vector<std::string> log;
    std::shared_ptr<EditorPointerHandler> handler;
    std::unique_ptr<MkDocumentPointerController> controller;
};

struct DoubleClickCase
{
    // Becomes the suffix of the generated test's name, so within one suite it must be unique and
    // use only letters, digits and underscores.
    const char *name;
    qint64 intervalMicroseconds;
    // The first click is at offset 4, so the distance between the clicks is measured from there.
    qsizetype secondOffset;
    bool selectsWord;
};

class DoubleClickTest : public PointerGestureTest,
                        public ::testing::WithParamInterface<DoubleClickCase>
{
};

TEST_P(DoubleClickTest, TwoClicksCloseInTimeAndPlaceAreADoubleClick)
{
    const DoubleClickCase &param = GetParam();
    textClick(4);
    // The clock moves only here, between the clicks, so the interval is the same whether counted
    // from press to press or from release to release.
    now += param.intervalMicroseconds;
    textClick(param.secondOffset);
    const std::string second = param.selectsWord
        ? "double " + std::to_string(param.secondOffset)
        : "tap " + std::to_string(param.secondOffset);
    EXPECT_EQ(log, (std::vector<std::string>{"tap 4", second}));
}

// The two timed cases pin the limit: 350,000 microseconds still makes a double click and 351,000
// does not. Both click at offset 5, one character from the first click, which shows that this
// distance is accepted; offset 6, two characters away, is not, even after 100,000 microseconds.
INSTANTIATE_TEST_SUITE_P(
    Cases, DoubleClickTest,
    ::testing::Values(DoubleClickCase{"at350ms", 350'000, 5, true},
                      DoubleClickCase{"at351ms", 351'000, 5, false},
                      DoubleClickCase{"sameOffset", 100'000, 4, true},
                      DoubleClickCase{"twoCharactersApart", 100'000, 6, false}),
    [](const auto &info) { return std::string(info.param.name); });

// The double click uses up the remembered tap. The third click therefore starts afresh, although
// it comes at the same instant and offset as the second.
TEST_F(PointerGestureTest, ATripleClickIsADoubleClickAndThenATap)
{
    textClick(4);
    textClick(4);
    textClick(4);
    EXPECT_EQ(log, (std::vector<std::string>{"tap 4", "double 4", "tap 4"}));
}

TEST_F(PointerGestureTest, ShiftClickExtendsFromTheSelectionBaseAndNoDoubleClickFollows)
{
    selection = DocumentSelection(at(2), at(2));
    boundaryContext = MkSelectionBoundaryContext(MkSelectionBoundarySide::ahead,
                                                 MkSelectionBoundarySide::inside);
    textClick(2);
    // Drops the plain click's entry so that the next check sees the extension alone.
    log.clear();
    handler->onPanDown(at(9), true);
    // The press already puts the handler in its extending state, before a range has been reported.
    EXPECT_TRUE(handler->isExtending());
    handler->onPanCancel(true);
    // The side passed here is inside, yet the log must say "base ahead": the base keeps the side
    // held in boundaryContext, and the passed side does not replace it.
    handler->onTapUp(at(9), false, true, MkSelectionBoundarySide::inside);
    EXPECT_EQ(log, (std::vector<std::string>{"select 2-9 base ahead"}));
    // The click right after is not the second click of a double click.
    textClick(9);
    // Only the last entry is compared, because the log still holds the extension.
    EXPECT_EQ(log.back(), "tap 9");
}

// The tap is reported on the press in edit mode. The second check guards against the release
// reporting it again.
TEST_F(PointerGestureTest, AnEditModePressOnTheMarginPlacesTheCaretAtOnce)
{
    controller->handlePointerDown(mouse({4, 10}));
    EXPECT_EQ(log, (std::vector<std::string>{"tap 4"}));
    controller->handlePointerUp(mouse({4, 10}, false));
    EXPECT_EQ(log, (std::vector<std::string>{"tap 4"})) << "the release taps nothing more";
}

// Offset 5 lies within 4-7, so the press might begin a text drag. The handler holds the tap as
// pending and reports it on release, once no drag has followed.
TEST_F(PointerGestureTest, APressInsideTheSelectionCollapsesTheCaretOnRelease)
{
    selection = DocumentSelection(at(4), at(7));
    controller->handlePointerDown(mouse({5, 10}));
    EXPECT_TRUE(log.empty()) << "the caret stays while a drag may carry the text";
    EXPECT_TRUE(handler->hasPendingTap());
    controller->handlePointerUp(mouse({5, 10}, false));
    EXPECT_EQ(log, (std::vector<std::string>{"tap 5"}));
}

// The same delay by the text view's route: the pan cancel between press and tap up must neither
// lose the pending tap nor report it a second time.
TEST_F(PointerGestureTest, ATextClickInsideTheSelectionCollapsesTheCaretOnRelease)
{
    selection = DocumentSelection(at(4), at(7));
    textClick(5);
    EXPECT_EQ(log, (std::vector<std::string>{"tap 5"}));
}

struct TextDropCase
{
    const char *name;
    QPointF drop;
    // The whole log of the gesture, so an extra entry fails the case as much as a missing one.
    std::vector<std::string> expected;
};

class TextDropTest : public PointerGestureTest, public ::testing::WithParamInterface<TextDropCase>
{
};

TEST_P(TextDropTest, ADragFromInsideTheSelectionMovesTheTextOnlyOutsideItInItsOwnNode)
{
    selection = DocumentSelection(at(4), at(7));
    // The press is on the selection's first offset, which counts as inside. From x 4 the shortest
    // case travels 3 pixels, to x 7, which is just enough to start a drag.
    controller->handlePointerDown(mouse({4, 10}));
    controller->handlePointerMove(mouse(GetParam().drop));
    EXPECT_EQ(handler->dragMode(), PointerDragMode::movingText);
    EXPECT_TRUE(handler->isMovingTextInNode(QStringLiteral("p")));
    EXPECT_FALSE(dragShown) << "carrying text shows no drag selection";
    controller->handlePointerUp(mouse(GetParam().drop, false));
    EXPECT_EQ(log, GetParam().expected);
    EXPECT_EQ(handler->dragMode(), PointerDragMode::none);
    // The release clears the drop position, whether or not the text was moved.
    EXPECT_FALSE(handler->dropPositionForNode(QStringLiteral("p")));
}

// The selection covers 4 to 7. A drop at 7, its end, still counts as inside and moves nothing,
// while 0 and 14 lie outside. The last case has y 200, which resolves to paragraph "q", and the
// text is not carried into another node.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextDropTest,
    ::testing::Values(TextDropCase{"after", {14, 10}, {"focus", "move to 14"}},
                      TextDropCase{"before", {0, 10}, {"focus", "move to 0"}},
                      TextDropCase{"insideTheSelection", {7, 10}, {"focus"}},
                      TextDropCase{"anotherBlock", {14, 200}, {"focus"}}),
    [](const auto &info) { return std::string(info.param.name); });

// The checks run before a release, since the drop position exists only while the drag lasts. x 12
// gives offset 12 in "p", and asking for "q" yields nothing.
TEST_F(PointerGestureTest, TheDropPositionIsKnownOnlyToTheDraggedNode)
{
    selection = DocumentSelection(at(4), at(7));
    controller->handlePointerDown(mouse({5, 10}));
    controller->handlePointerMove(mouse({12, 10}));
    ASSERT_TRUE(handler->dropPositionForNode(QStringLiteral("p")));
    EXPECT_EQ(handler->dropPositionForNode(QStringLiteral("p"))->offset(), 12);
    EXPECT_FALSE(handler->dropPositionForNode(QStringLiteral("q")));
    EXPECT_FALSE(handler->isMovingTextInNode(QStringLiteral("q")));
}

struct TravelCase
{
    const char *name;
    double travel;
    bool drags;
};

class TravelTest : public PointerGestureTest, public ::testing::WithParamInterface<TravelCase>
{
};

TEST_P(TravelTest, ThreePixelsOfTravelStartADragSelection)
{
    editable = false; // the caret moves on release, so a click and a drag are told apart there
    const QPointF down(4, 10);
    // The factors 0.6 and 0.8 make the distance equal to the travel: 3.0 becomes (1.8, 2.4), whose
    // length is 3. Neither axis reaches 3 alone, so the case fails if only one of them is
    // measured. The release lands near x 5.8, which is offset 5.
    const QPointF up = down + QPointF(GetParam().travel * 0.6, GetParam().travel * 0.8);
    controller->handlePointerDown(mouse(down));
    controller->handlePointerMove(mouse(up));
    EXPECT_EQ(controller->isDragging(), GetParam().drags);
    controller->handlePointerUp(mouse(up, false));
    // A drag selects from the press at 4 to the release at 5. Below the threshold the gesture
    // remains a click and reports only the release offset.
    if (GetParam().drags) {
        EXPECT_EQ(log, (std::vector<std::string>{"focus", "select 4-5"}));
    } else {
        EXPECT_EQ(log, (std::vector<std::string>{"tap 5"})) << "where the release lies";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TravelTest,
                         ::testing::Values(TravelCase{"twoPointNine", 2.9, false},
                                           TravelCase{"three", 3.0, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The press taps at 2, and both moves then select from that base. Going left to x -5 gives extent
// 0 and returning to x 9 gives extent 9, while focus is asked for once in the whole drag.
TEST_F(PointerGestureTest, ADragSelectsFromThePressAndClearsTheDragSelectionAtTheEnd)
{
    controller->handlePointerDown(mouse({2, 10}));
    controller->handlePointerMove(mouse({-5, 10}));
    EXPECT_TRUE(dragShown);
    EXPECT_EQ(handler->dragMode(), PointerDragMode::selecting);
    controller->handlePointerMove(mouse({9, 10}));
    controller->handlePointerUp(mouse({9, 10}, false));
    EXPECT_EQ(log, (std::vector<std::string>{"tap 2", "focus", "select 2-0", "select 2-9"}));
    EXPECT_FALSE(dragShown);
}

// A move that arrives without the primary button ends the gesture by itself: no handlePointerUp is
// sent, yet tracking, drag mode and the shown selection are all reset.
TEST_F(PointerGestureTest, LosingThePrimaryButtonCancelsTheDrag)
{
    controller->handlePointerDown(mouse({2, 10}));
    controller->handlePointerMove(mouse({9, 10}));
    controller->handlePointerMove(mouse({12, 10}, false));
    EXPECT_FALSE(controller->trackedPointer());
    EXPECT_EQ(handler->dragMode(), PointerDragMode::none);
    EXPECT_FALSE(dragShown);
}

TEST_F(PointerGestureTest, InViewModeAMarginClickTapsOnReleaseAndADoubleClickAsksForEditMode)
{
    editable = false;
    controller->handlePointerDown(mouse({4, 10}));
    EXPECT_TRUE(log.empty()) << "nothing moves on the press in view mode";
    controller->handlePointerUp(mouse({4, 10}, false));
    // The clock has not moved, so this click pairs with the previous one. In view mode the double
    // click is reported with the activate flag set.
    controller->handlePointerDown(mouse({4, 10}));
    controller->handlePointerUp(mouse({4, 10}, false));
    EXPECT_EQ(log, (std::vector<std::string>{"tap 4", "double 4 activate"}));
}

// Both clicks share one instant and offset, so a remembered first click would turn the second into
// "double 4".
TEST_F(PointerGestureTest, SuppressedTapsOnlyEndTheGesture)
{
    handler->setTapSuppressed(true);
    textClick(4);
    handler->setTapSuppressed(false);
    textClick(4);
    EXPECT_EQ(log, (std::vector<std::string>{"tap 4"})) << "the suppressed tap is no first click";
}

// The middle "tap 4" comes from the context menu call. Without the forgetting, the last click
// would follow at the same instant and offset and be logged as a double click.
TEST_F(PointerGestureTest, AContextMenuCaretMoveForgetsTheLastTap)
{
    textClick(4);
    handler->moveCaretForContextMenu(at(4));
    textClick(4);
    EXPECT_EQ(log, (std::vector<std::string>{"tap 4", "tap 4", "tap 4"}));
}

// The first release returns true and removes the pointer, so a second release of the same id
// returns false.
TEST_F(PointerGestureTest, ConsumedPointersAreReleasedOnce)
{
    handler->consumePointer(7);
    EXPECT_TRUE(handler->isPointerConsumed(7));
    EXPECT_TRUE(handler->releaseConsumedPointer(7));
    EXPECT_FALSE(handler->releaseConsumedPointer(7));
    EXPECT_FALSE(handler->isPointerConsumed(7));
}

TEST_F(PointerGestureTest, AStylusGoesToTheControllerAndATouchDoesNot)
{
    MkDocumentPointerEvent stylus = mouse({4, 10});
    stylus.kind = MkPointerDeviceKind::stylus;
    controller->handlePointerDown(stylus);
    // mouse() sets no pointer id, so the tracked id is the event's default, 0.
    EXPECT_EQ(controller->trackedPointer(), 0);
    MkDocumentPointerEvent touch = mouse({4, 10});
    touch.kind = MkPointerDeviceKind::touch;
    // The touch press arrives with no stylus release in between. It leaves no pointer tracked and
    // adds nothing to the log.
    controller->handlePointerDown(touch);
    EXPECT_FALSE(controller->trackedPointer());
    EXPECT_EQ(log, (std::vector<std::string>{"tap 4"}));
}

// Shift comes from the shiftHeld query, not from the event. The click logs one range from the base
// at 3 and no tap, unlike a plain edit-mode press, which taps at once.
TEST_F(PointerGestureTest, ShiftOnTheMarginExtendsOnRelease)
{
    selection = DocumentSelection(at(3), at(3));
    shift = true;
    controller->handlePointerDown(mouse({10, 10}));
    controller->handlePointerUp(mouse({10, 10}, false));
    EXPECT_EQ(log, (std::vector<std::string>{"select 3-10"}));
}

} // namespace
