#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_controller.h"

void ScratchBoardController::setGridShown(bool shown)
{
    if (m_disposed || m_gridShown == shown)
        return;
    m_gridShown = shown;
    Q_EMIT changed();
}

void ScratchBoardController::setPenColor(MkArgb color)
{
    if (m_disposed || m_penColor == color)
        return;
    m_penColor = color;
    Q_EMIT changed();
}

void ScratchBoardController::setPenWidth(double width)
{
    if (m_disposed || m_penWidth == width || !(width > 0))
        return;
    m_penWidth = width;
    Q_EMIT changed();
}
