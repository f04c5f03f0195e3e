#pragma once

#include "editor/mk_editor/view/render/mk_pointer_event.h"
#include "editor/mk_editor/view/render/mk_render_owner.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QWheelEvent>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MkHitTestResult;
class MkRenderObject;
class MkRenderSliver;
class MkScrollPosition;

// The scroll view of the editor: one widget that lays out, paints and hit-tests a list of
// scroll segments (render slivers) over an MkScrollPosition. Its coordinates are the
// viewport widget's logical coordinates, so the scroll view's box has its top at 0.
//
// Layout runs in the frame scheduler's layout phase (or first thing in a system paint event):
// a segment that asks for a scroll-offset correction has it applied and the list laid out
// again, at most kMaxLayoutCycles times per frame; then the scroll bar follows the position.
// A press hit-tests the segments, and every event of that press goes to the objects hit,
// innermost first, until the release.
class MkSliverViewport : public QAbstractScrollArea, public MkRenderOwner
{
    Q_OBJECT

public:
    // Content is laid out this far beyond each edge of the viewport.
    static constexpr qreal kCacheExtent = 250;
    static constexpr int kMaxLayoutCycles = 10;
    // A wheel notch without pixel delta moves by wheelScrollLines lines of this height.
    static constexpr qreal kWheelLinePixels = 48;
    // How far one wheel event scrolls the content (positive down).
    static qreal wheelScrollDelta(const QWheelEvent &event);

    explicit MkSliverViewport(QWidget *parent = nullptr);
    ~MkSliverViewport() override;

    void setSlivers(std::vector<std::shared_ptr<MkRenderSliver>> slivers);
    const std::vector<std::shared_ptr<MkRenderSliver>> &slivers() const { return m_slivers; }

    // The position to scroll (not owned); nullptr returns to the view's own. A disposed or
    // destroyed position leaves the view at offset 0, deaf to scrolling.
    void setScrollPosition(MkScrollPosition *position);
    MkScrollPosition *scrollPosition() const;

    // Called before a scroll-bar drag or a wheel step moves the position.
    void setUserScrollHook(std::function<void()> hook) { m_userScrollHook = std::move(hook); }
    // Sees every event of the viewport widget first; true consumes it.
    void setRawEventHook(std::function<bool(QEvent &)> hook) { m_rawEventHook = std::move(hook); }
    // Called after a move without a press was handed to the objects under the pointer.
    void setHoverHook(std::function<void(QPointF)> hook) { m_hoverHook = std::move(hook); }

    bool needsLayout() const;
    // Lays out now when anything is dirty (what a frame's layout phase does).
    void layoutIfNeeded();
    // The segments' scroll extents at the last layout.
    qreal scrollExtent() const { return m_scrollExtent; }
    // The objects under a point of the viewport, innermost first, in the last layout.
    MkHitTestResult hitTest(QPointF viewportPosition) const;
    // The cursor and tooltip that the objects under a point ask for, innermost first.
    std::optional<Qt::CursorShape> cursorAt(QPointF viewportPosition) const;
    QString toolTipAt(QPointF viewportPosition) const;
    bool claimsPointerDownAt(QPointF viewportPosition,
                             MkPointerDeviceKind device = MkPointerDeviceKind::mouse) const;

    void renderObjectNeedsLayout(MkRenderObject &object) override;
    void renderObjectNeedsPaint() override;

protected:
    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // The content is painted at the position's offset, never scrolled as pixels.
    void scrollContentsBy(int dx, int dy) override;

private:
    struct RouteEntry
    {
        std::shared_ptr<MkRenderObject> target;
        // Viewport position minus local position at the press, for a target that left the tree.
        QPointF pressDelta;
    };

    MkScrollPosition *livePosition() const;
    void scheduleFrame();
    void layoutForFrame();
    void paintForFrame();
    void runLayout();
    void layoutPasses();
    qreal attemptLayout(qreal pixels, qreal width, qreal height);
    void flushDirtyBoundaries();
    void syncScrollBar();
    void handlePositionChanged();
    void handleScrollBarValue(int value);
    void beginPress(QMouseEvent *event);
    void deliverToRoute(QMouseEvent *event);
    // Hover moves to the objects under the point and a leave to those no longer under it (all
    // of them without a point).
    void deliverHover(std::optional<QPointF> viewportPosition);

    std::vector<std::shared_ptr<MkRenderSliver>> m_slivers;
    MkScrollPosition *m_ownPosition;
    QPointer<MkScrollPosition> m_position;
    QMetaObject::Connection m_positionConnection;
    std::vector<std::weak_ptr<MkRenderObject>> m_dirtyBoundaries;
    std::vector<RouteEntry> m_route;
    std::vector<std::weak_ptr<MkRenderObject>> m_hovered;
    std::function<void()> m_userScrollHook;
    std::function<bool(QEvent &)> m_rawEventHook;
    std::function<void(QPointF)> m_hoverHook;
    qreal m_scrollExtent = 0;
    qreal m_lastLayoutPixels = 0;
    QSize m_lastLayoutSize;
    bool m_needsLayout = true;
    bool m_needsPaint = true;
    // The cycle limit was reached: the rest waits for the next frame's layout.
    bool m_layoutDeferred = false;
    bool m_cycleLimitLogged = false;
    bool m_syncingScrollBar = false;
    bool m_layingOut = false;
    bool m_painting = false;
};
