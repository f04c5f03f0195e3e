/*
 * Turns presses, drags and taps, given as document positions, into caret moves, range selections,
 * text moves and double taps, all reported through optional callbacks. A press records the base
 * position and any extension, a drag start then picks between selecting and carrying text, updates
 * report the range or remember the drop place, and the end runs the move. A tap release instead
 * reads what the press left behind: the extension base, the pending tap and the time and place of
 * the last tap. The drag state is reset when a gesture ends, while the last tap outlives it so
 * that a second click can be matched.
 */
#include "editor/mk_editor/view/event/mk_editor_pointer_handler.h"

#include "editor/mk_editor/view_model/commands/move/mk_move_selected_text_command.h"
#include "foundation/mk_time.h"

#include <algorithm>

EditorPointerHandler::EditorPointerHandler(EditorPointerHandlerCallbacks callbacks)
    : m_callbacks(std::move(callbacks))
{
}

bool EditorPointerHandler::editable() const
{
    return m_callbacks.editable && m_callbacks.editable();
}

std::optional<DocumentSelection> EditorPointerHandler::currentSelection() const
{
    // Without the callback there is no selection, so a press is not inside one and Shift has
    // nothing to extend.
    return m_callbacks.selection ? m_callbacks.selection() : std::nullopt;
}

qint64 EditorPointerHandler::nowMicroseconds() const
{
    return m_callbacks.monotonicMicroseconds ? m_callbacks.monotonicMicroseconds()
                                             : MkClock::system().monotonicMicroseconds();
}

void EditorPointerHandler::notify()
{
    if (m_callbacks.requestDeferredRepaint) {
        m_callbacks.requestDeferredRepaint();
    }
}

void EditorPointerHandler::setTransientSelection(const std::optional<DocumentSelection> &selection)
{
    if (m_callbacks.onDragSelectionChanged) {
        m_callbacks.onDragSelectionChanged(selection);
    }
}

void EditorPointerHandler::forgetExtension()
{
    m_extensionBase.reset();
    m_extensionSide.reset();
}

void EditorPointerHandler::forgetLastTap()
{
    m_lastTapMicroseconds.reset();
    m_lastTapPosition.reset();
}

// Leaves the extension base and side alone, because a release that follows a cancelled drag may
// still need them.
void EditorPointerHandler::clearDragState()
{
    m_dragNodeId.reset();
    m_basePosition.reset();
    m_dragMode = PointerDragMode::none;
    m_dropPosition.reset();
    m_pendingTap.reset();
    m_baseSide.reset();
    m_extending = false;
}

// Ends the gesture but keeps the last tap: onTapUp calls this after a first click, and forgetting
// the tap here would make a double click impossible.
void EditorPointerHandler::clear()
{
    setTransientSelection(std::nullopt);
    clearDragState();
    forgetExtension();
}

bool EditorPointerHandler::isInsideCurrentSelection(const DocumentPosition &position) const
{
    const std::optional<DocumentSelection> selection = currentSelection();
    if (!selection || selection->isCollapsed() || !position.node()) {
        return false;
    }
    const std::optional<DocumentTextRange> range = selection->textRange();
    if (!range) {
        return false;
    }
    const QString &nodeId = position.node()->id();
    if (selection->base().node()->id() != nodeId || selection->extent().node()->id() != nodeId) {
        return false;
    }
    // Offsets counted in different spaces are not comparable, so a mismatch counts as outside.
    if (selection->base().offsetSpace() != position.offsetSpace()
        || selection->extent().offsetSpace() != position.offsetSpace()) {
        return false;
    }
    // Both ends count as inside: with a range of 3 to 7, offsets 3 and 7 match while 2 and 8 do
    // not.
    return position.offset() >= range->contentStart() && position.offset() <= range->contentEnd();
}

// Both limits are inclusive. After a tap at offset 12 and time 1,000,000, one in the same node at
// offset 13 and time 1,350,000 completes the double tap; offset 14, or one microsecond later,
// starts a new one.
bool EditorPointerHandler::completesDoubleTap(const DocumentPosition &position) const
{
    if (!m_lastTapMicroseconds || !m_lastTapPosition || !m_lastTapPosition->node()
        || !position.node()) {
        return false;
    }
    return nowMicroseconds() - *m_lastTapMicroseconds <= kDoubleTapMicroseconds
        && m_lastTapPosition->node()->id() == position.node()->id()
        && std::abs(m_lastTapPosition->offset() - position.offset()) <= 1;
}

// ---- gestures ----

