/*
 * Lays out, paints and hit-tests a vertical run of render slivers in a Qt scroll area, whose
 * offset comes from a scroll position object and not from the scroll bar. Changes set dirty marks
 * and ask the frame scheduler for a layout and a paint; painting also lays out first if that is
 * still due. A layout feeds its extents to the position and then copies the result to the bar.
 * Wheel and bar moves go the other way: they jump the position, whose change signal asks for a new
 * layout. Mouse events follow a route of targets fixed at the press, while hover keeps its own
 * set.
 */
#include "editor/mk_editor/view/widget/mk_sliver_viewport.h"

#include "editor/mk_editor/view/render/mk_hit_test_result.h"
#include "editor/mk_editor/view/render/mk_render_object.h"
#include "editor/mk_editor/view/render/mk_render_sliver.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "logging/mk_app_log_catch.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <QToolTip>
#include <QHelpEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

const QString kViewportArea = QStringLiteral("document view");

} // namespace

MkSliverViewport::MkSliverViewport(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_ownPosition(new MkScrollPosition(0, this))
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(false);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            mkCatchingAndLogging(kViewportArea, QStringLiteral("Could not follow the scroll bar"),
                                 [this](int value) { handleScrollBarValue(value); }));
    // Null selects the viewport's own position and makes the change connection, so a position is
    // in place from the start.
    setScrollPosition(nullptr);
}

MkSliverViewport::~MkSliverViewport()
{
    // Slivers are shared and may outlive the viewport, so they must not stay attached to it.
    for (const std::shared_ptr<MkRenderSliver> &sliver : m_slivers)
        sliver->detachRoot();
}

void MkSliverViewport::setSlivers(std::vector<std::shared_ptr<MkRenderSliver>> slivers)
{
    // The old slivers are detached before the new ones are attached, so a sliver found in both
    // lists ends up attached.
    for (const std::shared_ptr<MkRenderSliver> &sliver : m_slivers)
        sliver->detachRoot();
    m_slivers = std::move(slivers);
    // The press route and the hover set refer to objects of the old tree, so both are ended before
    // the new one is attached.
    m_route.clear();
    deliverHover(std::nullopt);
    for (const std::shared_ptr<MkRenderSliver> &sliver : m_slivers)
        sliver->attachAsRoot(*this);
    m_needsLayout = true;
    scheduleFrame();
}

void MkSliverViewport::setScrollPosition(MkScrollPosition *position)
{
    // The former position must be disconnected, or its changes would keep asking this viewport for
    // layouts.
    disconnect(m_positionConnection);
    m_position = position ? position : m_ownPosition;
    m_positionConnection =
        connect(m_position, &MkScrollPosition::changed, this,
                mkCatchingAndLogging(kViewportArea, QStringLiteral("Could not follow a scroll"),
                                     [this] { handlePositionChanged(); }));
    m_needsLayout = true;
    scheduleFrame();
}

MkScrollPosition *MkSliverViewport::scrollPosition() const
{
    return m_position;
}

// Gives null for a disposed position. Layout then works from offset 0, and scroll input is left
// without effect.
MkScrollPosition *MkSliverViewport::livePosition() const
{
    return m_position && !m_position->isDisposed() ? m_position.data() : nullptr;
}

// The size comparison makes a layout due after a resize even before the resize event has set the
// flag.
bool MkSliverViewport::needsLayout() const
{
    return m_needsLayout || !m_dirtyBoundaries.empty() || viewport()->size() != m_lastLayoutSize;
}

void MkSliverViewport::layoutIfNeeded()
{
    if (needsLayout())
        runLayout();
}

// An object without a parent is a root, and a change there means a full layout. Other objects are
// noted as boundaries that can be laid out alone, by weak reference because they may be gone
// before the next layout.
void MkSliverViewport::renderObjectNeedsLayout(MkRenderObject &object)
{
    if (!object.parent())
        m_needsLayout = true;
    else
        m_dirtyBoundaries.push_back(object.weak_from_this());
    scheduleFrame();
}

void MkSliverViewport::renderObjectNeedsPaint()
{
    m_needsPaint = true;
    scheduleFrame();
}

void MkSliverViewport::scheduleFrame()
{
    // What the layout marks is handled when it ends; asking now would lay out again at once.
    if (m_layingOut)
        return;
    MkFrameScheduler::instance().scheduleLayoutAndPaint(
        this, [this] { layoutForFrame(); }, [this] { paintForFrame(); });
}

