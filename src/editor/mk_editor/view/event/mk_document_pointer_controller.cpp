/*
 * Turns raw pointer events into pan and tap calls on the pointer handler. A press records the
 * pointer and its place, moves become a drag once they have gone far enough, and a release ends
 * the drag or counts as a tap. Only the pointer recorded by the last accepted press is followed.
 * Positions, editability and focus go through optional query callbacks, and an unset one yields no
 * position, false or no action.
 */
#include "editor/mk_editor/view/event/mk_document_pointer_controller.h"

#include "editor/mk_editor/view/event/mk_editor_pointer_handler.h"

#include <QGuiApplication>

#include <cmath>

namespace {

// Touch never passes this test, so it starts no gesture here.
bool isPrimaryMouseOrStylus(const MkDocumentPointerEvent &event)
{
    return event.primaryButton
        && (event.kind == MkPointerDeviceKind::mouse || event.kind == MkPointerDeviceKind::stylus);
}

} // namespace

bool MkDocumentPointerController::editable() const
{
    return m_queries.editable && m_queries.editable();
}

std::optional<DocumentPosition> MkDocumentPointerController::nearestPosition(QPointF point) const
{
    return m_queries.documentPositionNearest ? m_queries.documentPositionNearest(point)
                                             : std::nullopt;
}

std::optional<DocumentPosition> MkDocumentPointerController::selectionPosition(QPointF point) const
{
    return m_queries.selectionPositionNearest ? m_queries.selectionPositionNearest(point)
                                              : std::nullopt;
}

std::optional<MkSelectionBoundarySide>
MkDocumentPointerController::sideFor(const std::optional<DocumentPosition> &position,
                                     QPointF point) const
{
    if (!m_queries.selectionBoundarySide) {
        return std::nullopt;
    }
    return m_queries.selectionBoundarySide(position, point);
}

// With the pointer id cleared, further moves and releases are ignored until the next accepted
// press.
void MkDocumentPointerController::stopTracking()
{
    m_trackedPointer.reset();
    m_downPosition.reset();
    m_dragging = false;
}

void MkDocumentPointerController::handlePointerDown(const MkDocumentPointerEvent &event)
{
    if (!isPrimaryMouseOrStylus(event)) {
        stopTracking();
        return;
    }
    m_trackedPointer = event.pointerId;
    m_entry = MkDocumentPointerEntry::document;
    m_downPosition = event.position;
    m_dragging = false;
    const std::optional<DocumentPosition> nearest = nearestPosition(event.position);
    std::optional<DocumentPosition> selection = selectionPosition(event.position);
    // Where no selection position is found, the nearest document position stands in, so the
    // handler gets none only when both lookups fail.
    if (!selection) {
        selection = nearest;
    }
    // Without a query of its own the controller asks the platform for the keys held right now, not
    // for those of the last event Qt delivered.
    const bool shift = m_queries.shiftHeld
        ? m_queries.shiftHeld()
        : QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
    // Sent before it is known whether the press becomes a tap or a drag, so every later outcome
    // follows a reported press.
    m_pointerHandler->onPanDown(nearest, shift, editable(), selection,
                                sideFor(selection, event.position));
}

void MkDocumentPointerController::handlePointerMove(const MkDocumentPointerEvent &event)
{
    // An empty tracked id equals no pointer, so moves without a press, such as hovering, stop
    // here.
    if (m_trackedPointer != event.pointerId || !m_downPosition) {
        return;
    }
    // The primary button is no longer reported as held although no release arrived, so the gesture
    // is cancelled rather than ended.
    if (!isPrimaryMouseOrStylus(event)) {
        m_pointerHandler->onPanCancel();
        stopTracking();
        return;
    }
    // Travel is measured from the press, not from the previous move, so slow movement adds up: 3
    // across and 4 down counts as 5. Once dragging, the test is skipped and small moves count too,
    // even back at the starting point.
    if (!m_dragging) {
        const QPointF travel = event.position - *m_downPosition;
        if (std::hypot(travel.x(), travel.y()) < kDragStartDistance) {
            return;
        }
    }
    std::optional<DocumentPosition> position = selectionPosition(event.position);
    if (!position) {
        position = nearestPosition(event.position);
    }
    // With no position under the pointer the move is dropped but tracking goes on, so a drag that
    // has not begun can still start with a later move.
    if (!position) {
        return;
    }
    if (!m_dragging) {
        // The base comes from the press.
        m_pointerHandler->onPanStart();
        // Set once per gesture, so the start call and the focus request are not repeated on the
        // following moves.
        m_dragging = true;
        if (m_queries.requestKeyboardFocus) {
            m_queries.requestKeyboardFocus();
        }
    }
    m_pointerHandler->onPanUpdate(position, sideFor(position, event.position));
}

void MkDocumentPointerController::handlePointerUp(const MkDocumentPointerEvent &event)
{
    if (m_trackedPointer != event.pointerId) {
        return;
    }
    if (m_dragging) {
        m_pointerHandler->onPanEnd();
    } else {
        // A tap is placed where the pointer was released, which may differ from the press by less
        // than the drag distance.
        const std::optional<DocumentPosition> nearest = nearestPosition(event.position);
        std::optional<DocumentPosition> selection = selectionPosition(event.position);
        if (!selection) {
            selection = nearest;
        }
        m_pointerHandler->onTapUp(nearest, true, !editable(), sideFor(selection, event.position),
                                  selection);
    }
    stopTracking();
}

void MkDocumentPointerController::cancelActivePointer()
{
    // The handler is told even if no drag began, because it has already received the press; with
    // no tracked pointer it hears nothing.
    if (m_trackedPointer) {
        m_pointerHandler->onPanCancel();
    }
    stopTracking();
}
