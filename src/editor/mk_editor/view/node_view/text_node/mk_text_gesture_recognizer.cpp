/*
 * Turns the mouse events of one text box into pan, tap and secondary tap callbacks with a small
 * state machine. A press leaves idle; a release or a cancel returns to it, as does too much travel
 * with the secondary button. Each change of state is stored before its callbacks run, so a
 * callback that calls back in meets the new state and cannot end the same gesture twice.
 */
#include "editor/mk_editor/view/node_view/text_node/mk_text_gesture_recognizer.h"

#include <cmath>
#include <utility>

namespace {

// Skips a callback that was not set, since calling an empty std::function throws.
template <typename Callback, typename... Args>
void invokeGesture(const Callback &callback, Args &&...args)
{
    if (callback)
        callback(std::forward<Args>(args)...);
}

} // namespace

void MkTextGestureRecognizer::handle(const MkPointerEvent &event)
{
    switch (event.type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        press(event);
        break;
    case QEvent::MouseMove:
        move(event);
        break;
    case QEvent::MouseButtonRelease:
        release(event);
        break;
    default:
        break;
    }
}

void MkTextGestureRecognizer::press(const MkPointerEvent &event)
{
    if (m_state != State::idle) {
        // Some platforms send the double click's event on top of its second press.
        if (event.type == QEvent::MouseButtonDblClick && event.button == Qt::LeftButton
            && m_state == State::primaryPossible)
            return;
        // A second button during a gesture ends it.
        cancel();
        // The second press starts nothing itself: the state is now idle, so the releases that
        // follow are ignored until a new press.
        return;
    }
    m_downPosition = event.viewportPosition;
    if (event.button == Qt::LeftButton) {
        m_state = State::primaryPossible;
        invokeGesture(m_callbacks.panDown, event);
    } else if (event.button == Qt::RightButton) {
        m_state = State::secondaryPossible;
        invokeGesture(m_callbacks.secondaryTapDown, event);
    }
}

void MkTextGestureRecognizer::move(const MkPointerEvent &event)
{
    const QPointF travel = event.viewportPosition - m_downPosition;
    // Measured in a straight line from the press, not from the last move: 2 px right and 2 px down
    // make about 2.83 and stay a tap, 3 px right reach the slop.
    const bool beyondSlop = std::hypot(travel.x(), travel.y()) >= kPanSlop;
    switch (m_state) {
    case State::primaryPossible:
        // The button went up without a release arriving here, so the gesture is cancelled instead
        // of left open.
        if (!(event.buttons & Qt::LeftButton)) {
            cancel();
            return;
        }
        if (!beyondSlop)
            return;
        m_state = State::panning;
        invokeGesture(m_callbacks.tapCancel);
        invokeGesture(m_callbacks.panStart, event);
        // The move that crosses the slop is also the first update, so the pan reaches the pointer
        // at once.
        invokeGesture(m_callbacks.panUpdate, event);
        return;
    case State::panning:
        if (!(event.buttons & Qt::LeftButton)) {
            cancel();
            return;
        }
        invokeGesture(m_callbacks.panUpdate, event);
        return;
    case State::secondaryPossible:
        if (beyondSlop) {
            // Back to idle, so the right button's release gives no tap up.
            m_state = State::idle;
            invokeGesture(m_callbacks.secondaryTapCancel);
        }
        return;
    case State::idle:
        return;
    }
}

void MkTextGestureRecognizer::release(const MkPointerEvent &event)
{
    const State state = m_state;
    if ((state == State::primaryPossible || state == State::panning)
        && event.button != Qt::LeftButton)
        return;
    if (state == State::secondaryPossible && event.button != Qt::RightButton)
        return;
    m_state = State::idle;
    switch (state) {
    case State::primaryPossible:
        // The press already sent panDown, so that pan is closed before the tap is reported.
        invokeGesture(m_callbacks.panCancel);
        invokeGesture(m_callbacks.tapUp, event);
        return;
    case State::panning:
        invokeGesture(m_callbacks.panEnd);
        return;
    case State::secondaryPossible:
        invokeGesture(m_callbacks.secondaryTapUp, event);
        return;
    case State::idle:
        return;
    }
}

void MkTextGestureRecognizer::cancel()
{
    const State state = std::exchange(m_state, State::idle);
    switch (state) {
    case State::primaryPossible:
        invokeGesture(m_callbacks.tapCancel);
        invokeGesture(m_callbacks.panCancel);
        return;
    case State::panning:
        invokeGesture(m_callbacks.panCancel);
        return;
    case State::secondaryPossible:
        invokeGesture(m_callbacks.secondaryTapCancel);
        return;
    case State::idle:
        return;
    }
}
