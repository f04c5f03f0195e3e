/*
 * Shows or hides the drawing toolbar over a board and keeps it in step with the board's
 * controller. Controller changes, and scrolls during drawing mode, go through scheduleRebuild,
 * which gathers them into one rebuild after a frame, while setInputs and a resize rebuild at once.
 * rebuild reads everything afresh from the controller, then either hides the layer or sets state,
 * actions, geometry and mask in one pass. The toolbar and its scroller are created together by the
 * first rebuild that has a board to show, so both pointers are null until then.
 */
#include "editor/mk_editor/view/widget/scratch_board/mk_scratch_drawing_toolbar_overlay.h"

#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_controller.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view/widget/document/mk_anchored_overlay_layer.h"
#include "editor/mk_editor/view/widget/scratch_board/mk_scratch_drawing_toolbar.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>

QRect mkScratchDrawingToolbarGeometry(const QRectF &board, QSize overlay, QSize toolbar)
{
    constexpr int margin = MkScratchDrawingToolbarOverlay::kMargin;
    const int width = std::min(toolbar.width(), std::max(0, overlay.width() - 2 * margin));
    const int height = toolbar.height();
    const int right = static_cast<int>(std::lround(board.right()));
    // With a board ending at 500, a bar 300 wide and an overlay of 800, x is 200. The inner max
    // keeps the upper bound from dropping below the margin, because std::clamp needs its bounds in
    // order.
    const int x = std::clamp(right - width, margin, std::max(margin, overlay.width() - margin - width));
    const int top = static_cast<int>(std::lround(board.top()));
    // A board top at 100 puts a bar 44 high at y 56. At 20 there is no room above, so the bar
    // starts at 20, over the board. Once the top has scrolled to -300 the bar stays at 0.
    const int y = top - height >= 0
                      ? top - height
                      : std::clamp(top, 0,
                                   std::max(0, overlay.height()
                                                   - MkScratchDrawingToolbarOverlay::kToolbarHeight));
    return QRect(x, y, width, height);
}

MkScratchDrawingToolbarOverlay::MkScratchDrawingToolbarOverlay(QWidget *parent)
    : QWidget(parent)
{
    setMask(QRegion());
    hide();
}

void MkScratchDrawingToolbarOverlay::buildToolbar()
{
    m_toolbar = new ScratchDrawingToolbar(this);
    m_scroller = new MkHorizontalOverlayViewport(m_toolbar, this);
    m_scroller->hide();
}

MkScratchDrawingToolbarOverlay::~MkScratchDrawingToolbarOverlay() = default;

QRect MkScratchDrawingToolbarOverlay::toolbarGeometry() const
{
    return m_scroller ? m_scroller->geometry() : QRect();
}

bool MkScratchDrawingToolbarOverlay::toolbarScrollsSideways() const
{
    return m_scroller && m_scroller->scrollsSideways();
}

void MkScratchDrawingToolbarOverlay::setInputs(std::shared_ptr<ScratchBoardController> controller,
                                               MkScrollPosition *scrollController)
{
    if (controller != m_controller) {
        // The old controller is disconnected before the assignment, which may drop the last
        // reference to it. An unchanged controller skips the block, so its signal is not connected
        // twice.
        if (m_controller)
            disconnect(m_controller.get(), nullptr, this, nullptr);
        m_controller = std::move(controller);
        if (m_controller) {
            connect(m_controller.get(), &ScratchBoardController::changed, this,
                    &MkScratchDrawingToolbarOverlay::scheduleRebuild);
        }
    }
    if (scrollController != m_scroll) {
        if (m_scroll)
            disconnect(m_scroll, nullptr, this, nullptr);
        m_scroll = scrollController;
        if (m_scroll) {
            connect(m_scroll, &MkScrollPosition::changed, this,
                    &MkScratchDrawingToolbarOverlay::onScroll);
        }
    }
    rebuild();
}

void MkScratchDrawingToolbarOverlay::onScroll()
{
    if (m_controller && m_controller->isDrawingMode())
        scheduleRebuild();
}

void MkScratchDrawingToolbarOverlay::scheduleRebuild()
{
    if (m_rebuildScheduled)
        return;
    // Further requests return early until the callback runs. The flag is cleared before rebuild,
    // so a change that arrives during it can schedule another.
    m_rebuildScheduled = true;
    MkFrameScheduler &frames = MkFrameScheduler::instance();
    frames.addPostFrameCallback(this, [this] {
        m_rebuildScheduled = false;
        rebuild();
    });
    frames.requestFrame();
}

void MkScratchDrawingToolbarOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_placedBoard.reset();
    rebuild();
}

void MkScratchDrawingToolbarOverlay::rebuild()
{
    const std::optional<QRectF> board =
        m_controller && m_controller->isDrawingMode() ? m_controller->globalBounds() : std::nullopt;
    if (!board || size().isEmpty()) {
        if (m_scroller)
            m_scroller->hide();
        m_placedBoard.reset();
        setMask(QRegion());
        hide();
        return;
    }
    if (!m_toolbar)
        buildToolbar();
    const ScratchBoardController &controller = *m_controller;
    // Filled by position, so the values must keep the order of the fields in State; undo is
    // offered whenever the board has strokes.
    m_toolbar->setState({controller.hasStrokes(), controller.canRedo(), controller.penColor(),
                         controller.penWidth(), controller.isEraserActive(),
                         controller.isStrokeEraserActive()});
    // The toolbar keeps these actions, so they hold the controller weakly: a press after it is
    // gone does nothing, and lock keeps it alive for the length of a call.
    const std::weak_ptr<ScratchBoardController> weak = m_controller;
    const auto with = [weak](auto action) {
        return [weak, action](auto... values) {
            if (const std::shared_ptr<ScratchBoardController> target = weak.lock())
                action(*target, values...);
        };
    };
    // Also matched by position: the two eraser handlers have the same signature, and swapping them
    // would still compile.
    m_toolbar->setActions({
        with([](ScratchBoardController &c) { c.undo(); }),
        with([](ScratchBoardController &c) { c.redo(); }),
        with([](ScratchBoardController &c) { c.clear(); }),
        with([](ScratchBoardController &c) { c.exitDrawingMode(); }),
        with([](ScratchBoardController &c, bool on) { c.setEraserActive(on); }),
        with([](ScratchBoardController &c, bool on) { c.setStrokeEraserActive(on); }),
        with([](ScratchBoardController &c, const QColor &color) { c.setPenColor(color); }),
        with([](ScratchBoardController &c, double width) { c.setPenWidth(width); }),
    });
    // The width is capped as in mkScratchDrawingToolbarGeometry, so sizeForWidth gives the height
    // for the width the bar will really have.
    const int width = std::min(m_toolbar->sizeHint().width(), std::max(0, this->width() - 2 * kMargin));
    const QRect placed =
        mkScratchDrawingToolbarGeometry(*board, size(), m_scroller->sizeForWidth(width));
    m_scroller->setGeometry(placed);
    m_scroller->show();
    m_placedBoard = board;
    setMask(QRegion(placed));
    show();
    raise();
}