// While a layout that did not settle is waiting, frames skip layout until the post-frame callback
// lifts the deferral.
void MkSliverViewport::layoutForFrame()
{
    if (!m_layoutDeferred)
        layoutIfNeeded();
}

void MkSliverViewport::paintForFrame()
{
    // A hidden view still lays out, so its extents stay right, but paints nothing.
    if (!viewport()->isVisible() || !m_needsPaint)
        return;
    // Qt's repaint runs the paint event before it returns, so the painting happens within this
    // frame.
    viewport()->repaint();
}

void MkSliverViewport::runLayout()
{
    // Clears the flag even when a layout throws; if it stayed set, no further frame could be
    // scheduled.
    struct LayingOut
    {
        bool &flag;
        explicit LayingOut(bool &flag) : flag(flag) { flag = true; }
        ~LayingOut() { flag = false; }
    };
    {
        // The scope ends before the checks that follow, because scheduling does nothing while the
        // flag is set.
        LayingOut layingOut(m_layingOut);
        layoutPasses();
    }
    // A layout that dirtied something outside what it laid out asks for another pass, and a
    // layout outside a frame (a caller's) still has its result painted.
    if ((!m_layoutDeferred && needsLayout()) || (m_needsPaint && !m_painting))
        scheduleFrame();
    // Sent after the layout flag is down, so a listener that asks for another layout can schedule
    // it.
    if (MkScrollPosition *position = livePosition())
        position->dispatchPendingChange();
}

// Does the full layout when the viewport or its size calls for one, then the boundaries that are
// still dirty. When only boundaries are dirty, the slivers are not laid out from the top again.
void MkSliverViewport::layoutPasses()
{
    MkScrollPosition *position = livePosition();
    const QSize size = viewport()->size();
    const qreal width = size.width();
    const qreal height = size.height();
    if (position)
        position->applyViewportDimension(height);

    if (m_needsLayout || size != m_lastLayoutSize) {
        bool settled = false;
        // A round is repeated for two reasons: a sliver asked for a scroll correction, or the
        // position did not accept the new content extent. Each round reads the offset again. If a
        // round at 500 reports a correction of -20, the position is corrected by that amount and
        // the next round starts from whatever offset it then holds.
        for (int cycle = 0; cycle < kMaxLayoutCycles; ++cycle) {
            const qreal pixels = position ? position->pixels() : 0;
            const qreal correction = attemptLayout(pixels, width, height);
            if (correction != 0 && position) {
                position->correctBy(correction);
                continue;
            }
            if (!position || position->applyContentDimensions(m_scrollExtent)) {
                settled = true;
                break;
            }
        }
        m_lastLayoutSize = size;
        if (settled) {
            m_needsLayout = false;
            m_cycleLimitLogged = false;
        } else {
            // Endless corrections must not freeze the interface: the rest waits a frame.
            if (!m_cycleLimitLogged) {
                m_cycleLimitLogged = true;
                mkLogCurrentException(kViewportArea,
                                      QStringLiteral("The document's layout kept correcting its "
                                                     "scroll offset; the rest waits for the next "
                                                     "frame"));
            }
            m_layoutDeferred = true;
            MkFrameScheduler::instance().addPostFrameCallback(this, [this] {
                m_layoutDeferred = false;
                scheduleFrame();
            });
            // Requested directly, because this viewport's own scheduling does nothing during a
            // layout and the callback needs a frame to follow.
            MkFrameScheduler::instance().requestFrame();
        }
    }
    // Comes after the full layout, which may already have cleaned some of these boundaries; those
    // are then skipped.
    flushDirtyBoundaries();
    // Remembered so that a later change signal can be told apart: only an offset other than this
    // one needs a new layout.
    m_lastLayoutPixels = position ? position->pixels() : 0;
    syncScrollBar();
    m_needsPaint = true;
}

