#include "editor/mk_editor/view/event/mk_editor_pointer_handler.h"

namespace {

bool samePointerPosition(const DocumentPosition &first, const DocumentPosition &second)
{
    return first.node() == second.node() && first.offset() == second.offset();
}

} // namespace

void EditorPointerHandler::handlePress(int pointerId, const std::optional<DocumentPosition> &position)
{
    if (isPointerConsumed(pointerId)) {
        return;
    }
    m_activePointer = pointerId;
    m_dragBase = position;
    m_dragging = false;
    m_dragSuppressed = false;
    if (m_callbacks.requestKeyboardFocus) {
        m_callbacks.requestKeyboardFocus();
    }
    if (position && m_callbacks.onTapAtPosition) {
        m_callbacks.onTapAtPosition(*position);
    }
}

void EditorPointerHandler::handleDoublePress(int pointerId,
                                             const std::optional<DocumentPosition> &position)
{
    if (isPointerConsumed(pointerId)) {
        return;
    }
    m_activePointer = pointerId;
    m_dragBase = position;
    m_dragging = false;
    // The word stays selected however the mouse trembles before it goes up.
    m_dragSuppressed = true;
    if (!position || !m_callbacks.onDoubleTapAtPosition) {
        return;
    }
    const bool editable = m_callbacks.editable && m_callbacks.editable();
    if (!editable && m_callbacks.onActivateEditModeAtPosition) {
        m_callbacks.onActivateEditModeAtPosition(*position);
        return;
    }
    m_callbacks.onDoubleTapAtPosition(*position, false);
}

void EditorPointerHandler::handleDrag(int pointerId, const std::optional<DocumentPosition> &extent,
                                      const std::optional<MkSelectionBoundaryContext> &context)
{
    if (isPointerConsumed(pointerId) || m_activePointer != pointerId || m_dragSuppressed ||
        !m_dragBase || !extent) {
        return;
    }
    if (!m_dragging && samePointerPosition(*m_dragBase, *extent)) {
        return;
    }
    m_dragging = true;
    if (m_callbacks.onDragSelectionChanged) {
        m_callbacks.onDragSelectionChanged(DocumentSelection(*m_dragBase, *extent));
    }
    if (m_callbacks.onSelectionRange) {
        m_callbacks.onSelectionRange(*m_dragBase, *extent, context);
    }
}

void EditorPointerHandler::handleRelease(int pointerId)
{
    if (m_activePointer == pointerId) {
        if (m_dragging && m_callbacks.onDragSelectionChanged) {
            m_callbacks.onDragSelectionChanged(std::nullopt);
        }
        m_activePointer.reset();
        m_dragBase.reset();
        m_dragging = false;
        m_dragSuppressed = false;
    }
    releasePointer(pointerId);
}
