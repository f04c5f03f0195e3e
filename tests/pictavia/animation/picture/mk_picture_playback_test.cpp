/*
 * Checks how a picture plays its animations as time passes. On mounting, the picture collects
 * animations from its document or from a supplied source, and builds a timeline and a controller
 * if something can change on screen. Each frame moves the controller's value between 0 and 1, the
 * timeline turns that into a time, and the animated attribute in the document follows. A manual
 * clock and frame scheduler replace real time, so every step is exact. They must be installed
 * before a picture mounts and outlive it, which the fixture's member order and the tests' local
 * pictures ensure.
 */
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_time.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/picture/mk_svg_animation_controller.h"
#include "pictavia/src/animation/smil/mk_smil_animation.h"
#include "pictavia/src/animation/smil/mk_svg_timeline.h"
#include "platform/window/mk_frame_scheduler.h"
#include "pictavia/animation/picture/mk_picture_test_access.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <limits>

namespace {

const QString kPlaybackSource = QStringLiteral(
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\">"
    "<rect id=\"r\" x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"red\">"
    "<animate attributeName=\"x\" from=\"0\" to=\"90\" dur=\"2s\"/></rect></svg>");

// The defaults describe an animation that starts at once, plays a single time and keeps its last
// value.
struct PlaybackAnimationSetup
{
    double repeatCount = 1;
    SmilFillMode fill = SmilFillMode::freeze;
    QList<TimingCondition> beginConditions = {};
};

// x of the rect from 0 to 90 over 2 s.
AnimatedSvgPictureState::AnimationSource playbackSource(PlaybackAnimationSetup setup)
{
    // The setup is captured by value because the function runs later, when the picture calls it.
    // The target is looked up in the document passed in, so the animation changes the same element
    // that shownX() reads.
    return [setup](const std::shared_ptr<SvgDocument> &document) {
        SmilAnimationOptions options;
        options.from = 0.0;
        options.to = 90.0;
        options.beginConditions = setup.beginConditions;
        return QList<std::shared_ptr<SmilAnimation>> {std::make_shared<SmilAnimation>(
            false, SmilAdditiveMode::replace, QStringLiteral("x"), SvgAttributeType::number, 0,
            SmilCalcMode::linear, 2 * kSmilMicrosecondsPerSecond, setup.fill, std::nullopt,
            std::nullopt, setup.repeatCount, document->getElementById(QStringLiteral("r")),
            SmilAnimationType::animate, std::nullopt, std::move(options))};
    };
}

} // namespace

class PicturePlayback : public ::testing::Test
{
protected:
    // The animation source and the muting are set before mount(), which collects the animations
    // and may ask for the first frame.
    std::unique_ptr<AnimatedSvgPictureState> picture(PlaybackAnimationSetup setup, bool autoPlay = true,
                                                     bool muted = false)
    {
        AnimatedSvgPicture widget = mkPictureOf(kPlaybackSource);
        widget.autoPlay = autoPlay;
        auto state = std::make_unique<AnimatedSvgPictureState>(widget);
        state->setAnimationSource(playbackSource(setup));
        state->setTickerMuted(muted);
        state->mount();
        return state;
    }

    // One frame after the clock moved on.
    void frameAfter(qint64 milliseconds)
    {
        // The clock moves first, so the pumped frame already sees the new time. Calling this with
        // 0 gives playback a frame to count from before any time passes.
        clock.advanceMilliseconds(milliseconds);
        frames.pumpFrame();
    }

    // Reads the value from the document, so it shows what the timeline wrote without any painting.
    // Before an animation starts it is the rect's own 0.
    static double shownX(const AnimatedSvgPictureState &state)
    {
        return state.document()->getElementById(QStringLiteral("r"))->getAttributeValue(QStringLiteral("x")).toDouble();
    }

    MkManualClock clock;
    // Members are built in this order and destroyed in reverse: the scheduler needs the clock, and
    // the installed guard goes away while both still exist.
    MkManualFrameScheduler frames {&clock};
    MkScopedFrameScheduler installed {frames};
};