void EditorPointerHandler::onPanDown(const std::optional<DocumentPosition> &position,
                                     bool extendSelection, bool moveCaret,
                                     const std::optional<DocumentPosition> &selectionBasePosition,
                                     std::optional<MkSelectionBoundarySide> selectionBaseSide)
{
    // Stays empty when Shift is down but there is no selection; the press then goes on as a plain
    // one.
    std::optional<DocumentPosition> extensionBase;
    if (extendSelection) {
        if (const std::optional<DocumentSelection> selection = currentSelection()) {
            extensionBase = selection->base();
        }
    }
    // The current selection's base wins over the caller's base, which wins over the pressed
    // position, so a Shift drag keeps its original anchor.
    m_basePosition = extensionBase ? extensionBase
                   : selectionBasePosition ? selectionBasePosition
                                           : position;
    m_dragNodeId.reset();
    if (m_basePosition && m_basePosition->node()) {
        m_dragNodeId = m_basePosition->node()->id();
    } else if (position && position->node()) {
        m_dragNodeId = position->node()->id();
    }
    m_dragMode = PointerDragMode::none;
    m_dropPosition.reset();
    m_pendingTap.reset();
    m_extending = extensionBase.has_value();

    // The side must belong to the base in use. When extending, the base comes from the selection,
    // so the caller's side is dropped in favour of the one in the selection's own context, if any.
    std::optional<MkSelectionBoundarySide> side = selectionBaseSide;
    if (m_extending) {
        side.reset();
        if (m_callbacks.selectionBoundaryContext) {
            if (const std::optional<MkSelectionBoundaryContext> context =
                    m_callbacks.selectionBoundaryContext()) {
                side = context->baseSide();
            }
        }
    }
    m_baseSide = side;
    m_extensionSide = side;
    m_extensionBase = extensionBase;
    if (m_extending) {
        // A shift-click never completes a double click.
        forgetLastTap();
    }

    if (moveCaret && position && !m_extending) {
        if (editable() && m_basePosition && isInsideCurrentSelection(*m_basePosition)) {
            // The caret stays: a drag may now carry the selected text.
            m_pendingTap = position;
            return;
        }
        if (m_callbacks.onTapAtPosition) {
            m_callbacks.onTapAtPosition(*position);
        }
    }
}

void EditorPointerHandler::onPanStart(const std::optional<DocumentPosition> &position)
{
    // A drag has begun, so the waiting tap must not place the caret on release.
    m_pendingTap.reset();
    if (!m_basePosition) {
        m_basePosition = position;
    }
    if (m_basePosition && m_basePosition->node()) {
        m_dragNodeId = m_basePosition->node()->id();
    }
    // An extending press is excluded: its base is an end of the selection and would count as
    // inside, turning a Shift drag into a text move.
    if (!m_extending && editable() && m_basePosition && isInsideCurrentSelection(*m_basePosition)) {
        m_dragMode = PointerDragMode::movingText;
        setTransientSelection(std::nullopt);
        notify();
        return;
    }
    m_dragMode = PointerDragMode::selecting;
    if (m_basePosition) {
        // Starts collapsed at the base; updates then move the extent.
        setTransientSelection(DocumentSelection(*m_basePosition, *m_basePosition));
    }
    notify();
}

void EditorPointerHandler::onPanUpdate(const std::optional<DocumentPosition> &position,
                                       std::optional<MkSelectionBoundarySide> boundarySide)
{
    if (!m_basePosition || !position) {
        return;
    }
    if (m_dragMode == PointerDragMode::movingText) {
        setTransientSelection(std::nullopt);
        m_dropPosition = position;
        notify();
        return;
    }
    if (m_dragMode != PointerDragMode::selecting) {
        return;
    }
    setTransientSelection(DocumentSelection(*m_basePosition, *position));
    std::optional<MkSelectionBoundaryContext> context;
    // A context needs both sides; with either one unknown the range is reported without it.
    if (m_baseSide && boundarySide) {
        context = MkSelectionBoundaryContext(*m_baseSide, *boundarySide);
    }
    if (m_callbacks.onSelectionRange) {
        m_callbacks.onSelectionRange(*m_basePosition, *position, context);
    }
}

void EditorPointerHandler::onPanEnd()
{
    // Dropping on the selection itself, its ends included, moves nothing.
    if (m_dragMode == PointerDragMode::movingText && m_dropPosition && m_dropPosition->node()
        && !isInsideCurrentSelection(*m_dropPosition) && m_callbacks.execute) {
        // The command applies the offset in the selection's own node, so a drop elsewhere
        // would land at an unrelated place: only a drop into that node moves the text.
        const std::optional<DocumentSelection> selection = currentSelection();
        if (selection && selection->base().node()
            && selection->base().node()->id() == m_dropPosition->node()->id()) {
            m_callbacks.execute(MoveSelectedTextCommand(m_dropPosition->offset()));
        }
    }
    // Has to follow the move, since it wipes the drop position read above.
    clear();
    notify();
}