// Hands each sliver the part of the scroll offset, paint space and cache space left by those
// before it, and returns a correction or 0. With an offset of 250, a first sliver 200 long that
// takes up no layout space leaves 50, so the second starts 50 into its content at the viewport's
// top. With an offset of -40 and a height of 600, the content starts at 40 and 560 remains to
// paint.
qreal MkSliverViewport::attemptLayout(qreal pixels, qreal width, qreal height)
{
    // The viewport's top is `pixels` below the start of the first segment; a negative offset
    // (a correction past the start) moves the content down until the extents clamp it.
    const qreal centerOffset = -pixels;
    const qreal fullCacheExtent = height + 2 * kCacheExtent;
    const qreal centerCacheOffset = centerOffset + kCacheExtent;
    qreal scrollOffset = std::max(qreal(0), -centerOffset);
    qreal layoutOffset =
        centerOffset >= height ? centerOffset : std::clamp(centerOffset, qreal(0), height);
    const qreal initialLayoutOffset = layoutOffset;
    const qreal remainingPaintExtent = std::clamp(height - centerOffset, qreal(0), height);
    // The cache area reaches beyond both edges of the viewport. At offset 0 there is nothing above
    // to cache, which leaves the height plus one cache extent; the full amount applies once the
    // offset is at least one cache extent.
    qreal remainingCacheExtent =
        std::clamp(fullCacheExtent - centerCacheOffset, qreal(0), fullCacheExtent);
    qreal cacheOrigin = std::clamp(centerOffset, -kCacheExtent, qreal(0));

    qreal scrollExtent = 0;
    for (const std::shared_ptr<MkRenderSliver> &sliver : m_slivers) {
        const qreal sliverScrollOffset = std::max(qreal(0), scrollOffset);
        // The cache origin is zero or negative and must not reach back past the sliver's own
        // start. With an origin of -100 and a sliver scrolled by 50, it becomes -50, and the
        // difference of -50 is taken off the cache space offered.
        const qreal correctedCacheOrigin = std::max(cacheOrigin, -sliverScrollOffset);
        const qreal cacheExtentCorrection = cacheOrigin - correctedCacheOrigin;
        MkSliverConstraints constraints;
        constraints.scrollOffset = sliverScrollOffset;
        constraints.remainingPaintExtent =
            std::max(qreal(0), remainingPaintExtent - layoutOffset + initialLayoutOffset);
        constraints.crossAxisExtent = width;
        constraints.viewportMainAxisExtent = height;
        constraints.cacheOrigin = correctedCacheOrigin;
        constraints.remainingCacheExtent =
            std::max(qreal(0), remainingCacheExtent + cacheExtentCorrection);
        const MkSliverGeometry &geometry = sliver->layout(constraints);
        // A correction ends the pass at once, since everything measured so far rests on the wrong
        // offset. The stored scroll extent is left as it was.
        if (geometry.scrollOffsetCorrection && *geometry.scrollOffsetCorrection != 0)
            return *geometry.scrollOffsetCorrection;
        // A sliver that is out of sight below gets its distance in scroll extents, because the
        // layout offset grows only by the layout space used. After a first sliver 900 long, at
        // offset 0, the running offset is -900 and an invisible second sliver is placed at 900.
        if (geometry.visible || scrollOffset > 0)
            sliver->setOffset({0, layoutOffset});
        else
            sliver->setOffset({0, -scrollOffset + initialLayoutOffset});
        scrollOffset -= geometry.scrollExtent;
        layoutOffset += geometry.layoutExtent;
        if (geometry.cacheExtent != 0) {
            // What the sliver cached is taken off together with the part cut from its origin, so
            // the next sliver sees only what is left; the origin moves up towards 0 and stops
            // there.
            remainingCacheExtent -= geometry.cacheExtent - cacheExtentCorrection;
            cacheOrigin = std::min(correctedCacheOrigin + geometry.cacheExtent, qreal(0));
        }
        scrollExtent += geometry.scrollExtent;
    }
    m_scrollExtent = scrollExtent;
    return 0;
}

void MkSliverViewport::flushDirtyBoundaries()
{
    if (m_dirtyBoundaries.empty())
        return;
    // Strong references keep the objects alive while their neighbours are laid out. The list is
    // emptied before that work starts, so a boundary marked meanwhile is kept for the next layout.
    std::vector<std::shared_ptr<MkRenderObject>> dirty;
    for (const std::weak_ptr<MkRenderObject> &entry : m_dirtyBoundaries) {
        if (std::shared_ptr<MkRenderObject> object = entry.lock())
            dirty.push_back(std::move(object));
    }
    m_dirtyBoundaries.clear();
    // Outer boundaries first: laying one out may lay out (and clean) those inside it.
    std::vector<std::pair<int, std::shared_ptr<MkRenderObject>>> byDepth;
    byDepth.reserve(dirty.size());
    for (std::shared_ptr<MkRenderObject> &object : dirty)
        byDepth.emplace_back(object->depth(), std::move(object));
    std::stable_sort(byDepth.begin(), byDepth.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[depth, object] : byDepth) {
        // Skips an object that has moved to another owner or left, and one that an outer boundary
        // has already laid out.
        if (object->owner() == this && object->needsLayout())
            object->layoutAgain();
    }
}

