/*
 * Turns the points of a Qt touch event into taps, long presses and two-finger selections on the
 * document. The event entry point splits each event by point state into down, move, up and cancel
 * steps, which share one TouchState; the long-press timer comes in from the side when a hold runs
 * out. A down gives a finger its role, moves decide whether it still rests, and the lift performs
 * the tap or the two-finger menu. A suppression flag, mirrored into the pointer handler, blocks
 * taps after a menu or a selection until a post-frame callback finds no finger down.
 */
#include "editor/mk_editor/view/widget/mk_document_widget_touch.h"

#include "editor/mk_editor/view/event/mk_document_pointer_controller.h"
#include "editor/mk_editor/view/event/mk_editor_pointer_handler.h"
#include "editor/mk_editor/view/event/mk_repeat_input_controller.h"
#include "editor/mk_editor/view/mk_document_focus_node.h"
#include "editor/mk_editor/view/node_view/mk_node_build_context.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "platform/window/mk_frame_scheduler.h"
#include "ui/mk_mobile_context_menu_target.h"
#include "ui/mk_mobile_touch_coordinator.h"
#include "ui/mk_view_context.h"

#include <QTouchEvent>

#include <cmath>

// Fingers on a touch screen: a tap outside the text places the caret, one finger held still
// opens the context menu, and a second finger placed while the first rests selects by
// dragging, or opens the menu where it lifts without moving. Each gesture first asks the
// window's touch coordinator whether the document may act on that finger.

namespace {

double touchTravel(QPointF from, QPointF to)
{
    const QPointF delta = to - from;
    return std::hypot(delta.x(), delta.y());
}

} // namespace

// An empty function brings back the built-in platform check. The viewport's touch attribute is
// applied again at once, since the new check may answer differently.
void MkDocumentWidget::setMobilePlatformTest(std::function<bool()> isMobilePlatform)
{
    m_isMobilePlatform = isMobilePlatform ? std::move(isMobilePlatform) : mkIsMobilePlatform;
    applyTouchAcceptance();
}

bool MkDocumentWidget::isTouchPath() const
{
    return m_isMobilePlatform && m_isMobilePlatform();
}

void MkDocumentWidget::applyTouchAcceptance()
{
    // Without the touch path the viewport takes no touch events, so the platform turns
    // fingers into mouse events for the mouse path.
    if (m_surface) {
        m_surface->viewport()->setAttribute(Qt::WA_AcceptTouchEvents, isTouchPath());
    }
}

bool MkDocumentWidget::isTouchSelecting() const
{
    return m_touch && m_touch->selecting;
}

bool MkDocumentWidget::isTouchTapSuppressed() const
{
    return m_touch && m_touch->tapSuppressed;
}

int MkDocumentWidget::activeTouchPointerCount() const
{
    return m_touch ? int(m_touch->active.size()) : 0;
}

bool MkDocumentWidget::handleTouchEvent(QTouchEvent &event)
{
    // False leaves the event unaccepted, so the caller can tell that it was not handled here.
    if (!isTouchPath() || !m_touch) {
        return false;
    }
    // Taken whole: no mouse events are made of these fingers.
    event.accept();
    if (event.type() == QEvent::TouchCancel) {
        QList<int> pointers;
        for (const QEventPoint &point : event.points()) {
            pointers.append(point.id());
        }
        // A cancel that names no points ends every finger still tracked. The ids are copied out
        // first because each cancel removes its entry from the active list.
        if (pointers.isEmpty()) {
            for (const auto &entry : std::as_const(m_touch->active)) {
                pointers.append(entry.first);
            }
        }
        for (int pointer : std::as_const(pointers)) {
            handleTouchPointerCancel(pointer);
        }
        return true;
    }
    for (const QEventPoint &point : event.points()) {
        const int pointer = point.id();
        const QPointF position = point.position();
        switch (point.state()) {
        case QEventPoint::Pressed:
            // These three calls run for every new finger, even one that turns out to be consumed
            // and goes no further.
            m_repeatInput->flush();
            m_view->beginUserViewportAnchor();
            dismissViewModeTagOverlay();
            if (m_view->pointerHandler()->isPointerConsumed(pointer)) {
                m_view->pointerController().cancelActivePointer();
                break;
            }
            feedLongPressRecognizer(pointer, position);
            handleTouchPointerDown(pointer, position);
            break;
        case QEventPoint::Updated:
            if (m_view->pointerHandler()->isPointerConsumed(pointer)) {
                break;
            }
            handleTouchPointerMove(pointer, position);
            break;
        case QEventPoint::Released:
            if (m_view->pointerHandler()->releaseConsumedPointer(pointer)) {
                m_view->pointerController().cancelActivePointer();
                // A finger may have been tracked before it was consumed; without this it would
                // stay in the active list after leaving the screen.
                m_touch->forget(pointer);
                break;
            }
            handleTouchPointerUp(pointer, position);
            break;
        default:
            break;
        }
        if (!isMounted()) {
            // A menu or a command may have taken the view away.
            break;
        }
    }
    return true;
}

