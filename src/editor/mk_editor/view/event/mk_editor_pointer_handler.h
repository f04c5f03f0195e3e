#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/document/position/mk_document_selection.h"
#include "editor/mk_editor/document/position/mk_selection_boundary_context.h"

#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class MkViewCommand;

// What a pointer drag is doing: nothing yet, extending a selection, or carrying selected text.
enum class PointerDragMode {
    none,
    selecting,
    movingText,
};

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
    // The selection a drag is making, shown before it is set (none when the drag ends).
    std::function<void(const std::optional<DocumentSelection> &)> onDragSelectionChanged;
    std::function<void()> onViewModeRequest;
    std::function<void()> requestKeyboardFocus;
    std::function<void()> requestDeferredRepaint;
    // A monotonic clock in microseconds for the double-click interval; a wall clock would break
    // when the system time is set. The system's monotonic clock when not given.
    std::function<qint64()> monotonicMicroseconds;
};

// The editor's pointer gesture logic, in document positions, fed by the text views' gestures,
// the document's own mouse tracking and the context menu: a press places the caret (on release
// when it lands inside the selection, which a drag may then carry), a second click within
// 350 ms on the same place asks for a word or edit mode, Shift extends from the selection's
// base, and a drag selects from where it went down. It keeps the pointers that a control
// inside a block claimed on pointer-down, so that the editor's own gestures leave them alone.
class EditorPointerHandler
{
public:
    static constexpr qint64 kDoubleTapMicroseconds = 350'000;

    explicit EditorPointerHandler(EditorPointerHandlerCallbacks callbacks = {});

    const EditorPointerHandlerCallbacks &callbacks() const { return m_callbacks; }

    // ---- gestures ----
    void onPanDown(const std::optional<DocumentPosition> &position, bool extendSelection = false,
                   bool moveCaret = false,
                   const std::optional<DocumentPosition> &selectionBasePosition = std::nullopt,
                   std::optional<MkSelectionBoundarySide> selectionBaseSide = std::nullopt);
    void onPanStart(const std::optional<DocumentPosition> &position = std::nullopt);
    void onPanUpdate(const std::optional<DocumentPosition> &position,
                     std::optional<MkSelectionBoundarySide> boundarySide = std::nullopt);
    void onPanEnd();
    void onPanCancel(bool preservePendingTap = false);
    void onTapUp(const std::optional<DocumentPosition> &position, bool canActivateEditMode = false,
                 bool moveCaret = true,
                 std::optional<MkSelectionBoundarySide> selectionBoundarySide = std::nullopt,
                 const std::optional<DocumentPosition> &selectionPosition = std::nullopt);
    void onTapCancel();
    // While suppressed a tap only ends the gesture; suppressing also forgets the last tap.
    void setTapSuppressed(bool suppressed);

    // ---- pointers claimed by controls inside blocks ----
    void consumePointer(int pointerId) { m_consumedPointers.insert(pointerId); }
    bool isPointerConsumed(int pointerId) const { return m_consumedPointers.contains(pointerId); }
    // True when the pointer was claimed; its id may come back for a new gesture.
    bool releaseConsumedPointer(int pointerId) { return m_consumedPointers.remove(pointerId); }

    // ---- requests passed through ----
    void requestDocumentFocus();
    void requestViewMode();
    void activateEditModeAtPosition(const DocumentPosition &position);
    // A context menu opened outside the selection: the caret goes to the click first.
    void moveCaretForContextMenu(const DocumentPosition &position);

    // ---- what the views paint ----
    // Where selected text would land, while it is carried within that node.
    std::optional<DocumentPosition> dropPositionForNode(const QString &nodeId) const;
    bool isMovingTextInNode(const QString &nodeId) const;

    PointerDragMode dragMode() const { return m_dragMode; }
    const std::optional<DocumentPosition> &selectionBasePosition() const { return m_basePosition; }
    bool isExtending() const { return m_extending; }
    bool hasPendingTap() const { return m_pendingTap.has_value(); }

private:
    bool editable() const;
    std::optional<DocumentSelection> currentSelection() const;
    qint64 nowMicroseconds() const;
    bool isInsideCurrentSelection(const DocumentPosition &position) const;
    bool completesDoubleTap(const DocumentPosition &position) const;
    void setTransientSelection(const std::optional<DocumentSelection> &selection);
    void notify();
    void forgetExtension();
    void forgetLastTap();
    void clearDragState();
    void clear();

    EditorPointerHandlerCallbacks m_callbacks;
    QSet<int> m_consumedPointers;

    // The drag.
    std::optional<QString> m_dragNodeId;
    std::optional<DocumentPosition> m_basePosition;
    PointerDragMode m_dragMode = PointerDragMode::none;
    std::optional<DocumentPosition> m_dropPosition;
    std::optional<DocumentPosition> m_pendingTap;
    std::optional<MkSelectionBoundarySide> m_baseSide;
    bool m_extending = false;

    // A shift-press, used by the release that follows.
    std::optional<DocumentPosition> m_extensionBase;
    std::optional<MkSelectionBoundarySide> m_extensionSide;

    // The last single tap.
    std::optional<qint64> m_lastTapMicroseconds;
    std::optional<DocumentPosition> m_lastTapPosition;
    bool m_tapSuppressed = false;
};