void MkSliverViewport::syncScrollBar()
{
    MkScrollPosition *position = livePosition();
    const qreal maximum = position ? position->maxScrollExtent() : 0;
    const qreal pixels = position ? position->pixels() : 0;
    constexpr qreal kIntLimit = qreal(std::numeric_limits<int>::max());
    QScrollBar *bar = verticalScrollBar();
    // Qt's own handlers must hear the range (they show and hide the bar), so a flag rather
    // than blocked signals keeps these changes from coming back as user moves.
    m_syncingScrollBar = true;
    // The bar counts in whole numbers: the maximum is rounded up so that a last fraction of a
    // pixel has a step, and both values are capped because converting a larger one to int would be
    // undefined.
    bar->setRange(0, int(std::min(std::ceil(maximum), kIntLimit)));
    bar->setPageStep(std::max(1, viewport()->height()));
    bar->setSingleStep(int(kWheelLinePixels));
    bar->setValue(int(std::clamp(std::round(pixels), qreal(0), kIntLimit)));
    m_syncingScrollBar = false;
}

void MkSliverViewport::handlePositionChanged()
{
    MkScrollPosition *position = livePosition();
    if (!position)
        return;
    // A change that leaves the offset where the last layout used it, such as a new extent, only
    // has to reach the bar.
    if (position->pixels() != m_lastLayoutPixels) {
        m_needsLayout = true;
        scheduleFrame();
    }
    syncScrollBar();
}

void MkSliverViewport::handleScrollBarValue(int value)
{
    MkScrollPosition *position = livePosition();
    // Ignores the changes made while the bar is being synchronised, which would otherwise jump the
    // position to a rounded offset.
    if (m_syncingScrollBar || !position)
        return;
    if (m_userScrollHook)
        m_userScrollHook();
    position->jumpTo(value);
}

// Collects the targets under a point of the viewport. Slivers without a visible geometry are
// passed over, and the search stops at the first one that reports a hit.
MkHitTestResult MkSliverViewport::hitTest(QPointF viewportPosition) const
{
    MkHitTestResult result;
    // Later segments paint over earlier ones, so they are asked first.
    for (auto sliver = m_slivers.rbegin(); sliver != m_slivers.rend(); ++sliver) {
        if (!(*sliver)->hasGeometry() || !(*sliver)->geometry().visible)
            continue;
        if ((*sliver)->hitTest(result, viewportPosition - (*sliver)->offset()))
            break;
    }
    return result;
}

bool MkSliverViewport::viewportEvent(QEvent *event)
{
    // The hook sees each viewport event first; when it returns true, neither the code below nor
    // Qt's own handling runs.
    if (m_rawEventHook && m_rawEventHook(*event))
        return true;
    if (event->type() == QEvent::Leave)
        deliverHover(std::nullopt);
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString text = toolTipAt(help->pos());
        // With no text under the pointer, a tooltip still showing from another spot is hidden.
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, viewport());
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// Asks the hit targets in order, and the first one with a shape decides. No value means that none
// of them has a preference.
std::optional<Qt::CursorShape> MkSliverViewport::cursorAt(QPointF viewportPosition) const
{
    const MkHitTestResult result = hitTest(viewportPosition);
    for (const MkHitTestResult::Entry &entry : result.entries()) {
        if (std::optional<Qt::CursorShape> shape = entry.target->cursorAt(entry.localPosition))
            return shape;
    }
    return std::nullopt;
}

QString MkSliverViewport::toolTipAt(QPointF viewportPosition) const
{
    const MkHitTestResult result = hitTest(viewportPosition);
    for (const MkHitTestResult::Entry &entry : result.entries()) {
        QString text = entry.target->toolTipAt(entry.localPosition);
        if (!text.isEmpty())
            return text;
    }
    return {};
}

// One willing target anywhere in the hit list is enough, unlike the cursor and the tooltip, where
// the first answer wins.
bool MkSliverViewport::claimsPointerDownAt(QPointF viewportPosition, MkPointerDeviceKind device) const
{
    const MkHitTestResult result = hitTest(viewportPosition);
    return std::any_of(result.entries().begin(), result.entries().end(), [device](const auto &entry) {
        return entry.target->claimsPointerDownFrom(entry.localPosition, device);
    });
}