// ---- the long-press recogniser ----

void MkDocumentWidget::feedLongPressRecognizer(int pointer, QPointF position)
{
    TouchState &touch = *m_touch;
    // One finger is followed at a time, so a second finger going down does not restart the hold of
    // the first.
    if (touch.longPressPointer) {
        return;
    }
    touch.longPressPointer = pointer;
    touch.longPressDownPosition = position;
    if (!touch.longPressTimer) {
        // The timer is made once and started again for later holds. Its callback reads the finger
        // and position from the state when it fires, so a new hold only has to set those fields.
        touch.longPressTimer = m_timers->createSingleShotTimer([this] {
            if (!isMounted() || !m_touch || !m_touch->longPressPointer) {
                return;
            }
            // Cleared before the handler runs: the hold is spent, and a later move or lift of this
            // finger has no timer left to cancel.
            m_touch->longPressPointer.reset();
            handleDocumentLongPressStart(m_touch->longPressDownPosition);
        });
    }
    touch.longPressTimer->start(kLongPressDuration);
}

// ---- the gestures ----

void MkDocumentWidget::handleTouchPointerDown(int pointer, QPointF position)
{
    TouchState &touch = *m_touch;
    if (touch.active.isEmpty()) {
        touch.longPressMenuShown = false;
    }
    // Recorded before the early returns below, so the active list also counts fingers that get no
    // role.
    touch.setPosition(pointer, position);
    if (touch.selecting) {
        return;
    }
    // A finger that joins while the long-press menu's finger is still down takes no part in a
    // gesture.
    if (touch.longPressMenuShown) {
        setTouchTapSuppressed(true);
        return;
    }
    // Suppression stops a finger from taking a role unless another primary finger is still down.
    // For example, finger 1 rests while finger 2 selects and lifts, which leaves taps suppressed;
    // when finger 2 comes back, finger 1 still counts, so a new selection can begin.
    const bool otherPrimaryActive = touch.primaryPointer && *touch.primaryPointer != pointer
        && touch.isActive(*touch.primaryPointer);
    if (touch.tapSuppressed && !otherPrimaryActive) {
        return;
    }
    if (!touch.primaryPointer) {
        touch.primaryPointer = pointer;
        touch.primaryDownPosition = position;
        touch.primaryMoved = false;
    } else if (*touch.primaryPointer != pointer && hasMobileContextMenuAnchorOtherThan(pointer)) {
        // The text position is looked up where the finger lands, so a later drag is anchored there
        // and not where it crossed the threshold.
        touch.selectionPointer = pointer;
        touch.selectionDownPosition = position;
        touch.selectionTextPosition = m_view->getSelectionTextLayoutPositionNearestToGlobalOffset(position);
        setTouchTapSuppressed(true);
    }
}