TEST_F(PicturePlayback, FiniteAnimationsPlayOnceAndKeepTheLastFrame)
{
    const auto state = picture({});
    ASSERT_NE(state->timeline(), nullptr);
    ASSERT_NE(state->controller(), nullptr);
    EXPECT_TRUE(state->hasAnimations());
    EXPECT_EQ(state->controller()->duration(), 2 * kSmilMicrosecondsPerSecond);
    frameAfter(0);
    frameAfter(500);
    EXPECT_EQ(state->timeline()->currentTime(), 500'000);
    // A quarter of the 2 s has passed, so x is a quarter of 90.
    EXPECT_NEAR(shownX(*state), 22.5, 1e-9);
    frameAfter(2000);
    // The clock stands at 2.5 s, past the end at 2 s. The value stops at 1, x stays frozen at 90,
    // and no further frame is requested.
    EXPECT_FALSE(state->controller()->isAnimating());
    EXPECT_DOUBLE_EQ(state->controller()->value(), 1);
    EXPECT_EQ(state->timeline()->currentTime(), state->timeline()->totalDuration());
    EXPECT_NEAR(shownX(*state), 90, 1e-9);
    EXPECT_FALSE(frames.hasPendingCallbacks());
}

TEST_F(PicturePlayback, IndefiniteAnimationsRepeatAndRestartFromZero)
{
    const auto state = picture({.repeatCount = std::numeric_limits<double>::infinity()});
    ASSERT_NE(state->controller(), nullptr);
    EXPECT_EQ(state->timeline()->totalDuration(), kSmilIndefiniteTime);
    frameAfter(0);
    frameAfter(2500);
    EXPECT_TRUE(state->controller()->isAnimating());
    // The timeline's time runs on across repeats instead of wrapping. Only x starts over: 2.5 s is
    // 0.5 s into the second pass, which gives 22.5 again.
    EXPECT_NEAR(double(state->timeline()->currentTime()), 2'500'000, 1);
    EXPECT_NEAR(shownX(*state), 22.5, 1e-3);

    // Puts the controller at its end, so that starting playback has to go back to 0 instead of
    // standing still there.
    state->controller()->setValue(1);
    AnimatedSvgPictureStateTestAccess::startPlayback(*state);
    EXPECT_DOUBLE_EQ(state->controller()->value(), 0);
    EXPECT_TRUE(state->controller()->isAnimating());
    EXPECT_EQ(state->timeline()->currentTime(), 0);
}

TEST_F(PicturePlayback, EventAnimationsWithoutAutoPlayWaitForTheirEvent)
{
    const auto state = picture({.beginConditions = {EventCondition {QStringLiteral("click"), 0, std::nullopt}}},
                               /*autoPlay=*/false);
    ASSERT_NE(state->controller(), nullptr);
    // The controller runs even without autoplay: a click can only start an animation at a known
    // time if the timeline keeps moving.
    EXPECT_TRUE(state->controller()->isAnimating());
    frameAfter(0);
    frameAfter(1000);
    EXPECT_DOUBLE_EQ(shownX(*state), 0);
    EXPECT_FALSE(state->document()->getElementById(QStringLiteral("r"))->attribute(QStringLiteral("x"))->isAnimated());

    state->timeline()->triggerEvent(std::nullopt, QStringLiteral("click"));
    frameAfter(1000);
    // The click came at 1 s and one more second has passed. The animation counts from the click,
    // so it is halfway, at 45, although the timeline stands at 2 s.
    EXPECT_NEAR(shownX(*state), 45, 1e-3);
    EXPECT_TRUE(state->controller()->isAnimating());
}

TEST_F(PicturePlayback, AutoPlaySwitchesAddAndDropTheController)
{
    const auto state = picture({});
    frameAfter(0);
    frameAfter(1000);
    // The widget is a copy, so changing it does nothing until it is passed to update().
    AnimatedSvgPicture widget = state->widget();
    widget.autoPlay = false;
    state->update(widget);
    EXPECT_EQ(state->controller(), nullptr);
    frameAfter(500);
    // The picture stays at the frame it showed.
    EXPECT_EQ(state->timeline()->currentTime(), 1'000'000);
    EXPECT_NEAR(shownX(*state), 45, 1e-9);

    widget.autoPlay = true;
    state->update(widget);
    ASSERT_NE(state->controller(), nullptr);
    // A controller made anew starts from 0, not from the 1 s at which the picture had stopped.
    EXPECT_DOUBLE_EQ(state->controller()->value(), 0);
    EXPECT_TRUE(state->controller()->isAnimating());

    const auto waiting = picture({.beginConditions = {EventCondition {QStringLiteral("click"), 0, std::nullopt}}},
                                 /*autoPlay=*/false);
    const SvgAnimationController *eventController = waiting->controller();
    ASSERT_NE(eventController, nullptr);
    AnimatedSvgPicture waitingWidget = waiting->widget();
    waitingWidget.autoPlay = true;
    waiting->update(waitingWidget);
    // Waiting for an event already needed a controller, so turning autoplay on must keep that same
    // object and its position.
    EXPECT_EQ(waiting->controller(), eventController);
}

TEST_F(PicturePlayback, PlaybackRateScalesTheDurationAndKeepsThePosition)
{
    const auto state = picture({});
    frameAfter(0);
    frameAfter(500);
    AnimatedSvgPicture widget = state->widget();
    widget.playbackRate = 2;
    state->update(widget);
    EXPECT_DOUBLE_EQ(state->timeline()->playbackRate(), 2);
    // At rate 2 the 2 s of animation take 1 s of real time. The value stays at 0.25, so the shown
    // frame does not jump.
    EXPECT_EQ(state->controller()->duration(), 1 * kSmilMicrosecondsPerSecond);
    EXPECT_DOUBLE_EQ(state->controller()->value(), 0.25);
    frameAfter(0);
    frameAfter(250);
    // 250 ms is now a quarter of the duration, which takes the value from 0.25 to 0.5. The
    // timeline still counts in the animation's own time, so half is 1 s.
    EXPECT_DOUBLE_EQ(state->controller()->value(), 0.5);
    EXPECT_EQ(state->timeline()->currentTime(), 1'000'000);

    // A tiny rate keeps the duration within the count's range.
    widget.playbackRate = 1e-300;
    state->update(widget);
    EXPECT_EQ(state->controller()->duration(), std::numeric_limits<SmilDuration>::max());
    // A refused rate changes nothing.
    widget.playbackRate = 0;
    state->update(widget);
    EXPECT_DOUBLE_EQ(state->timeline()->playbackRate(), 1e-300);
}

TEST_F(PicturePlayback, APictureMadeWithARatePlaysAtIt)
{
    AnimatedSvgPicture widget = mkPictureOf(kPlaybackSource);
    widget.playbackRate = 4;
    AnimatedSvgPictureState state(widget);
    state.setAnimationSource(playbackSource({}));
    state.mount();
    ASSERT_NE(state.controller(), nullptr);
    // The rate counts from the first mount, without an update: 2 s divided by 4 is 500,000
    // microseconds.
    EXPECT_EQ(state.controller()->duration(), 500'000);
}

TEST_F(PicturePlayback, DetectedButWithoutAnimationsStaysStatic)
{
    // The detector sees an animation element; the element animates nothing.
    const QString unreadable = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><rect id=\"r\"/><animate /></svg>");
    struct Case
    {
        const char *what;
        QString source;
        AnimatedSvgPictureState::AnimationSource collector;
    };
    const Case cases[] = {
        {"no animations found", kPlaybackSource,
         [](const std::shared_ptr<SvgDocument> &) { return QList<std::shared_ptr<SmilAnimation>> {}; }},
        {"the document's own animations", unreadable, nullptr},
        {"the collector fails", kPlaybackSource,
         [](const std::shared_ptr<SvgDocument> &) -> QList<std::shared_ptr<SmilAnimation>> {
             throw MkFormatException(QStringLiteral("bad keyframes"));
         }},
    };
    for (const Case &testCase : cases) {
        AnimatedSvgPictureState state(mkPictureOf(testCase.source));
        // The second case leaves the source unset, so that the document's own elements are read.
        if (testCase.collector) {
            state.setAnimationSource(testCase.collector);
        }
        state.mount();
        // Even when the collector throws, mounting goes through and the document stays, so the
        // picture can still be drawn without playback.
        EXPECT_NE(state.document(), nullptr) << testCase.what;
        EXPECT_EQ(state.timeline(), nullptr) << testCase.what;
        EXPECT_EQ(state.controller(), nullptr) << testCase.what;
        EXPECT_FALSE(state.hasAnimations()) << testCase.what;
    }
}

// Animations that show one value from the start for ever (a keyframes rule of a single value,
// or of equal ones) are still: the value is drawn and nothing ticks. Any that can change a pixel
// later keep their timeline.
TEST_F(PicturePlayback, AnimationsHoldingOneValueFromTheStartAreStillAndShowIt)
{
    const auto source = [](const char *style, const char *inside = "") {
        return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><style>%1</style>"
                              "<rect id=\"r\" width=\"10\" height=\"10\" fill=\"red\">%2</rect></svg>")
            .arg(QString::fromUtf8(style), QString::fromUtf8(inside));
    };
    struct Case
    {
        const char *what;
        QString source;
        bool still;
    };
    // A single value is not enough to be still. With a delay the rect is red for 2 s and then
    // blue; without forwards it turns red again after 1 s; with a click the start is unknown.
    // These three need a timeline as much as two different keyframes do.
    const Case cases[] = {
        {"one keyframe, endless", source("@keyframes k { to { fill: blue } } #r { animation: k 2s linear infinite }"), true},
        {"equal keyframes", source("@keyframes k { from { fill: blue } 50% { fill: blue } to { fill: blue } }"
                                   " #r { animation: k 1s infinite alternate }"), true},
        {"one keyframe, kept at the end", source("@keyframes k { to { fill: blue } } #r { animation: k 1s forwards }"), true},
        {"equal SMIL values", source("", "<animate attributeName=\"fill\" values=\"blue;blue\" dur=\"1s\" "
                                        "repeatCount=\"indefinite\"/>"), true},
        {"two keyframes", source("@keyframes k { from { fill: red } to { fill: blue } } #r { animation: k 1s infinite }"), false},
        {"one keyframe after a delay", source("@keyframes k { to { fill: blue } } #r { animation: k 1s 2s infinite }"), false},
        {"one keyframe, gone at the end", source("@keyframes k { to { fill: blue } } #r { animation: k 1s }"), false},
        {"equal values, begun by a click", source("", "<animate attributeName=\"fill\" values=\"blue;blue\" dur=\"1s\" "
                                                    "begin=\"click\" repeatCount=\"indefinite\"/>"), false},
    };
    for (const Case &testCase : cases) {
        AnimatedSvgPictureState state(mkPictureOf(testCase.source));
        state.mount();
        ASSERT_NE(state.document(), nullptr) << testCase.what;
        EXPECT_EQ(state.timeline() == nullptr, testCase.still) << testCase.what;
        if (!testCase.still) {
            continue;
        }
        EXPECT_EQ(state.controller(), nullptr) << testCase.what;
        EXPECT_FALSE(state.hasAnimations()) << testCase.what;
        EXPECT_FALSE(frames.hasPendingCallbacks()) << testCase.what;
        // The rect's own fill is red, so blue shows that the held value is drawn although no
        // timeline exists. The second look comes after 1.5 s, when a run of 1 s would have ended.
        EXPECT_EQ(mkPaintPicture(state, QSize(10, 10)).pixel(5, 5), 0xFF0000FFu) << testCase.what;
        frameAfter(1500);
        EXPECT_FALSE(frames.hasPendingCallbacks()) << testCase.what;
        EXPECT_EQ(mkPaintPicture(state, QSize(10, 10)).pixel(5, 5), 0xFF0000FFu) << testCase.what;
    }
}