// Sends a leave to the objects no longer under the pointer, then a move to those that are. Without
// a position nothing is hit, so every object hovered before gets its leave. The set is held
// weakly, so hovering does not keep removed objects alive.
void MkSliverViewport::deliverHover(std::optional<QPointF> viewportPosition)
{
    MkHitTestResult result;
    if (viewportPosition)
        result = hitTest(*viewportPosition);
    std::vector<std::weak_ptr<MkRenderObject>> hovered;
    for (const MkHitTestResult::Entry &entry : result.entries())
        hovered.push_back(entry.target);
    // A copy: a receiver may rebuild the tree while it runs.
    const std::vector<std::weak_ptr<MkRenderObject>> previous = std::exchange(m_hovered, hovered);
    MkPointerEvent leave;
    leave.type = QEvent::HoverLeave;
    leave.viewportPosition = viewportPosition.value_or(QPointF());
    for (const std::weak_ptr<MkRenderObject> &weak : previous) {
        const std::shared_ptr<MkRenderObject> target = weak.lock();
        if (!target)
            continue;
        const bool stillHovered = std::any_of(result.entries().begin(), result.entries().end(),
                                              [&](const auto &entry) { return entry.target == target; });
        if (stillHovered)
            continue;
        // A detached object can no longer map viewport coordinates, so it gets a zero point with
        // its leave.
        leave.localPosition = target->attached() ? target->viewportToLocal(leave.viewportPosition)
                                                 : QPointF();
        mkCatchAndLog(kViewportArea, QStringLiteral("A hover event failed"),
                      [&] { target->handleHoverEvent(leave); });
    }
    MkPointerEvent move;
    move.type = QEvent::HoverMove;
    move.viewportPosition = viewportPosition.value_or(QPointF());
    for (const MkHitTestResult::Entry &entry : result.entries()) {
        move.localPosition = entry.localPosition;
        mkCatchAndLog(kViewportArea, QStringLiteral("A hover event failed"),
                      [&] { entry.target->handleHoverEvent(move); });
    }
}

void MkSliverViewport::paintEvent(QPaintEvent *event)
{
    // While this is set, a layout run from here does not schedule a frame merely for the paint
    // that is already under way.
    m_painting = true;
    // A paint of part of the viewport (under an overlay that moved) may lay out what changed,
    // but the rest of the viewport still shows the old content: the frame paints it.
    const bool wholeViewport = QRegion(viewport()->rect()).subtracted(event->region()).isEmpty();
    mkCatchAndLog(kViewportArea, QStringLiteral("Could not paint the document"), [this, wholeViewport] {
        if (!m_layoutDeferred)
            layoutIfNeeded();
        QPainter painter(viewport());
        painter.setClipRect(viewport()->rect());
        for (const std::shared_ptr<MkRenderSliver> &sliver : m_slivers) {
            if (sliver->hasGeometry() && sliver->geometry().visible)
                sliver->paint(painter, sliver->offset());
        }
        // Cleared last, so a paint that throws leaves the mark set, as does one that covers only
        // part of the viewport.
        if (wholeViewport)
            m_needsPaint = false;
    });
    m_painting = false;
}

void MkSliverViewport::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (viewport()->size() != m_lastLayoutSize) {
        m_needsLayout = true;
        scheduleFrame();
    }
}

void MkSliverViewport::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // Frames skip painting while the viewport is hidden, so it is marked again once it is shown.
    m_needsPaint = true;
    scheduleFrame();
}

void MkSliverViewport::hideEvent(QHideEvent *event)
{
    // A press whose release will never come must not hold its objects.
    m_route.clear();
    deliverHover(std::nullopt);
    QAbstractScrollArea::hideEvent(event);
}

// Uses exact pixels when the device reports them, otherwise notches of 120 units. The sign is
// turned because a positive wheel delta moves towards the start: 120 with 3 lines per notch gives
// minus three line heights.
qreal MkSliverViewport::wheelScrollDelta(const QWheelEvent &event)
{
    if (!event.pixelDelta().isNull())
        return -event.pixelDelta().y();
    return -event.angleDelta().y() / 120.0 * QApplication::wheelScrollLines() * kWheelLinePixels;
}