void MkDocumentWidget::handleTouchPointerMove(int pointer, QPointF position)
{
    TouchState &touch = *m_touch;
    if (!touch.isActive(pointer)) {
        return;
    }
    touch.setPosition(pointer, position);
    // Moving beyond the slop means the finger is no longer held still, so its long press is given
    // up.
    if (touch.longPressPointer == pointer
        && touchTravel(touch.longPressDownPosition, position) > kLongPressSlop) {
        touch.longPressPointer.reset();
        touch.longPressTimer->cancel();
    }
    if (touch.selectionPointer == pointer) {
        if (!touch.selecting) {
            // Nothing is selected until the finger has travelled far enough and the coordinator
            // grants the selection. A refusal changes no state here, so the next move asks again.
            if (!touch.selectionDownPosition || !touch.selectionTextPosition
                || touchTravel(*touch.selectionDownPosition, position) < kTouchMoveThreshold
                || !tryCommitDocumentTouch(pointer, MkMobilePointerIntent::documentSelection)) {
                return;
            }
            setTouchSelecting(true);
            const std::shared_ptr<EditorPointerHandler> &handler = m_view->pointerHandler();
            // The pan starts at the position stored on the way down, and the same move then falls
            // through to the update below, so the distance travelled before the threshold is
            // selected too.
            handler->onPanDown(touch.selectionTextPosition);
            handler->onPanStart(touch.selectionTextPosition);
        }
        m_view->pointerHandler()->onPanUpdate(
            m_view->getSelectionTextLayoutPositionNearestToGlobalOffset(position));
        return;
    }
    // Once set, the moved mark stays while the finger keeps its role: returning to the starting
    // point does not make it a tap again.
    if (touch.primaryPointer == pointer && !touch.selecting && !touch.primaryMoved
        && touchTravel(touch.primaryDownPosition, position) >= kTouchMoveThreshold) {
        touch.primaryMoved = true;
    }
}

void MkDocumentWidget::handleTouchPointerUp(int pointer, QPointF position)
{
    TouchState &touch = *m_touch;
    // Forgotten before the checks below, so that they count only the fingers that remain down.
    touch.forget(pointer);
    if (touch.longPressPointer == pointer) {
        touch.longPressPointer.reset();
        touch.longPressTimer->cancel();
    }
    if (touch.selectionPointer == pointer) {
        if (touch.selecting) {
            m_view->pointerHandler()->onPanEnd();
            setTouchTapSuppressed(true);
            setTouchSelecting(false);
        } else if (hasMobileContextMenuAnchorOtherThan(pointer)
                   && tryCommitDocumentTouch(pointer, MkMobilePointerIntent::documentContextMenu)) {
            showTouchContextMenu(position);
            if (!isMounted()) {
                return;
            }
        }
        touch.selectionPointer.reset();
        touch.selectionDownPosition.reset();
        touch.selectionTextPosition.reset();
        // The consumed-release path forgets a finger without clearing its role; a primary finger
        // left over in that way is dropped here.
        if (touch.primaryPointer && !touch.isActive(*touch.primaryPointer)) {
            touch.primaryPointer.reset();
        }
    } else if (touch.primaryPointer == pointer) {
        // The coordinator is asked last, so the finger is claimed only when every other condition
        // for a tap already holds.
        if (!touch.primaryMoved && !touch.tapSuppressed && !m_view->isInsideTextNodeBounds(position)
            && tryCommitDocumentTouch(pointer, MkMobilePointerIntent::documentTap)) {
            m_view->focusNode().requestFocus();
            m_view->pointerHandler()->onTapUp(
                m_view->getDocumentPositionNearestToGlobalOffset(position), true);
        }
        touch.primaryPointer.reset();
    }
    if (isMounted() && touch.active.isEmpty()) {
        releaseTouchTapSuppressionAfterPointerSequence();
    }
}

// Ends the finger's part without carrying anything out: a running selection is cancelled rather
// than finished, and neither a tap nor a menu follows.
void MkDocumentWidget::handleTouchPointerCancel(int pointer)
{
    TouchState &touch = *m_touch;
    touch.forget(pointer);
    if (touch.longPressPointer == pointer) {
        touch.longPressPointer.reset();
        touch.longPressTimer->cancel();
    }
    if (touch.selecting && touch.selectionPointer == pointer) {
        m_view->pointerHandler()->onPanCancel();
        setTouchSelecting(false);
        setTouchTapSuppressed(true);
    }
    if (touch.primaryPointer == pointer) {
        touch.primaryPointer.reset();
    }
    if (touch.selectionPointer == pointer) {
        touch.selectionPointer.reset();
        touch.selectionDownPosition.reset();
        touch.selectionTextPosition.reset();
    }
    if (touch.active.isEmpty()) {
        releaseTouchTapSuppressionAfterPointerSequence();
    }
}

