/*
 * Relays toolbar commands to the attached preview and mirrors that preview's state for listeners.
 * Commands go straight through and leave the mirrored values alone; these change when
 * syncFromState reads the preview back or detach resets them, both by way of setState. The preview
 * is held as a plain pointer and not owned, so it has to detach before it is destroyed.
 */
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_controller.h"

#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_preview.h"
#include "platform/window/mk_frame_scheduler.h"

ScratchBoardController::~ScratchBoardController()
{
    dispose();
}

void ScratchBoardController::dispose()
{
    // Disposal emits nothing and keeps the last values readable. The flag also stops later calls
    // to attach and setState.
    if (m_disposed)
        return;
    m_disposed = true;
    m_preview = nullptr;
}

void ScratchBoardController::enterDrawingMode()
{
    if (m_preview)
        m_preview->enterDrawingMode();
}

void ScratchBoardController::exitDrawingMode()
{
    if (m_preview)
        m_preview->exitDrawingMode();
}

void ScratchBoardController::setPenColor(const QColor &color)
{
    if (m_preview)
        m_preview->setPenColor(color);
}

void ScratchBoardController::setPenWidth(double width)
{
    if (m_preview)
        m_preview->setPenWidth(width);
}

void ScratchBoardController::setEraserActive(bool active)
{
    if (m_preview)
        m_preview->setEraserActive(active);
}

void ScratchBoardController::setStrokeEraserActive(bool active)
{
    if (m_preview)
        m_preview->setStrokeEraserActive(active);
}

void ScratchBoardController::undo()
{
    if (m_preview)
        m_preview->undo();
}

void ScratchBoardController::redo()
{
    if (m_preview)
        m_preview->redo();
}

void ScratchBoardController::clear()
{
    if (m_preview)
        m_preview->clear();
}

std::optional<QRectF> ScratchBoardController::globalBounds() const
{
    if (!m_preview)
        return std::nullopt;
    return m_preview->viewportRect();
}

void ScratchBoardController::attach(ScratchBoardPreview &preview)
{
    if (m_disposed)
        return;
    m_preview = &preview;
    syncFromState(false);
    // Listeners rebuild views: not while the tree is being built.
    const QPointer<ScratchBoardController> self(this);
    MkFrameScheduler &frames = MkFrameScheduler::instance();
    // The preview may be gone by the time this runs, so its address is only compared, not
    // followed. A detach, a replacement or a disposal in between makes the comparison fail, and no
    // signal is sent.
    frames.addPostFrameCallback(this, [this, self, attached = &preview] {
        if (self && m_preview == attached)
            Q_EMIT changed();
    });
    frames.requestFrame();
}

void ScratchBoardController::detach(const ScratchBoardPreview &preview)
{
    // When a new preview attaches before the old one detaches, the late detach of the old one must
    // not wipe the new one's state.
    if (m_preview != &preview)
        return;
    m_preview = nullptr;
    setState(Values{});
}

void ScratchBoardController::syncFromState(bool notify)
{
    if (!m_preview)
        return;
    const ScratchBoardDocument &board = m_preview->document();
    Values values;
    values.isDrawingMode = m_preview->isDrawingMode();
    // Read-only and unreadable boards are both unavailable; hasError tells them apart.
    values.isAvailable = m_preview->isEditable() && board.isValid();
    values.hasStrokes = !board.strokes().isEmpty();
    values.canRedo = !m_preview->redoStrokes().isEmpty();
    values.hasError = !board.isValid();
    values.showGrid = board.showGrid();
    values.penColor = board.penColor();
    values.penWidth = board.penWidth();
    values.isEraserActive = m_preview->isEraserActive();
    values.isStrokeEraserActive = m_preview->isStrokeEraserActive();
    setState(values, notify);
}

void ScratchBoardController::setState(const Values &values, bool notify)
{
    if (m_disposed || values == m_values)
        return;
    // Stored before the signal, so listeners read the new values. A silent update counts as well:
    // a later notifying call with equal values emits nothing.
    m_values = values;
    if (notify)
        Q_EMIT changed();
}
