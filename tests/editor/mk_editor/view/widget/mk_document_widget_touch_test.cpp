/*
 * Drives synthetic touches into the document widget's viewport and checks what each gesture does
 * to the caret, the selection, the scroll offset and the context menu. Every press, move or
 * release goes out as its own Qt touch event; the widget asks the fake coordinator for permission,
 * and a recording host collects the menus that open. Holds, double taps and frames depend on
 * timers, a clock and a scheduler moved by hand, so nothing timed happens until a test advances
 * them.
 */
#include "editor/mk_editor/view/widget/mk_document_widget.h"

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/event/mk_editor_pointer_handler.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/node_view/text_node/mk_recording_view_host.h"
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_view.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_mobile_touch_coordinator.h"
#include "ui/mk_view_context.h"
#include "mk_editor_window_fixture.h"

#include <QApplication>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

namespace {

using namespace std::chrono_literals;

// Answers as a test sets it up: which pointers rest on the screen and whether the document may
// have a finger; records every commit it was asked for.
class FakeDocumentTouchCoordinator final : public MkMobileTouchCoordinator
{
public:
    struct Commit
    {
        int pointer;
        MkMobilePointerDomain domain;
        MkMobilePointerIntent intent;
    };

    // Records the request before answering, so a refused one is in the list too. The refusal test
    // needs this to tell a refused gesture from one that was never recognised.
    bool tryCommit(int pointer, const void *, MkMobilePointerDomain domain,
                   MkMobilePointerIntent intent) override
    {
        commits.append({pointer, domain, intent});
        return grantCommits;
    }
    // With finger 1 resting, asking for pointer 2 gives true and asking for pointer 1 gives false:
    // a finger is not its own companion.
    bool hasStationaryPointerOtherThan(int pointer) const override
    {
        for (int resting : stationary) {
            if (resting != pointer) {
                return true;
            }
        }
        return false;
    }

    bool grantCommits = true;
    std::set<int> stationary;
    QList<Commit> commits;
};

// Blank lines split the text into blocks, so the three named paragraphs are top blocks 0, 1 and 2,
// which the tests address by index. The sixty fillers make the note taller than the window;
// without them the wheel would have nothing to scroll.
QString touchNote()
{
    QString markdown = QStringLiteral(
        "First paragraph with words.\n\nMiddle paragraph in between.\n\n"
        "Third paragraph here.\n\n");
    for (int index = 1; index <= 60; ++index) {
        markdown += QStringLiteral("Filler paragraph %1 so that the note scrolls.\n\n").arg(index);
    }
    return markdown;
}

// An editor over short paragraphs in a focused 800 x 600 window whose view context carries a
// fake touch coordinator; the touch path is forced on unless a test turns it off. Menus are
// recorded by the view's host.
class DocumentWidgetTouchTest : public MkEditorWindowFixture
{
protected:
    void SetUp() override
    {
        device = QTest::createTouchDevice();
        showInWindow(touchNote(), QSize(800, 600));
        context = MkViewContext::install(widget.get(), buildLightTheme(QLocale(QStringLiteral("en"))),
                                         false);
        context->setMobileTouchScopes(&coordinator, &coordinator);
        widget->setMobilePlatformTest([this] { return mobile; });
        view().setAnimationsEnabled([] { return false; });
        settle();
        view().setViewHost(&menus);
        // The caret starts in block 2, away from the margin below block 0, so a tap there has to
        // move it to another node.
        placeCaret(2, 3);
    }

    // The coordinator and the menu host are members of this class and die before the editor and
    // widget members of the base class, so both pointers are withdrawn first.
    void TearDown() override
    {
        view().setViewHost(nullptr);
        context->setMobileTouchScopes(nullptr, nullptr);
        MkEditorWindowFixture::TearDown();
    }