// Runs when the hold timer fires. It needs the primary finger to be the only one down, so a second
// finger placed during the hold prevents this menu. The position is where the finger went down,
// not where it may have drifted within the slop.
void MkDocumentWidget::handleDocumentLongPressStart(QPointF position)
{
    TouchState &touch = *m_touch;
    if (!touch.primaryPointer || touch.active.size() != 1 || touch.selecting
        || touch.tapSuppressed) {
        return;
    }
    if (!tryCommitDocumentTouch(*touch.primaryPointer,
                                MkMobilePointerIntent::documentContextMenu)) {
        return;
    }
    // Both flags are set before the menu opens, because opening it may unmount the view.
    touch.longPressMenuShown = true;
    setTouchTapSuppressed(true);
    showTouchContextMenu(position);
}

void MkDocumentWidget::showTouchContextMenu(QPointF position)
{
    m_view->showContextMenuAtGlobalPosition(
        MkNodeBuildContext::fromTheme(MkViewContext::themeOf(this)), position);
}

// Without a claim scope around the widget there is nobody to compete with, and each request is
// granted.
bool MkDocumentWidget::tryCommitDocumentTouch(int pointer, MkMobilePointerIntent intent)
{
    MkMobilePointerClaimScope *claims = MkMobilePointerClaimScope::maybeOf(this);
    return !claims || claims->tryCommit(pointer, this, MkMobilePointerDomain::document, intent);
}

// A gesture scope around the widget decides when there is one. Otherwise the anchor is this
// widget's own primary finger, which must be a different one, still down and not moved.
bool MkDocumentWidget::hasMobileContextMenuAnchorOtherThan(int pointer) const
{
    if (MkMobileContextMenuGestureScope *gestures = MkMobileContextMenuGestureScope::maybeOf(this)) {
        return gestures->hasStationaryPointerOtherThan(pointer);
    }
    const TouchState &touch = *m_touch;
    return touch.primaryPointer && *touch.primaryPointer != pointer && !touch.primaryMoved
        && touch.isActive(*touch.primaryPointer);
}

void MkDocumentWidget::setTouchTapSuppressed(bool suppressed)
{
    m_touch->tapSuppressed = suppressed;
    // After unmounting only the widget's own flag changes; the pointer handler is reached through
    // the view.
    if (isMounted()) {
        m_view->pointerHandler()->setTapSuppressed(suppressed);
    }
}

void MkDocumentWidget::setTouchSelecting(bool selecting)
{
    if (m_touch->selecting == selecting) {
        return;
    }
    // The surface reads the flag for every wheel and pan: it stands still while selecting.
    m_touch->selecting = selecting;
    rebuild();
}

// Called at the end of an up or a cancel. It does nothing while a finger is down, and the
// scheduled flag keeps it from queueing a second callback for the same release.
void MkDocumentWidget::releaseTouchTapSuppressionAfterPointerSequence()
{
    TouchState &touch = *m_touch;
    if (!touch.active.isEmpty()) {
        return;
    }
    touch.longPressMenuShown = false;
    if (!touch.tapSuppressed || touch.suppressionReleaseScheduled) {
        return;
    }
    // The fingers that ended a menu or a selection lift after it: their lifting is no tap.
    touch.suppressionReleaseScheduled = true;
    addPostFrameCallback([this] {
        if (!m_touch) {
            return;
        }
        m_touch->suppressionReleaseScheduled = false;
        // A new finger may have gone down before the frame ended. Taps then stay suppressed, and
        // since the scheduled flag is already cleared, the end of that sequence can queue another
        // release.
        if (isMounted() && m_touch->active.isEmpty() && !m_touch->selecting) {
            setTouchTapSuppressed(false);
        }
    });
}

void MkDocumentWidget::resetTouchState()
{
    if (!m_touch) {
        return;
    }
    if (m_touch->longPressTimer) {
        m_touch->longPressTimer->cancel();
    }
    // The pointer handler keeps its own pan and suppression, so it is told before the state that
    // records them is wiped.
    if (m_touch->selecting && isMounted()) {
        m_view->pointerHandler()->onPanCancel();
    }
    if (m_touch->tapSuppressed && isMounted()) {
        m_view->pointerHandler()->setTapSuppressed(false);
    }
    // The timer object outlives the reset, so the next hold reuses it instead of making another.
    std::unique_ptr<MkSingleShotTimer> timer = std::move(m_touch->longPressTimer);
    *m_touch = TouchState{};
    m_touch->longPressTimer = std::move(timer);
}
