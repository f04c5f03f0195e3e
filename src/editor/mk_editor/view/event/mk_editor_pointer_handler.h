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

// The editor's pointer gesture logic. For now it holds what the document gave it and keeps the
// pointers that a control inside a block took on pointer-down, so that the editor's own
// gestures leave them alone; recognising taps and drags arrives with the mouse handling.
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

private:
    EditorPointerHandlerCallbacks m_callbacks;
    QSet<int> m_consumedPointers;
};
