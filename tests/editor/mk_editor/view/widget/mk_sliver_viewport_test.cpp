/*
 * Drives a scrolling viewport widget through whole frames and checks layout counts, scroll
 * position, painted pixels and the delivery of input. The fixture installs a manual scheduler, so
 * framework frames run when a test pumps one, while Qt paint events can still arrive in between. A
 * typical test shows a list, changes the position, the content or the input, pumps a frame, and
 * then reads counters kept by the list, its boxes and the fixture. Those counters keep running
 * from the first show, so tests either count that first layout in or compare with a value saved
 * beforehand.
 */
#include "editor/mk_editor/view/widget/mk_sliver_viewport.h"

#include "editor/mk_editor/view/render/mk_render_test_objects.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "foundation/mk_time.h"
#include "platform/window/mk_frame_scheduler.h"
#include "support/mk_qt_message_capture.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A shown 400 x 300 scroll view over a list of 100,000 boxes of 60 px, with frames pumped by
// hand.
class SliverViewportTest : public testing::Test
{
protected:
    static constexpr int kHeight = 300;

    // The hook counts moves made by the user, while the signal counts every announced change of
    // the initial position. A test that swaps in another position no longer sees its changes here.
    SliverViewportTest()
    {
        // A bar that is always on keeps the viewport width from changing when the content outgrows
        // the view, which could cost a layout the tests do not expect.
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view.setFrameShape(QFrame::NoFrame);
        view.resize(400, kHeight);
        view.setUserScrollHook([this] { ++userScrolls; });
        QObject::connect(view.scrollPosition(), &MkScrollPosition::changed, [this] { ++changes; });
    }

    // Leaves the view shown, laid out and painted at least once. Events are processed before the
    // frame so that those caused by showing do not arrive later and disturb the counts of a test.
    void show(std::shared_ptr<MkTestListSliver> content)
    {
        list = std::move(content);
        view.setSlivers({list});
        view.show();
        QApplication::processEvents();
        frame();
    }
    void frame() { scheduler.pumpFrame(); }
    // Dereferences without a check, so it must not be used once the view's position has been
    // destroyed.
    MkScrollPosition &position() { return *view.scrollPosition(); }
    // Gives a null rectangle when the box is not built or has no place in the viewport. Its edges
    // read as 0, so an expected top of 0 would not prove that the box exists.
    QRectF rectOf(int index) const
    {
        const std::shared_ptr<MkTestBox> box = list->boxAt(index);
        return box && box->viewportRect() ? *box->viewportRect() : QRectF();
    }
    // Grabbing renders the widget, so this can itself cause a paint; read paint counters before
    // calling it.
    QColor pixelAt(int x, int y) { return view.viewport()->grab().toImage().pixelColor(x, y); }

    // The buttons are those held after the event: left for a press or a drag, none for a release.
    void sendMouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, view.viewport()->mapToGlobal(at), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    }
    // A null pixel delta stands for a plain wheel, which reports angles only. Angles come in
    // eighths of a degree, 120 to a usual notch, and negative values scroll down.
    void sendWheel(QPoint pixelDelta, QPoint angleDelta)
    {
        QWheelEvent event(QPointF(20, 20), view.viewport()->mapToGlobal(QPointF(20, 20)),
                          pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(view.viewport(), &event);
    }

    // Order matters: the view comes after the scheduler and its installation, so it is built with
    // the manual scheduler in place and destroyed before either goes away.
    MkManualClock clock;
    MkManualFrameScheduler scheduler{&clock};
    MkScopedFrameScheduler install{scheduler};
    MkSliverViewport view;
    std::shared_ptr<MkTestListSliver> list;
    int userScrolls = 0;
    int changes = 0;
};

