#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/document/position/mk_selection_boundary_context.h"
#include "editor/mk_editor/view/render/mk_pointer_event.h"

#include <QPointF>

#include <functional>
#include <memory>
#include <optional>

class EditorPointerHandler;

// One raw pointer event as the document sees it: the position in the scroll view's coordinates
// (the document's global ones) and whether the primary button is held.
struct MkDocumentPointerEvent
{
    int pointerId = 0;
    MkPointerDeviceKind kind = MkPointerDeviceKind::mouse;
    bool primaryButton = false;
    QPointF position;
};

// Who follows a pointer: the document's own tracking, or a text view.
enum class MkDocumentPointerEntry {
    document,
    text,
};

// What primary-mouse tracking asks of the document: positions under global points, the side of
// a selection end a point lies on, and whether Shift is held on the keyboard.
struct MkDocumentPointerQueries
{
    std::function<bool()> editable;
    std::function<void()> requestKeyboardFocus;
    std::function<std::optional<DocumentPosition>(QPointF globalPoint)> documentPositionNearest;
    std::function<std::optional<DocumentPosition>(QPointF globalPoint)> selectionPositionNearest;
    std::function<MkSelectionBoundarySide(const std::optional<DocumentPosition> &position,
                                          QPointF globalPoint)>
        selectionBoundarySide;
    // The keyboard's own state, not the event's: the system's when not given.
    std::function<bool()> shiftHeld;
};

// Follows the primary mouse or stylus pointer that went down off the text (margins, gaps
// between blocks, decorations) and feeds the pointer handler: a press places the caret (or
// keeps it when inside the selection), 3 px of travel start a drag, and a release without one
// is a tap.
class MkDocumentPointerController
{
public:
    static constexpr double kDragStartDistance = 3;

    MkDocumentPointerController(std::shared_ptr<EditorPointerHandler> pointerHandler,
                                MkDocumentPointerQueries queries)
        : m_pointerHandler(std::move(pointerHandler)), m_queries(std::move(queries))
    {
    }

    const std::shared_ptr<EditorPointerHandler> &pointerHandler() const { return m_pointerHandler; }
    const MkDocumentPointerQueries &queries() const { return m_queries; }

    void handlePointerDown(const MkDocumentPointerEvent &event);
    void handlePointerMove(const MkDocumentPointerEvent &event);
    void handlePointerUp(const MkDocumentPointerEvent &event);
    void cancelActivePointer();

    const std::optional<int> &trackedPointer() const { return m_trackedPointer; }
    bool isDragging() const { return m_dragging; }

private:
    bool editable() const;
    std::optional<DocumentPosition> nearestPosition(QPointF point) const;
    std::optional<DocumentPosition> selectionPosition(QPointF point) const;
    std::optional<MkSelectionBoundarySide> sideFor(const std::optional<DocumentPosition> &position,
                                                   QPointF point) const;
    void stopTracking();

    std::shared_ptr<EditorPointerHandler> m_pointerHandler;
    MkDocumentPointerQueries m_queries;
    std::optional<int> m_trackedPointer;
    MkDocumentPointerEntry m_entry = MkDocumentPointerEntry::document;
    std::optional<QPointF> m_downPosition;
    bool m_dragging = false;
};
