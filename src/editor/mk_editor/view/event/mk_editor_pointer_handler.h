#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/document/position/mk_document_selection.h"
#include "editor/mk_editor/document/position/mk_selection_boundary_context.h"

#include <QSet>

#include <functional>
#include <optional>

class MkViewCommand;

// What the pointer gesture logic asks of the document and reports to it, as document positions.
struct EditorPointerHandlerCallbacks
{
    std::function<bool()> editable;
    std::function<std::optional<DocumentSelection>()> selection;
    std::function<std::optional<MkSelectionBoundaryContext>()> selectionBoundaryContext;
    std::function<void(const MkViewCommand &)> execute;
    std::function<void(const DocumentPosition &)> onActivateEditModeAtPosition;
    std::function<void(const DocumentPosition &, bool canActivateEditMode)> onDoubleTapAtPosition;
    std::function<void(const DocumentPosition &base, const DocumentPosition &extent,
                       const std::optional<MkSelectionBoundaryContext> &context)>
        onSelectionRange;
    std::function<void(const DocumentPosition &)> onTapAtPosition;
    std::function<void(const std::optional<DocumentSelection> &)> onDragSelectionChanged;
    std::function<void()> onViewModeRequest;
    std::function<void()> requestKeyboardFocus;
    std::function<void()> requestDeferredRepaint;
};

// The editor's pointer gesture logic, in document positions: a press places the caret, a
// double press asks for a word (or edit mode), and a drag selects from where it went down. It
// keeps the pointers that a control inside a block took on pointer-down, so that the editor's
// own gestures leave them alone.
class EditorPointerHandler
{
public:
    explicit EditorPointerHandler(EditorPointerHandlerCallbacks callbacks = {})
        : m_callbacks(std::move(callbacks))
    {
    }

    const EditorPointerHandlerCallbacks &callbacks() const { return m_callbacks; }

    void consumePointer(int pointerId) { m_consumedPointers.insert(pointerId); }
    bool isPointerConsumed(int pointerId) const { return m_consumedPointers.contains(pointerId); }
    // A pointer's gesture ended; its id may come back for a new one.
    void releasePointer(int pointerId) { m_consumedPointers.remove(pointerId); }

    // A primary press at a position (none off the text); the drag's base is that position.
    void handlePress(int pointerId, const std::optional<DocumentPosition> &position);
    // The second press of a double click; the drag that may follow does not select.
    void handleDoublePress(int pointerId, const std::optional<DocumentPosition> &position);
    // The pressed pointer moved to `extent`; the context gives both ends' sides.
    void handleDrag(int pointerId, const std::optional<DocumentPosition> &extent,
                    const std::optional<MkSelectionBoundaryContext> &context);
    // The pointer went up or was cancelled.
    void handleRelease(int pointerId);

    bool isDragging() const { return m_dragging; }
    const std::optional<DocumentPosition> &dragBase() const { return m_dragBase; }

private:
    EditorPointerHandlerCallbacks m_callbacks;
    QSet<int> m_consumedPointers;
    std::optional<int> m_activePointer;
    std::optional<DocumentPosition> m_dragBase;
    bool m_dragging = false;
    bool m_dragSuppressed = false;
};