TEST_F(PicturePlayback, AHiddenPictureDoesNotTick)
{
    const auto state = picture({}, /*autoPlay=*/true, /*muted=*/true);
    ASSERT_NE(state->controller(), nullptr);
    // A muted picture has its controller but asks for no frames, so hiding it costs nothing while
    // the clock runs.
    EXPECT_FALSE(frames.hasPendingCallbacks());
    frameAfter(1000);
    EXPECT_EQ(state->timeline()->currentTime(), 0);

    state->setTickerMuted(false);
    frameAfter(0);
    frameAfter(500);
    EXPECT_EQ(state->timeline()->currentTime(), 500'000);
    state->setTickerMuted(true);
    frameAfter(800);
    state->setTickerMuted(false);
    frameAfter(0);
    // The time spent hidden does not count.
    EXPECT_EQ(state->timeline()->currentTime(), 500'000);
}

TEST_F(PicturePlayback, DisposeDropsTheControllerAndTimeline)
{
    const auto state = picture({});
    int repaints = 0;
    QObject::connect(state.get(), &AnimatedSvgPictureState::repaintNeeded, [&repaints] { ++repaints; });
    frameAfter(0);
    frameAfter(100);
    EXPECT_GT(repaints, 0);
    state->unmount();
    EXPECT_EQ(state->timeline(), nullptr);
    EXPECT_EQ(state->controller(), nullptr);
    frameAfter(100);
    // Objects released with deleteLater() go only when this event is delivered, and no event loop
    // runs here. Sending it now makes sure that no frame request outlives them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(frames.hasPendingCallbacks());
}

TEST(SvgAnimationController, RunsForwardOnceAndRepeats)
{
    MkManualClock clock;
    MkManualFrameScheduler frames(&clock);
    // The duration is 1 s in microseconds, so 250 ms moves the value by 0.25. This test brings its
    // own clock and scheduler and needs no picture.
    SvgAnimationController controller(1'000'000, frames);
    int changes = 0;
    controller.setListener([&changes] { ++changes; });
    controller.forward(0.5);
    frames.pumpFrame();
    clock.advanceMilliseconds(250);
    frames.pumpFrame();
    EXPECT_DOUBLE_EQ(controller.value(), 0.75);
    clock.advanceMilliseconds(400);
    frames.pumpFrame();
    // 0.75 plus 0.4 would be 1.15. A forward run stops at exactly 1 and asks for no more frames.
    EXPECT_DOUBLE_EQ(controller.value(), 1);
    EXPECT_FALSE(controller.isAnimating());
    EXPECT_FALSE(frames.hasPendingCallbacks());
    EXPECT_GE(changes, 3);

    controller.setValue(0.5);
    controller.repeat();
    frames.pumpFrame();
    clock.advanceMilliseconds(700);
    frames.pumpFrame();
    // Repeating starts from the value 0.5, and 0.5 plus 0.7 is 1.2, which wraps round to 0.2.
    EXPECT_NEAR(controller.value(), 0.2, 1e-12);
    EXPECT_TRUE(controller.isAnimating());
    controller.stop();
    clock.advanceMilliseconds(100);
    frames.pumpFrame();
    // Time that passes after stop() leaves the value where it was.
    EXPECT_NEAR(controller.value(), 0.2, 1e-12);

    controller.setValue(7);
    EXPECT_DOUBLE_EQ(controller.value(), 1);
    // A duration of 0 is raised to 1 microsecond, so that elapsed time can always be divided by
    // it.
    controller.setDuration(0);
    EXPECT_EQ(controller.duration(), 1);
}