    MkDocumentView &view() const { return editor->documentView(); }
    MkDocumentViewModel &viewModel() const { return editor->documentViewModel(); }
    QWidget *viewport() const { return widget->surface().viewport(); }
    MkNode::Ptr topBlock(int index) const { return mkTopBlock(*document, index); }
    // The cast gives null for a view that is not a text view, and pointAt() and margin()
    // dereference the result, so call them only for text blocks that have a view.
    std::shared_ptr<MkTextNodeView> textView(int block) const
    {
        return std::dynamic_pointer_cast<MkTextNodeView>(
            view().rootNodeView()->maybeGetNodeView(topBlock(block)->id()));
    }
    QPoint pointAt(int block, qsizetype offset) const
    {
        // The middle of the caret rectangle, moved one pixel right, off the boundary between two
        // characters and towards the one that follows.
        const QRectF caret = *textView(block)->textLayout()->getCaretRect(offset);
        return caret.center().toPoint() + QPoint(1, 0);
    }
    // In the gap below the first paragraph, outside every text.
    QPoint margin() const
    {
        const QRectF text = *textView(0)->textLayout()->globalBounds();
        // Rounding the bottom edge up and adding one keeps the point below the text whatever its
        // fraction: a bottom of 41.2 gives 42 + 1 = 43, while truncation alone would give 41,
        // still within the text.
        return QPoint(int(text.left()) + 20, int(std::ceil(text.bottom())) + 1);
    }
    void placeCaret(int block, qsizetype offset)
    {
        const MkNode::Ptr node = topBlock(block);
        viewModel().moveSelectionToPosition(DocumentPosition::inlineMarkdown(node, offset),
                                            DocumentPosition::inlineMarkdown(node, offset));
        pump(2);
    }
    std::optional<DocumentSelection> selection() const
    {
        return viewModel().rootNodeViewModel().selection();
    }
    DocumentPosition caret() const { return *viewModel().rootNodeViewModel().caretPosition(); }
    // Node id and offset in one string, so one comparison notices a move within a block as well as
    // one to another block.
    QString caretText() const
    {
        const DocumentPosition at = caret();
        return QStringLiteral("%1@%2").arg(at.node()->id()).arg(at.offset());
    }

    // One finger changes; every other one stays where it is.
    void press(int id, QPoint at, std::set<int> resting = {})
    {
        // The sequence sends its event when it goes out of scope, so the resting fingers added by
        // the loop travel in the same event as the finger that changes. The caller has to list
        // them; the coordinator's own set is not consulted here.
        auto sequence = QTest::touchEvent(viewport(), device);
        sequence.press(id, at, viewport());
        for (int other : resting) {
            sequence.stationary(other);
        }
    }
    void move(int id, QPoint at, std::set<int> resting = {})
    {
        auto sequence = QTest::touchEvent(viewport(), device);
        sequence.move(id, at, viewport());
        for (int other : resting) {
            sequence.stationary(other);
        }
    }
    void release(int id, QPoint at, std::set<int> resting = {})
    {
        auto sequence = QTest::touchEvent(viewport(), device);
        sequence.release(id, at, viewport());
        for (int other : resting) {
            sequence.stationary(other);
        }
    }
    void tap(QPoint at)
    {
        press(1, at);
        release(1, at);
    }