TEST_F(SliverViewportTest, TheFirstFrameLaysOutTheListAndSetsTheExtents)
{
    show(std::make_shared<MkTestListSliver>(100'000, 60));

    ASSERT_EQ(view.viewport()->height(), kHeight);
    EXPECT_EQ(list->layouts, 1);
    EXPECT_GE(list->paints, 1);
    EXPECT_EQ(view.scrollExtent(), 6'000'000);
    EXPECT_EQ(position().viewportDimension(), kHeight);
    EXPECT_EQ(position().maxScrollExtent(), 6'000'000 - kHeight);
    // The viewport plus 250 px of cache below it: boxes 0 to 9.
    EXPECT_EQ(list->firstBuilt(), 0);
    EXPECT_EQ(list->builtCount(), 10);
    EXPECT_EQ(rectOf(1), QRectF(0, 60, view.viewport()->width(), 60));
    EXPECT_FALSE(view.needsLayout());
}

// The last box covers 5,999,940 to 6,000,000 in the content. At the largest offset, 5,999,700,
// that is y 240 to 300 in the viewport, so rows 299 and 240 show its colour and row 239 the box
// above.
TEST_F(SliverViewportTest, TheBottomJumpShowsTheLastBoxFlushWithTheBottomEdge)
{
    show(std::make_shared<MkTestListSliver>(100'000, 60));

    // Far beyond the end on purpose: the offset must be held to the largest extent by the time the
    // frame is done.
    position().jumpTo(1e12);
    frame();

    EXPECT_EQ(position().pixels(), 6'000'000 - kHeight);
    EXPECT_EQ(rectOf(99'999).bottom(), kHeight);
    EXPECT_EQ(rectOf(99'998).bottom(), kHeight - 60);
    EXPECT_EQ(pixelAt(5, kHeight - 1), MkTestListSliver::colorOf(99'999));
    EXPECT_EQ(pixelAt(5, kHeight - 60), MkTestListSliver::colorOf(99'999));
    EXPECT_EQ(pixelAt(5, kHeight - 61), MkTestListSliver::colorOf(99'998));
}

// Both 69.75 and 1000.5 are exact in binary, so the tops can be compared without a tolerance; any
// rounding to whole pixels in layout would show.
TEST_F(SliverViewportTest, FractionalBoxesAtAFractionalOffsetKeepTheirExactTops)
{
    show(std::make_shared<MkTestListSliver>(1000, 69.75));

    position().jumpTo(1000.5);
    frame();

    // 1000.5 / 69.75 is about 14.3, so box 14 comes first, with its top at 976.5 - 1000.5 = -24.
    const int firstVisible = int(std::floor(1000.5 / 69.75));
    for (int index = firstVisible; index < firstVisible + 4; ++index) {
        EXPECT_EQ(rectOf(index).top(), index * 69.75 - 1000.5) << index;
        EXPECT_EQ(rectOf(index + 1).top() - rectOf(index).top(), 69.75) << index;
    }
}

TEST_F(SliverViewportTest, OneCorrectionLaysOutTwiceInItsFrameAndIsHeardOnce)
{
    show(std::make_shared<MkTestListSliver>(100'000, 60));
    position().jumpTo(500);
    frame();
    const int layoutsBefore = list->layouts;
    // Forgets the changes announced by the show and the jump, so only the correction is counted.
    changes = 0;
    bool corrected = false;
    // Asks for 30 px on the first pass and for nothing on the second, which ends the cycle: 500
    // becomes 530, and the second pass already sees 530 in its constraints.
    list->correction = [&]() -> std::optional<qreal> {
        if (corrected)
            return std::nullopt;
        corrected = true;
        return 30;
    };

    list->markNeedsLayout();
    frame();

    EXPECT_EQ(list->layouts - layoutsBefore, 2);
    EXPECT_EQ(position().pixels(), 530);
    EXPECT_EQ(list->constraints().scrollOffset, 530);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(view.verticalScrollBar()->value(), 530);
}

// Each pass asks for one more pixel, so layout cannot settle. The limit ends the frame with layout
// still dirty and another frame requested, rather than hanging.
TEST_F(SliverViewportTest, EndlessCorrectionsStopAtTheCycleLimitAndResumeNextFrame)
{
    show(std::make_shared<MkTestListSliver>(100'000, 60));
    const int layoutsBefore = list->layouts;
    MkQtMessageCapture messages;
    list->correction = [] { return std::optional<qreal>(1); };

    list->markNeedsLayout();
    frame();
    EXPECT_EQ(list->layouts - layoutsBefore, MkSliverViewport::kMaxLayoutCycles);
    EXPECT_TRUE(view.needsLayout());
    EXPECT_TRUE(scheduler.isFrameRequested());

    frame();
    EXPECT_EQ(list->layouts - layoutsBefore, 2 * MkSliverViewport::kMaxLayoutCycles);
    // Two frames hit the limit, but the warning is given once, so an endless corrector does not
    // flood the log.
    EXPECT_EQ(messages.countContaining(QStringLiteral("kept correcting")), 1);

    list->correction = nullptr;
    frame();
    EXPECT_FALSE(view.needsLayout());
    // Taken after the first frame without corrections; the next frame must add no layout.
    const int settled = list->layouts;
    frame();
    EXPECT_EQ(list->layouts, settled);
    // Every pass moved the position by 1 px, including the last one before each limit.
    EXPECT_EQ(position().pixels(), 2 * MkSliverViewport::kMaxLayoutCycles);
}

TEST_F(SliverViewportTest, TheScrollBarAndThePositionFollowEachOther)
{
    show(std::make_shared<MkTestListSliver>(100'000, 60));
    QScrollBar &bar = *view.verticalScrollBar();
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 6'000'000 - kHeight);
    EXPECT_EQ(bar.pageStep(), kHeight);

    position().jumpTo(1234.6);
    // The bar holds whole numbers, so 1234.6 is rounded, not cut. Writing it back must not be
    // taken for a drag, which would count as a user scroll and lose the fraction.
    EXPECT_EQ(bar.value(), 1235);
    EXPECT_EQ(userScrolls, 0); // a programmatic move is no user scroll

    bar.setValue(5000); // as a drag of the bar does
    EXPECT_EQ(userScrolls, 1);
    EXPECT_EQ(position().pixels(), 5000);
    frame();
    EXPECT_EQ(list->constraints().scrollOffset, 5000);
    // Box 85 starts at 85 * 60 = 5100, which is 100 px below the offset of 5000.
    EXPECT_EQ(rectOf(85).top(), 100);
}

// The position moves as each event arrives, without a frame in between.
TEST_F(SliverViewportTest, BothWheelKindsMoveByTheExpectedPixels)
{
    show(std::make_shared<MkTestListSliver>(100'000, 60));
    // Read from the application because the number of lines per notch is a setting that may differ
    // between machines.
    const qreal notch = QApplication::wheelScrollLines() * MkSliverViewport::kWheelLinePixels;

    sendWheel(QPoint(0, -30), QPoint(0, -120)); // a touchpad: its pixels win
    EXPECT_EQ(position().pixels(), 30);
    sendWheel(QPoint(), QPoint(0, -120)); // one notch down
    EXPECT_EQ(position().pixels(), 30 + notch);
    sendWheel(QPoint(), QPoint(0, 60)); // half a notch up
    EXPECT_EQ(position().pixels(), 30 + notch / 2);
    sendWheel(QPoint(), QPoint(0, 100'000)); // far past the top
    EXPECT_EQ(position().pixels(), 0);
    // The last event counts too, although the top edge cut it short.
    EXPECT_EQ(userScrolls, 4);
}

// The press fixes who hears the following events. Box 0 keeps getting them while the pointer is
// over box 3 and after a scroll, and its release ends that.
TEST_F(SliverViewportTest, APressReachesTheBoxesItHitUntilItsRelease)
{
    auto content = std::make_shared<MkTestListSliver>(100'000, 60);
    QStringList log;
    content->log = &log;
    show(content);
    // Taken before the scroll, so the recorded events stay readable whatever the list does with
    // the box.
    const std::shared_ptr<MkTestBox> pressed = list->boxAt(0);

    sendMouse(QEvent::MouseButtonPress, {10, 30}, Qt::LeftButton);
    sendMouse(QEvent::MouseMove, {10, 200}, Qt::LeftButton); // over box 3 now
    position().jumpTo(100);
    frame();
    sendMouse(QEvent::MouseMove, {10, 20}, Qt::LeftButton);
    sendMouse(QEvent::MouseButtonRelease, {10, 20}, Qt::NoButton);
    sendMouse(QEvent::MouseMove, {10, 20}, Qt::NoButton); // no press: nobody

    // Innermost first, every event of the press.
    EXPECT_EQ(log, QStringList({"box 0", "list", "box 0", "list", "box 0", "list", "box 0",
                                "list"}));
    ASSERT_EQ(pressed->events.size(), 4u);
    EXPECT_EQ(pressed->events[0].type, QEvent::MouseButtonPress);
    EXPECT_EQ(pressed->events[0].localPosition, QPointF(10, 30));
    EXPECT_EQ(pressed->events[1].localPosition, QPointF(10, 200));
    // After the scroll the box lies 100 px higher; positions are taken where it is now.
    EXPECT_EQ(pressed->events[2].localPosition, QPointF(10, 120));
    EXPECT_EQ(pressed->events[3].type, QEvent::MouseButtonRelease);
    EXPECT_EQ(pressed->events[3].viewportPosition, QPointF(10, 20));
    EXPECT_TRUE(list->boxAt(3)->events.empty());
}

// The events are ordinary mouse events in both rounds; only the device they carry differs, and the
// pointer kind must come from it. The primary device is the counterpart that must still read as a
// mouse.
TEST_F(SliverViewportTest, AFingerOnATouchScreenReachesTheBoxesAsATouchPointer)
{
    show(std::make_shared<MkTestListSliver>(100'000, 60));
    const std::shared_ptr<MkTestBox> pressed = list->boxAt(0);
    // What the platform sends a widget that takes no touch events for a finger.
    const QPointingDevice touchScreen(QStringLiteral("touch screen"), 7,
                                      QInputDevice::DeviceType::TouchScreen,
                                      QPointingDevice::PointerType::Finger,
                                      QInputDevice::Capability::Position, 10, 0);
    for (const QPointingDevice *device : {&touchScreen, QPointingDevice::primaryPointingDevice()}) {
        // Each press is followed by its release, so the second device starts a press of its own.
        for (const auto &[type, buttons] : {std::pair {QEvent::MouseButtonPress, Qt::MouseButtons(Qt::LeftButton)},
                                            std::pair {QEvent::MouseButtonRelease, Qt::MouseButtons()}}) {
            QMouseEvent event(type, QPointF(10, 30), view.viewport()->mapToGlobal(QPointF(10, 30)),
                              Qt::LeftButton, buttons, Qt::NoModifier, device);
            QApplication::sendEvent(view.viewport(), &event);
        }
    }
    ASSERT_EQ(pressed->events.size(), 4u);
    EXPECT_EQ(pressed->events[0].deviceKind, MkPointerDeviceKind::touch);
    EXPECT_EQ(pressed->events[1].deviceKind, MkPointerDeviceKind::touch);
    EXPECT_EQ(pressed->events[2].deviceKind, MkPointerDeviceKind::mouse);
    EXPECT_EQ(pressed->events[3].deviceKind, MkPointerDeviceKind::mouse);
}

TEST_F(SliverViewportTest, ARawEventHookSeesEventsFirstAndMayTakeThem)
{
    auto content = std::make_shared<MkTestListSliver>(100'000, 60);
    QStringList log;
    content->log = &log;
    show(content);
    QList<QEvent::Type> seen;
    view.setRawEventHook([&seen](QEvent &event) {
        seen << event.type();
        // True takes the event away from the view. The release and the wheel are let through, so
        // the wheel still scrolls.
        return event.type() == QEvent::MouseButtonPress;
    });

    sendMouse(QEvent::MouseButtonPress, {10, 30}, Qt::LeftButton);
    sendMouse(QEvent::MouseButtonRelease, {10, 30}, Qt::NoButton);
    sendWheel(QPoint(), QPoint(0, -120));

    // Checked with contains, since the hook may also see events the test did not send.
    EXPECT_TRUE(seen.contains(QEvent::MouseButtonPress));
    EXPECT_TRUE(seen.contains(QEvent::Wheel));
    EXPECT_TRUE(log.isEmpty()); // the press was taken, so its release reaches nobody
    EXPECT_GT(position().pixels(), 0);
}

// The list itself lays out again, once for the show and once for the jump, but its boxes keep
// their results. At offset 10 the cached range ends at 560, so it still needs just boxes 0 to 9.
TEST_F(SliverViewportTest, APureOffsetChangeLaysOutNoBox)
{
    show(std::make_shared<MkTestListSliver>(100'000, 60));

    position().jumpTo(10);
    frame();

    EXPECT_EQ(list->layouts, 2);
    for (int index = list->firstBuilt(); index < list->firstBuilt() + list->builtCount(); ++index)
        EXPECT_EQ(list->boxAt(index)->layouts, 1) << index;
    EXPECT_EQ(rectOf(1).top(), 50);
}

TEST_F(SliverViewportTest, AGrowingBoxMovesTheBoxesBelowIt)
{
    // A column whose box in the middle grows, in a list of one item.
    class OneColumnSliver : public MkRenderSliver
    {
    public:
        explicit OneColumnSliver(std::shared_ptr<MkTestColumnBox> column)
        {
            m_column.set(std::move(column));
        }
        void visitChildren(const std::function<void(MkRenderObject &)> &visitor) const override
        {
            visitor(*m_column.get());
        }
        void paint(QPainter &painter, QPointF offset) override
        {
            // The incoming offset is the sliver's own; the column's place within it has to be
            // added.
            m_column->paint(painter, offset + m_column->offset());
        }

    protected:
        void performLayout() override
        {
            // The column's height is needed first, because the sliver's extents are all derived
            // from it.
            const qreal height = m_column->layout(constraints().asBoxConstraints()).height();
            placeBoxChild(*m_column.get(), 0);
            setGeometry(MkSliverGeometry::forExtents(
                height, constraints().paintExtentBetween(0, height),
                constraints().cacheExtentBetween(0, height), height));
        }

    private:
        MkRenderChild<MkTestColumnBox> m_column{*this};
    };
    auto column = std::make_shared<MkTestColumnBox>();
    auto top = std::make_shared<MkTestBox>(100, Qt::red);
    auto middle = std::make_shared<MkTestBox>(100, Qt::green);
    auto bottom = std::make_shared<MkTestBox>(100, Qt::blue);
    column->add(top);
    column->add(middle);
    column->add(bottom);
    view.setSlivers({std::make_shared<OneColumnSliver>(column)});
    view.show();
    frame();
    ASSERT_EQ(bottom->viewportRect()->top(), 200);

    middle->setHeight(140);
    // The box's change has to travel up through the column and the sliver to the view, or no frame
    // would lay it out.
    EXPECT_TRUE(view.needsLayout());
    frame();

    EXPECT_EQ(bottom->viewportRect()->top(), 240);
    // The box above the grown one is not laid out again. The new extent is 100 + 140 + 100 = 340,
    // and green now covers rows 100 to 239.
    EXPECT_EQ(top->layouts, 1);
    EXPECT_EQ(view.scrollExtent(), 340);
    EXPECT_EQ(pixelAt(5, 239), QColor(Qt::green));
    EXPECT_EQ(pixelAt(5, 240), QColor(Qt::blue));
}

TEST_F(SliverViewportTest, ASystemPaintWithDirtyLayoutLaysOutFirst)
{
    show(std::make_shared<MkTestListSliver>(100'000, 60));
    position().jumpTo(200);
    ASSERT_TRUE(view.needsLayout());

    // Paints at once, outside any pumped frame, as an expose from the window system would. The
    // stale layout must be brought up to date first, or the old offset would be painted.
    view.viewport()->repaint();

    EXPECT_EQ(list->layouts, 2);
    ASSERT_TRUE(list->paintedConstraints.has_value());
    EXPECT_EQ(list->paintedConstraints->scrollOffset, 200);
    EXPECT_FALSE(view.needsLayout());
}

// Once layout is clean, a frame has no layout work to tell it that the picture is old, so the need
// to paint must be remembered separately.
TEST_F(SliverViewportTest, ALayoutOutsideAFrameIsPaintedByTheNextFrame)
{
    show(std::make_shared<MkTestListSliver>(100'000, 60));
    position().jumpTo(300);
    view.layoutIfNeeded();
    const int paints = list->paints;
    ASSERT_TRUE(scheduler.isFrameRequested());

    frame();

    EXPECT_EQ(list->paints, paints + 1);
    EXPECT_EQ(list->paintedConstraints->scrollOffset, 300);
    EXPECT_EQ(list->layouts, 2); // the frame found nothing left to lay out
}

// Extents and post-frame callbacks must work before a view is first shown, so neither may depend
// on painting.
TEST_F(SliverViewportTest, AHiddenViewLaysOutAndRunsPostFrameWorkButPaintsNothing)
{
    MkSliverViewport hidden;
    hidden.resize(400, kHeight);
    auto content = std::make_shared<MkTestListSliver>(100, 60);
    hidden.setSlivers({content});
    bool postFrame = false;
    scheduler.addPostFrameCallback(&hidden, [&] { postFrame = true; });

    frame();

    EXPECT_EQ(content->layouts, 1);
    EXPECT_EQ(content->paints, 0);
    EXPECT_TRUE(postFrame);
    EXPECT_EQ(hidden.scrollPosition()->maxScrollExtent(), 6000 - hidden.viewport()->height());
}

// The test owns this position and the view merely refers to it, so the view must cope with it
// being disposed first and destroyed later. In both states layout falls back to offset 0 and the
// wheel does nothing.
TEST_F(SliverViewportTest, ADisposedPositionLeavesTheViewAtTheTopAndDeafToScrolling)
{
    auto external = std::make_unique<MkScrollPosition>(900);
    view.setScrollPosition(external.get());
    show(std::make_shared<MkTestListSliver>(100'000, 60));
    EXPECT_EQ(list->constraints().scrollOffset, 900);

    external->dispose();
    // Layout has to be asked for here, so that the frame lays out again and the constraints show
    // the offset used without a live position.
    list->markNeedsLayout();
    frame();
    sendWheel(QPoint(), QPoint(0, -120));
    EXPECT_EQ(list->constraints().scrollOffset, 0);

    external.reset(); // destroyed: the same
    list->markNeedsLayout();
    frame();
    EXPECT_EQ(view.scrollPosition(), nullptr);
    EXPECT_EQ(list->constraints().scrollOffset, 0);
    EXPECT_EQ(userScrolls, 0);
}

} // namespace
