#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <memory>
#include <optional>

class MkHorizontalOverlayViewport;
class MkScrollPosition;
class ScratchBoardController;
class ScratchDrawingToolbar;

// Where the drawing toolbar goes over a board: right-aligned with the board and 8 px inside the
// viewport, directly above the board's box when there is room, else over the board's top edge.
QRect mkScratchDrawingToolbarGeometry(const QRectF &board, QSize overlay, QSize toolbar);

// The layer over the document's viewport that shows the drawing toolbar of the active board
// while it is in drawing mode, following the board one frame after a scroll. Only the bar takes
// the mouse: the layer is masked to it. A viewport narrower than the bar and its margins lets
// the bar scroll sideways inside itself.
class MkScratchDrawingToolbarOverlay : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMargin = 8;
    static constexpr int kToolbarHeight = 44;

    explicit MkScratchDrawingToolbarOverlay(QWidget *parent = nullptr);
    ~MkScratchDrawingToolbarOverlay() override;

    // The active controller (none) and the document's scroll position; listens to both.
    void setInputs(std::shared_ptr<ScratchBoardController> controller,
                   MkScrollPosition *scrollController);

    // Built when a board first enters drawing mode: none before, since most notes never draw.
    ScratchDrawingToolbar *toolbar() const { return m_toolbar; }
    // Where the bar is placed in the overlay (empty before it is built); it scrolls sideways
    // inside when cut narrower.
    QRect toolbarGeometry() const;
    bool toolbarScrollsSideways() const;
    const std::shared_ptr<ScratchBoardController> &controller() const { return m_controller; }
    bool isRebuildScheduled() const { return m_rebuildScheduled; }
    // Places or hides the bar now.
    void rebuild();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void scheduleRebuild();
    void onScroll();
    void buildToolbar();

    std::shared_ptr<ScratchBoardController> m_controller;
    QPointer<MkScrollPosition> m_scroll;
    ScratchDrawingToolbar *m_toolbar = nullptr;
    MkHorizontalOverlayViewport *m_scroller = nullptr;
    bool m_rebuildScheduled = false;
    std::optional<QRectF> m_placedBoard;
};