void MkSliverViewport::wheelEvent(QWheelEvent *event)
{
    // A sideways turn goes to what lies under the pointer (a wide table); the document itself
    // scrolls only vertically.
    const QPointF sideways = event->pixelDelta().isNull()
        ? QPointF(-event->angleDelta().x() / 120.0 * QApplication::wheelScrollLines() * kWheelLinePixels, 0)
        : QPointF(-event->pixelDelta().x(), 0);
    if (sideways.x() != 0) {
        const MkHitTestResult result = hitTest(event->position());
        MkWheelEvent wheel;
        wheel.viewportPosition = event->position();
        wheel.scrollDelta = sideways;
        // The first target to take the sideways part ends the event, including its vertical part.
        // If none does, or one throws, the vertical part is still scrolled below.
        for (const MkHitTestResult::Entry &entry : result.entries()) {
            wheel.localPosition = entry.localPosition;
            bool taken = false;
            mkCatchAndLog(kViewportArea, QStringLiteral("A wheel event failed"),
                          [&] { taken = entry.target->handleWheelEvent(wheel); });
            if (taken) {
                event->accept();
                return;
            }
        }
    }
    MkScrollPosition *position = livePosition();
    const qreal delta = wheelScrollDelta(*event);
    // An ignored wheel event goes on to the parent widget, as Qt does for events that are not
    // accepted.
    if (!position || delta == 0) {
        event->ignore();
        return;
    }
    event->accept();
    if (m_userScrollHook)
        m_userScrollHook();
    position->jumpTo(position->pixels() + delta);
}

void MkSliverViewport::mousePressEvent(QMouseEvent *event)
{
    beginPress(event);
}

// Qt sends a double click in place of the second press, so it has to begin a route as well, or the
// release after it would have no targets.
void MkSliverViewport::mouseDoubleClickEvent(QMouseEvent *event)
{
    beginPress(event);
}

void MkSliverViewport::mouseMoveEvent(QMouseEvent *event)
{
    // Hover is followed only between presses; during one, moves go to the route alone, even when
    // the pointer leaves the pressed objects.
    if (m_route.empty() && event->buttons() == Qt::NoButton) {
        deliverHover(event->position());
        if (m_hoverHook)
            m_hoverHook(event->position());
    }
    deliverToRoute(event);
}

void MkSliverViewport::mouseReleaseEvent(QMouseEvent *event)
{
    deliverToRoute(event);
    // The route is dropped after the release has been delivered, and only when no button is still
    // held.
    if (event->buttons() == Qt::NoButton)
        m_route.clear();
}

// Qt calls this when a scroll bar moves. The content is drawn from the scroll position, so there
// is nothing to shift here.
void MkSliverViewport::scrollContentsBy(int, int) {}

void MkSliverViewport::beginPress(QMouseEvent *event)
{
    // A press with no other button held starts afresh: the release of the last one went
    // elsewhere (a popup menu that the press opened took it), so that press is over.
    if (!m_route.empty() && event->buttons() == event->button())
        m_route.clear();
    // A second button during a press joins the press that is under way.
    if (m_route.empty()) {
        const MkHitTestResult result = hitTest(event->position());
        // The stored difference is the object's origin in the viewport at the press: a press at
        // (120, 80) that is (20, 30) inside the object gives (100, 50).
        for (const MkHitTestResult::Entry &entry : result.entries())
            m_route.push_back({entry.target, event->position() - entry.localPosition});
    }
    deliverToRoute(event);
}

void MkSliverViewport::deliverToRoute(QMouseEvent *event)
{
    if (m_route.empty()) {
        event->ignore();
        return;
    }
    event->accept();
    // A copy: a receiver may end the press (hide the view) while it runs.
    const std::vector<RouteEntry> route = m_route;
    MkPointerEvent pointer;
    pointer.type = event->type();
    pointer.deviceKind = mkPointerDeviceKindOf(*event);
    pointer.viewportPosition = event->position();
    pointer.button = event->button();
    pointer.buttons = event->buttons();
    pointer.modifiers = event->modifiers();
    for (const RouteEntry &entry : route) {
        // An object still in this viewport is mapped by its present place, so scrolling during a
        // drag is taken into account. One that has left it uses the origin from the press: with
        // (100, 50) stored, a pointer at (130, 90) becomes (30, 40).
        pointer.localPosition = entry.target->owner() == this
                                    ? entry.target->viewportToLocal(pointer.viewportPosition)
                                    : pointer.viewportPosition - entry.pressDelta;
        mkCatchAndLog(kViewportArea, QStringLiteral("A pointer event failed"),
                      [&] { entry.target->handlePointerEvent(pointer); });
    }
}