    QPointingDevice *device = nullptr;
    bool mobile = true;
    FakeDocumentTouchCoordinator coordinator;
    MkRecordingViewHost menus;
    MkViewContext *context = nullptr;
};

TEST_F(DocumentWidgetTouchTest, ATapInTheMarginPlacesTheCaretAndThreePixelsOfTravelMakeNoTap)
{
    const QPoint at = margin();
    ASSERT_FALSE(view().isInsideTextNodeBounds(at));
    const DocumentPosition expected = *view().getDocumentPositionNearestToGlobalOffset(at);
    // The caret must start in another block than the expected one, or a tap that did nothing could
    // pass.
    ASSERT_NE(expected.node()->id(), caret().node()->id());
    struct Case
    {
        QPoint travel;
        bool taps;
    };
    // The limit lies between 2 and 3 pixels, and the sign of the travel does not matter: (0, -3)
    // is no tap, just as (3, 0) is none.
    const QList<Case> cases = {{{0, 0}, true}, {{2, 0}, true}, {{0, 2}, true},
                               {{3, 0}, false}, {{0, -3}, false}, {{3, 3}, false}};
    for (const Case &test : cases) {
        SCOPED_TRACE(QStringLiteral("travel %1,%2").arg(test.travel.x()).arg(test.travel.y()).toStdString());
        placeCaret(2, 3);
        clock.advanceMilliseconds(1000); // never a double tap
        const QString before = caretText();
        press(1, at);
        move(1, at + test.travel);
        release(1, at + test.travel);
        if (test.taps) {
            EXPECT_EQ(caret().node()->id(), expected.node()->id());
            EXPECT_EQ(caret().offset(), expected.offset());
            ASSERT_TRUE(selection());
            EXPECT_TRUE(selection()->isCollapsed());
        } else {
            EXPECT_EQ(caretText(), before);
        }
        EXPECT_TRUE(menus.menus.isEmpty());
        EXPECT_EQ(widget->activeTouchPointerCount(), 0);
    }
    ASSERT_FALSE(coordinator.commits.isEmpty());
    EXPECT_EQ(coordinator.commits.first().domain, MkMobilePointerDomain::document);
    EXPECT_EQ(coordinator.commits.first().intent, MkMobilePointerIntent::documentTap);
}

TEST_F(DocumentWidgetTouchTest, AFingerHeldHalfASecondOpensTheMenuThereAndItsLiftingIsNoTap)
{
    const QPoint at = margin();
    press(1, at);
    // Stops one millisecond short: 499 + 1 = 500 is the hold, so the menu must open on the second
    // advance and not before.
    timers.advance(499ms);
    EXPECT_TRUE(menus.menus.isEmpty()) << "not yet";
    timers.advance(1ms);
    ASSERT_EQ(menus.menus.size(), 1);
    EXPECT_EQ(menus.menus.first().anchor, QPointF(at));
    ASSERT_FALSE(coordinator.commits.isEmpty());
    EXPECT_EQ(coordinator.commits.last().intent, MkMobilePointerIntent::documentContextMenu);
    EXPECT_TRUE(widget->isTouchTapSuppressed());
    // Taken once the menu is open, since opening it may itself place the caret; only the lifting
    // is compared.
    const QString afterMenu = caretText();
    release(1, at);
    EXPECT_EQ(caretText(), afterMenu) << "the lifting finger places no caret";
    EXPECT_EQ(menus.menus.size(), 1);
}

TEST_F(DocumentWidgetTouchTest, AFingerThatMovesOrLiftsBeforeHalfASecondOpensNoMenu)
{
    const QPoint at = margin();
    press(1, at);
    // Nineteen pixels are enough to end the hold, so the 600 ms that follow, 100 more than a hold
    // needs, open nothing.
    move(1, at + QPoint(0, 19));
    timers.advance(600ms);
    EXPECT_TRUE(menus.menus.isEmpty()) << "strayed past the slop";
    release(1, at + QPoint(0, 19));
    press(1, at);
    timers.advance(300ms);
    release(1, at);
    // The 300 ms held and these 600 ms together pass the 500 ms mark, so a hold timer left running
    // by the release would open its menu here.
    timers.advance(600ms);
    EXPECT_TRUE(menus.menus.isEmpty()) << "lifted before the hold";
}

TEST_F(DocumentWidgetTouchTest, ASecondFingerDragSelectsFromItsDownPointWithoutScrolling)
{
    coordinator.stationary = {1};
    const double offsetBefore = view().scrollController().pixels();
    press(1, margin());
    press(2, pointAt(0, 6), {1});
    EXPECT_TRUE(widget->isTouchTapSuppressed());
    // Two characters of travel, from offset 6 to 8, already turn the second finger into a
    // selecting one.
    move(2, pointAt(0, 8), {1});
    EXPECT_TRUE(widget->isTouchSelecting());
    // A wheel turn while selecting leaves the document where it is.
    QWheelEvent wheel(QPointF(200, 200), viewport()->mapToGlobal(QPointF(200, 200)), QPoint(),
                      QPoint(0, -240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport(), &wheel);
    // The drag crosses into block 2: the base stays in block 0, where the finger came down, and
    // the extent follows the finger.
    move(2, pointAt(2, 5), {1});
    ASSERT_TRUE(selection());
    EXPECT_EQ(selection()->base().node()->id(), topBlock(0)->id());
    EXPECT_EQ(selection()->extent().node()->id(), topBlock(2)->id());
    EXPECT_EQ(selection()->extent().offset(), 5);
    EXPECT_EQ(view().scrollController().pixels(), offsetBefore);
    release(2, pointAt(2, 5), {1});
    EXPECT_FALSE(widget->isTouchSelecting());
    // The first finger lifts last. Were that taken as a tap, the selection would collapse at the
    // margin and the checks below would notice.
    release(1, margin());
    ASSERT_TRUE(selection());
    EXPECT_FALSE(selection()->isCollapsed()) << "no finger's lifting counted as a tap";
    EXPECT_EQ(selection()->base().node()->id(), topBlock(0)->id());
    EXPECT_EQ(selection()->extent().offset(), 5);
    EXPECT_TRUE(menus.menus.isEmpty());
    bool committedSelection = false;
    // Other requests may be in the list as well, so the loop looks for one that has both pointer 2
    // and the selection intent instead of relying on its place.
    for (const auto &commit : coordinator.commits) {
        committedSelection |= commit.pointer == 2
            && commit.intent == MkMobilePointerIntent::documentSelection;
    }
    EXPECT_TRUE(committedSelection);
    // Scrolling works again once the selection ended.
    QApplication::sendEvent(viewport(), &wheel);
    // This also shows that the wheel's lack of effect during the drag was not down to a note too
    // short to scroll.
    EXPECT_GT(view().scrollController().pixels(), offsetBefore);
}

TEST_F(DocumentWidgetTouchTest, ASecondFingerLiftedWithoutMovingOpensTheMenuWhereItLifted)
{
    coordinator.stationary = {1};
    press(1, margin());
    const QPoint second = pointAt(2, 4);
    press(2, second, {1});
    // No move comes between press and release, so finger 2 never starts a drag and its lifting
    // asks for the menu.
    release(2, second, {1});
    ASSERT_EQ(menus.menus.size(), 1);
    EXPECT_EQ(menus.menus.first().anchor, QPointF(second));
    const QString afterMenu = caretText();
    release(1, margin());
    EXPECT_EQ(caretText(), afterMenu) << "the resting finger's lifting is no tap";
    EXPECT_EQ(menus.menus.size(), 1);
}

TEST_F(DocumentWidgetTouchTest, WithoutAGestureScopeTheUnmovedFirstFingerIsTheAnchor)
{
    // With no gesture scope to say which fingers rest, the widget has to go by whether finger 1
    // has moved since it came down.
    context->setMobileTouchScopes(&coordinator, nullptr);
    press(1, margin());
    press(2, pointAt(2, 4), {1});
    release(2, pointAt(2, 4), {1});
    EXPECT_EQ(menus.menus.size(), 1);
    release(1, margin());
    // A first finger that moved anchors nothing.
    press(1, margin());
    // Four pixels are more than the two a tap allows, so finger 1 counts as moved and the menu
    // count stays at the 1 from the first half.
    move(1, margin() + QPoint(4, 0));
    pump(2);
    press(2, pointAt(2, 4), {1});
    release(2, pointAt(2, 4), {1});
    EXPECT_EQ(menus.menus.size(), 1);
    release(1, margin() + QPoint(4, 0));
}

TEST_F(DocumentWidgetTouchTest, ARefusedCommitLeavesCaretSelectionAndMenuAlone)
{
    coordinator.grantCommits = false;
    struct Case
    {
        const char *name;
        std::function<void()> run;
    };
    // The tests above show each kind of gesture working when commits are granted, so only the
    // refusal can account for nothing happening.
    const QList<Case> cases = {
        {"tap", [this] { tap(margin()); }},
        {"long press",
         [this] {
             press(1, margin());
             timers.advance(600ms);
             release(1, margin());
         }},
        {"second finger drag",
         [this] {
             coordinator.stationary = {1};
             press(1, margin());
             press(2, pointAt(0, 6), {1});
             move(2, pointAt(0, 12), {1});
             move(2, pointAt(2, 5), {1});
             EXPECT_FALSE(widget->isTouchSelecting());
             release(2, pointAt(2, 5), {1});
             release(1, margin());
         }},
        {"second finger tap",
         [this] {
             coordinator.stationary = {1};
             press(1, margin());
             press(2, pointAt(0, 6), {1});
             release(2, pointAt(0, 6), {1});
             release(1, margin());
         }},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        placeCaret(2, 3);
        clock.advanceMilliseconds(1000);
        // Cleared for each case, so the check after the run proves that this very gesture asked
        // and not an earlier one.
        coordinator.commits.clear();
        const QString before = caretText();
        test.run();
        pump(2);
        EXPECT_FALSE(coordinator.commits.isEmpty()) << "the coordinator was asked";
        EXPECT_EQ(caretText(), before);
        ASSERT_TRUE(selection());
        EXPECT_TRUE(selection()->isCollapsed());
        EXPECT_TRUE(menus.menus.isEmpty());
        coordinator.stationary.clear();
    }
}

TEST_F(DocumentWidgetTouchTest, TapSuppressionIsLiftedOneFrameAfterTheLastFingerIsUp)
{
    coordinator.stationary = {1};
    press(1, margin());
    press(2, pointAt(2, 4), {1});
    EXPECT_TRUE(widget->isTouchTapSuppressed());
    release(2, pointAt(2, 4), {1});
    pump(3);
    EXPECT_TRUE(widget->isTouchTapSuppressed()) << "a finger still rests";
    // The fake has to forget finger 1 before its release, or it would go on reporting a resting
    // finger after the last one is up.
    coordinator.stationary.clear();
    release(1, margin());
    EXPECT_TRUE(widget->isTouchTapSuppressed()) << "until the next frame";
    // Frames run only on request, which is what makes the state between the release and the next
    // frame observable; exactly one frame then ends it.
    scheduler.pumpFrame();
    EXPECT_FALSE(widget->isTouchTapSuppressed());
    // And the next single tap counts again.
    clock.advanceMilliseconds(1000);
    const QString before = caretText();
    tap(margin());
    EXPECT_NE(caretText(), before);
}

TEST_F(DocumentWidgetTouchTest, ACancelledSelectionFingerEndsTheDragAndSuppressesTheLiftingTap)
{
    coordinator.stationary = {1};
    press(1, margin());
    press(2, pointAt(0, 6), {1});
    move(2, pointAt(0, 12), {1});
    ASSERT_TRUE(widget->isTouchSelecting());
    EXPECT_EQ(view().pointerHandler()->dragMode(), PointerDragMode::selecting);
    // A cancel carries no touch points, so this one event has to clear both fingers; no release
    // follows that could do it.
    QTouchEvent cancel(QEvent::TouchCancel, device);
    QApplication::sendEvent(viewport(), &cancel);
    EXPECT_FALSE(widget->isTouchSelecting());
    EXPECT_EQ(view().pointerHandler()->dragMode(), PointerDragMode::none);
    EXPECT_EQ(widget->activeTouchPointerCount(), 0) << "every finger is gone";
    EXPECT_TRUE(widget->isTouchTapSuppressed());
    scheduler.pumpFrame();
    EXPECT_FALSE(widget->isTouchTapSuppressed());
}

TEST_F(DocumentWidgetTouchTest, WithTheRoutingTestOffTouchNeverReachesTheTouchPath)
{
    mobile = false;
    // The test is set again after the change because the touch attribute is expected to follow at
    // once, as the next line checks.
    widget->setMobilePlatformTest([this] { return mobile; });
    EXPECT_FALSE(viewport()->testAttribute(Qt::WA_AcceptTouchEvents));
    // A resting finger 1, a second finger and 600 ms of hold would be enough for a menu, so only
    // the routing test can keep it shut.
    coordinator.stationary = {1};
    press(1, margin());
    EXPECT_EQ(widget->activeTouchPointerCount(), 0);
    press(2, pointAt(2, 4), {1});
    EXPECT_FALSE(widget->isTouchTapSuppressed());
    timers.advance(600ms);
    release(2, pointAt(2, 4), {1});
    release(1, margin());
    EXPECT_TRUE(menus.menus.isEmpty());
    EXPECT_FALSE(widget->isTouchSelecting());
    EXPECT_TRUE(coordinator.commits.isEmpty());
    // Turned on again, the viewport takes touches.
    mobile = true;
    widget->setMobilePlatformTest([this] { return mobile; });
    EXPECT_TRUE(viewport()->testAttribute(Qt::WA_AcceptTouchEvents));
}

} // namespace
