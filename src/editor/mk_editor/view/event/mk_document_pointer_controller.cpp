#include "editor/mk_editor/view/event/mk_document_pointer_controller.h"

#include "editor/mk_editor/view/event/mk_editor_pointer_handler.h"

void MkDocumentPointerController::press(int pointerId, QPointF globalPoint, int clickCount)
{
    m_pressPoint = globalPoint;
    const std::optional<DocumentPosition> position =
        m_queries.documentPositionNearest ? m_queries.documentPositionNearest(globalPoint)
                                          : std::nullopt;
    if (clickCount >= 2) {
        m_pointerHandler->handleDoublePress(pointerId, position);
        return;
    }
    m_pointerHandler->handlePress(pointerId, position);
}

void MkDocumentPointerController::move(int pointerId, QPointF globalPoint)
{
    if (!m_pointerHandler->dragBase() || !m_queries.selectionPositionNearest) {
        return;
    }
    const std::optional<DocumentPosition> extent = m_queries.selectionPositionNearest(globalPoint);
    std::optional<MkSelectionBoundaryContext> context;
    if (extent && m_queries.selectionBoundarySide) {
        context = MkSelectionBoundaryContext(
            m_queries.selectionBoundarySide(m_pointerHandler->dragBase(), m_pressPoint),
            m_queries.selectionBoundarySide(extent, globalPoint));
    }
    m_pointerHandler->handleDrag(pointerId, extent, context);
}

void MkDocumentPointerController::release(int pointerId)
{
    m_pointerHandler->handleRelease(pointerId);
}
