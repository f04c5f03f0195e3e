/*
 * Turns the host's presses, moves, releases and cancels into named picture events. Each entry
 * point passes the input both to a raw pointer handler and to the gesture recognizer, which calls
 * back for taps, long presses and pans. Raw events with a position are hit-tested and dispatched
 * along the path of the element found, while cancel and pan end name no element. A press has to
 * come first: the other entry points do nothing unless the recognizer is tracking.
 */
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/picture/mk_svg_picture_gesture_recognizer.h"

// Raw pointers, long presses and pans go to the timeline only, bubbling from the element under
// the pointer; the host's input reaches them through the pointer entry points below.

bool AnimatedSvgPictureState::acceptsPointerInput() const
{
    // A script bridge is enough by itself, so a picture without a timeline still takes input when
    // it has scripts.
    return m_document && ((m_hasAnimations && hasTimeline()) || m_jsBridge);
}

SvgPictureGestureRecognizer &AnimatedSvgPictureState::gestureRecognizer()
{
    if (!m_gestures) {
        SvgPictureGestureRecognizer::Callbacks callbacks;
        callbacks.tapDown = [this](QPointF position) { handleTapDown(position); };
        callbacks.tapUp = [this] { handleTapUp(); };
        // A cancelled tap runs the same handler as a finished one, so that handler cannot tell
        // them apart.
        callbacks.tapCancel = [this] { handleTapUp(); };
        callbacks.longPressStart = [this](QPointF position) { handleLongPressStart(position); };
        callbacks.longPressEnd = [this] { handleLongPressEnd(); };
        callbacks.panStart = [this](QPointF position) { handlePanStart(position); };
        callbacks.panUpdate = [this](QPointF position) { handlePanUpdate(position); };
        callbacks.panEnd = [this] { handlePanEnd(); };
        m_gestures = std::make_unique<SvgPictureGestureRecognizer>(std::move(callbacks));
    }
    return *m_gestures;
}

void AnimatedSvgPictureState::pointerPressed(QPointF position, double slop)
{
    if (!acceptsPointerInput()) {
        return;
    }
    // The raw event goes out before the recognizer sees the press, so pointerdown precedes any
    // callback the press sets off.
    handlePointerDown(position);
    gestureRecognizer().press(position, slop);
}

void AnimatedSvgPictureState::pointerMoved(QPointF position)
{
    if (!acceptsPointerInput() || !m_gestures || !m_gestures->isTracking()) {
        return;
    }
    handlePointerMove(position);
    m_gestures->move(position);
}

void AnimatedSvgPictureState::pointerReleased(QPointF position)
{
    if (!acceptsPointerInput() || !m_gestures || !m_gestures->isTracking()) {
        return;
    }
    // Here the recognizer goes first, so a gesture callback made during the release comes before
    // pointerup.
    m_gestures->release(position);
    handlePointerUp(position);
}

void AnimatedSvgPictureState::pointerCancelled()
{
    // Unlike the other entry points this does not ask acceptsPointerInput, so a tracked gesture
    // can end even after input stopped being accepted.
    if (!m_gestures || !m_gestures->isTracking()) {
        return;
    }
    m_gestures->cancel();
    handlePointerCancel();
}

void AnimatedSvgPictureState::dispatchPointerEventAt(QPointF position, const QString &name)
{
    const EventHitTestResult hit = hitTestWithEventModel(position);
    const std::optional<QString> target = hit.retargetedId();
    // With no target the event is still passed on, with an empty path.
    dispatchEventWithBubbling(target ? eventPathForHit(hit) : QStringList(), name, target);
}

void AnimatedSvgPictureState::handlePointerDown(QPointF position)
{
    dispatchPointerEventAt(position, QStringLiteral("pointerdown"));
    markNeedsRepaint();
}

void AnimatedSvgPictureState::handlePointerMove(QPointF position)
{
    dispatchPointerEventAt(position, QStringLiteral("pointermove"));
}

void AnimatedSvgPictureState::handlePointerUp(QPointF position)
{
    dispatchPointerEventAt(position, QStringLiteral("pointerup"));
    markNeedsRepaint();
}

void AnimatedSvgPictureState::handlePointerCancel()
{
    // A cancel brings no position to hit-test, so the event goes out without an element id.
    triggerTimelineEvent(std::nullopt, QStringLiteral("pointercancel"));
    markNeedsRepaint();
}

void AnimatedSvgPictureState::handleLongPressStart(QPointF position)
{
    dispatchPointerEventAt(position, QStringLiteral("longpress"));
    markNeedsRepaint();
}

void AnimatedSvgPictureState::handleLongPressEnd()
{
    markNeedsRepaint();
}

void AnimatedSvgPictureState::handlePanStart(QPointF position)
{
    dispatchPointerEventAt(position, QStringLiteral("panstart"));
    markNeedsRepaint();
}

void AnimatedSvgPictureState::handlePanUpdate(QPointF position)
{
    dispatchPointerEventAt(position, QStringLiteral("panupdate"));
    markNeedsRepaint();
}

void AnimatedSvgPictureState::handlePanEnd()
{
    triggerTimelineEvent(std::nullopt, QStringLiteral("panend"));
    markNeedsRepaint();
}