void EditorPointerHandler::onPanCancel(bool preservePendingTap)
{
    setTransientSelection(std::nullopt);
    // A press the recogniser turned into a tap keeps its pending tap and its extension.
    const std::optional<DocumentPosition> pendingTap = m_pendingTap;
    clearDragState();
    if (preservePendingTap) {
        m_pendingTap = pendingTap;
    } else {
        forgetExtension();
    }
    notify();
}

void EditorPointerHandler::onTapUp(const std::optional<DocumentPosition> &position,
                                   bool canActivateEditMode, bool moveCaret,
                                   std::optional<MkSelectionBoundarySide> selectionBoundarySide,
                                   const std::optional<DocumentPosition> &selectionPosition)
{
    if (m_tapSuppressed) {
        clear();
        return;
    }
    // The selection position serves just the extension below; plain and double taps use the tapped
    // position.
    const std::optional<DocumentPosition> target = selectionPosition ? selectionPosition : position;
    if (m_extensionBase && target) {
        std::optional<MkSelectionBoundaryContext> context;
        if (m_extensionSide && selectionBoundarySide) {
            context = MkSelectionBoundaryContext(*m_extensionSide, *selectionBoundarySide);
        }
        if (m_callbacks.onSelectionRange) {
            m_callbacks.onSelectionRange(*m_extensionBase, *target, context);
        }
    } else if (position) {
        if (completesDoubleTap(*position)) {
            // Forgetting the tap makes a third quick click count as a first one instead of another
            // double tap.
            forgetLastTap();
            if (m_callbacks.onDoubleTapAtPosition) {
                m_callbacks.onDoubleTapAtPosition(*position, canActivateEditMode);
            }
        } else {
            m_lastTapMicroseconds = nowMicroseconds();
            m_lastTapPosition = position;
            std::optional<DocumentPosition> tapped = position;
            // When the release is not to move the caret, only a tap held back by a press inside
            // the selection is still due. Without one this ends here, but the tap is already
            // recorded, so a second click can still complete a double tap.
            if (!moveCaret) {
                tapped = m_pendingTap;
            }
            if (!tapped) {
                clear();
                return;
            }
            if (m_callbacks.onTapAtPosition) {
                m_callbacks.onTapAtPosition(*tapped);
            }
        }
    }
    clear();
}

void EditorPointerHandler::onTapCancel()
{
    forgetExtension();
}

// Stays in force until called with false. Forgetting the last tap keeps a click from before the
// suppression from pairing with one after it.
void EditorPointerHandler::setTapSuppressed(bool suppressed)
{
    m_tapSuppressed = suppressed;
    if (suppressed) {
        forgetLastTap();
        forgetExtension();
    }
}

// ---- requests ----

void EditorPointerHandler::requestDocumentFocus()
{
    if (m_callbacks.requestKeyboardFocus) {
        m_callbacks.requestKeyboardFocus();
    }
}

void EditorPointerHandler::requestViewMode()
{
    if (m_callbacks.onViewModeRequest) {
        m_callbacks.onViewModeRequest();
    }
}

void EditorPointerHandler::activateEditModeAtPosition(const DocumentPosition &position)
{
    if (m_callbacks.onActivateEditModeAtPosition) {
        m_callbacks.onActivateEditModeAtPosition(position);
    }
}

void EditorPointerHandler::moveCaretForContextMenu(const DocumentPosition &position)
{
    // Needed besides clear(), which keeps the last tap; otherwise a click soon after could pair
    // with one made before the menu.
    forgetLastTap();
    clear();
    if (m_callbacks.onTapAtPosition) {
        m_callbacks.onTapAtPosition(position);
    }
}

std::optional<DocumentPosition> EditorPointerHandler::dropPositionForNode(const QString &nodeId) const
{
    // The id is that of the node where the drag is based. With no drag node the optional is empty
    // and differs from every id, even an empty one.
    if (m_dragNodeId != nodeId) {
        return std::nullopt;
    }
    return m_dropPosition;
}

bool EditorPointerHandler::isMovingTextInNode(const QString &nodeId) const
{
    return m_dragNodeId == nodeId && m_dragMode == PointerDragMode::movingText;
}
