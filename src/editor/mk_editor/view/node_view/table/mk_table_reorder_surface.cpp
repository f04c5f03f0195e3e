/*
 * Turns hovers and mouse drags on the handle into one row or column move. A hover picks an axis
 * and index, from which the handle's rectangle is derived; a left press on it followed by enough
 * travel starts a drag with those two values. Each drag update maps the viewport position to
 * surface coordinates and finds the gap nearest the pointer, and painting derives the tint and the
 * line from that state. A release reads the result, clears the hover and drag state and only then
 * runs the command. Cancelling or disabling clears the same state without a command.
 */
#include "editor/mk_editor/view/node_view/table/mk_table_reorder_surface.h"

#include "editor/mk_editor/view/node_view/table/mk_horizontal_table_scroll_view.h"
#include "editor/mk_editor/view/node_view/table/mk_table_box.h"
#include "editor/mk_editor/view/node_view/table/mk_table_icons.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_table_column_to_insertion_index_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_table_row_to_insertion_index_command.h"
#include "foundation/mk_single_shot_timer.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>

namespace {

constexpr int kReorderMousePointerId = 0;

// Scales the alpha the colour already has instead of replacing it: a half-transparent colour at
// opacity 0.10 ends up at about 0.05.
QColor withOpacity(MkArgb color, double opacity)
{
    QColor result = QColor::fromRgba(color);
    result.setAlphaF(float(result.alphaF() * opacity));
    return result;
}

} // namespace

// Takes Escape from everyone else while a drag runs, the window's shortcuts included: it
// exists only for the drag, so the key is never held back otherwise.
class MkTableReorderSurface::EscapeFilter : public QObject
{
public:
    explicit EscapeFilter(MkTableReorderSurface &surface) : m_surface(surface)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~EscapeFilter() override
    {
        // The application object may already be gone when a surface is destroyed late in shutdown.
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        // Qt sends ShortcutOverride before it tries shortcuts. Accepting it makes Qt deliver
        // Escape as an ordinary KeyPress, and that second event is the one that cancels.
        if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
            return QObject::eventFilter(watched, event);
        if (static_cast<QKeyEvent *>(event)->key() != Qt::Key_Escape || !m_surface.isDragging())
            return QObject::eventFilter(watched, event);
        event->accept();
        if (type == QEvent::KeyPress)
            m_surface.cancelDrag();
        return true;
    }

private:
    MkTableReorderSurface &m_surface;
};

MkTableReorderSurface::MkTableReorderSurface() = default;

// Defined here because the header only forward-declares the types held by the unique_ptr members,
// and deleting them needs the complete types.
MkTableReorderSurface::~MkTableReorderSurface() = default;

void MkTableReorderSurface::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    const bool wasEnabled = m_enabled;
    m_enabled = enabled;
    // Disabling in the middle of a drag drops it without running a command, and also stops the
    // timer and the Escape filter.
    if (wasEnabled)
        clearInteraction();
    markNeedsPaint();
}

void MkTableReorderSurface::setColumnWidths(const QList<double> &widths)
{
    if (widths == m_columnWidths)
        return;
    m_columnWidths = widths;
    markNeedsPaint();
}

void MkTableReorderSurface::setTable(std::shared_ptr<MkTableBox> table)
{
    // The typed pointer is kept beside the child, since rowRects() needs the table's own
    // interface; both share ownership of the same box.
    m_table = table;
    setChild(std::move(table));
}

void MkTableReorderSurface::setColors(MkArgb primary, MkArgb surface)
{
    m_primary = primary;
    m_surface = surface;
    markNeedsPaint();
}

// ---- geometry ----------------------------------------------------------------------------------

double MkTableReorderSurface::visibleRightBoundary() const
{
    if (!hasSize())
        return 0;
    const double width = size().width();
    if (width <= 0 || !m_scrollView || !m_scrollView->hasSize() || !attached())
        return width;
    // The scroll view's right edge, brought into surface coordinates through the viewport. On a
    // surface 900 wide, an edge that maps to 500 gives 500, and one that maps to 1000 is cut to
    // 900. Without a laid-out scroll view the surface's full width counts as visible.
    const QPointF viewportRight = m_scrollView->localToViewport({m_scrollView->size().width(), 0});
    return std::clamp(viewportToLocal(viewportRight).x(), 0.0, width);
}

// The x of a gap between columns, as the sum of the widths before it. Widths 100 and 60 give 0,
// 100 and 160 for indexes 0 to 2; indexes outside that range are clamped to the nearest end.
double MkTableReorderSurface::columnBoundary(int index) const
{
    const int count = std::clamp(index, 0, int(m_columnWidths.size()));
    return std::accumulate(m_columnWidths.begin(), m_columnWidths.begin() + count, 0.0);
}

std::optional<int> MkTableReorderSurface::columnIndexAt(double x) const
{
    if (x < 0 || x > columnBoundary(int(m_columnWidths.size())))
        return std::nullopt;
    for (int index = 0; index < m_columnWidths.size(); ++index) {
        // A shared edge belongs to the column on its left: with widths 100 and 60, x = 100 is
        // column 0 and x = 160 is still column 1.
        if (x <= columnBoundary(index + 1))
            return index;
    }
    return std::nullopt;
}

QList<QRectF> MkTableReorderSurface::rowRects() const
{
    if (!hasSize() || !m_table || !m_table->hasSize())
        return {};
    QList<QRectF> rects;
    // The table reports its rows in its own coordinates; its offset moves them into the surface's,
    // which the pointer positions and painted rectangles use.
    const QPointF shift = m_table->offset();
    for (const QRectF &row : m_table->rowRects())
        rects.append(row.translated(shift));
    return rects;
}

std::optional<int> MkTableReorderSurface::rowIndexAt(double y) const
{
    const QList<QRectF> rects = rowRects();
    for (int index = 0; index < rects.size(); ++index) {
        // Both edges count, so a y on the border of two touching rows goes to the upper one. A y
        // that no row covers yields nothing.
        if (rects.at(index).top() <= y && y <= rects.at(index).bottom())
            return index;
    }
    return std::nullopt;
}

// Returns a gap, not a column, so the result runs from 0 to the column count. The middle of each
// column decides: with widths 100 and 60, x = 40 gives 0, x = 120 gives 1 and x = 130 gives 2.
int MkTableReorderSurface::columnInsertionIndexAt(double x) const
{
    for (int index = 0; index < m_columnWidths.size(); ++index) {
        if (x < columnBoundary(index) + m_columnWidths.at(index) / 2)
            return index;
    }
    return int(m_columnWidths.size());
}

int MkTableReorderSurface::rowInsertionIndexAt(double y) const
{
    const QList<QRectF> rects = rowRects();
    for (int index = 0; index < rects.size(); ++index) {
        if (y < rects.at(index).top() + rects.at(index).height() / 2)
            return index;
    }
    return int(rects.size());
}

// Derived afresh on each call from the hover state, so hit testing, cursor, tooltip and painting
// agree on where the handle is. During a drag the hover axis and index stay frozen, and the handle
// follows the pointer along its axis.
std::optional<QRectF> MkTableReorderSurface::handleRect() const
{
    if (!m_enabled || !m_hoverIndex || !m_hoverAxis || !hasSize())
        return std::nullopt;
    const int index = *m_hoverIndex;
    const bool follows = m_dragAxis == m_hoverAxis && m_dragLocalPosition.has_value();
    if (*m_hoverAxis == Axis::column) {
        if (index >= m_columnWidths.size())
            return std::nullopt;
        const double total = columnBoundary(int(m_columnWidths.size()));
        double x = follows ? m_dragLocalPosition->x()
                           : columnBoundary(index) + m_columnWidths.at(index) / 2;
        // Keeps the whole handle within the columns: at a total width of 300, a pointer at x = 5
        // puts the centre at 14. The outer max wins when the columns are together narrower than
        // the handle, a case where std::clamp would get crossed bounds.
        x = std::max(kHandleLength / 2, std::min(x, total - kHandleLength / 2));
        return QRectF(x - kHandleLength / 2, 0, kHandleLength, kHandleThickness);
    }
    const QList<QRectF> rects = rowRects();
    // Also covers an empty list, which first() and last() below rely on.
    if (index >= rects.size())
        return std::nullopt;
    double y = follows ? m_dragLocalPosition->y() : rects.at(index).center().y();
    // Only the centre is kept within the rows, so at either end the handle may reach half its
    // length beyond them.
    y = std::max(rects.first().top(), std::min(y, rects.last().bottom()));
    const double right = m_hoverRightBoundary.value_or(visibleRightBoundary());
    return QRectF(right - kHandleThickness, y - kHandleLength / 2, kHandleThickness, kHandleLength);
}

// The gaps directly before and after the dragged item leave it in place. Dragging index 1
// therefore gives nothing for gaps 1 and 2, while 0 and 3 count as moves. Both the indicator and
// the drop go through this check.
std::optional<int> MkTableReorderSurface::effectiveInsertionIndex() const
{
    if (!m_dragFromIndex || !m_dragInsertionIndex
        || !movesSomething(*m_dragFromIndex, *m_dragInsertionIndex))
        return std::nullopt;
    return m_dragInsertionIndex;
}

std::optional<QRectF> MkTableReorderSurface::sourceHighlightRect() const
{
    if (!m_dragAxis || !m_dragFromIndex || !hasSize())
        return std::nullopt;
    const int from = *m_dragFromIndex;
    if (*m_dragAxis == Axis::column) {
        // The widths and the table can be replaced while a drag runs, so the stored index is
        // checked against the present ones.
        if (from < 0 || from >= m_columnWidths.size())
            return std::nullopt;
        return QRectF(columnBoundary(from), 0, m_columnWidths.at(from), size().height());
    }
    const QList<QRectF> rects = rowRects();
    if (from < 0 || from >= rects.size())
        return std::nullopt;
    return QRectF(0, rects.at(from).top(), size().width(), rects.at(from).height());
}

std::optional<QRectF> MkTableReorderSurface::insertionIndicatorRect() const
{
    const std::optional<int> insertion = effectiveInsertionIndex();
    if (!m_dragAxis || !insertion || !hasSize())
        return std::nullopt;
    const double half = kIndicatorThickness / 2;
    if (*m_dragAxis == Axis::column)
        return QRectF(columnBoundary(*insertion) - half, 0, kIndicatorThickness, size().height());
    const QList<QRectF> rects = rowRects();
    if (rects.isEmpty())
        return std::nullopt;
    // The gap after the last row has no row below it to take a top from, so it uses the last row's
    // bottom.
    const double y = *insertion < rects.size() ? rects.at(*insertion).top() : rects.last().bottom();
    return QRectF(0, y - half, size().width(), kIndicatorThickness);
}

bool MkTableReorderSurface::isOnHandle(QPointF position) const
{
    const std::optional<QRectF> handle = handleRect();
    // Left and top edges are inside, right and bottom edges outside.
    return handle && position.x() >= handle->left() && position.x() < handle->right()
        && position.y() >= handle->top() && position.y() < handle->bottom();
}

// ---- hover -------------------------------------------------------------------------------------

void MkTableReorderSurface::handleHover(QPointF position)
{
    // A hover during a drag must not change the axis and index that the handle is drawn from.
    if (!m_enabled || isDragging())
        return;
    std::optional<Axis> axis;
    std::optional<int> index;
    std::optional<double> right;
    const double boundary = visibleRightBoundary();
    // The column band is tested first, so the corner where both bands meet offers the column
    // handle.
    if (position.y() <= kHandleBand) {
        axis = Axis::column;
        index = columnIndexAt(position.x());
    } else if (boundary - kHandleBand <= position.x() && position.x() <= boundary) {
        axis = Axis::row;
        index = rowIndexAt(position.y());
        // Stored with the hover so that the row handle keeps this x until the hover changes;
        // handleRect() prefers it over a newly computed boundary.
        right = boundary;
    }
    if (axis == m_hoverAxis && index == m_hoverIndex && right == m_hoverRightBoundary)
        return;
    m_hoverAxis = axis;
    m_hoverIndex = index;
    m_hoverRightBoundary = right;
    markNeedsPaint();
}

void MkTableReorderSurface::handleExit()
{
    if (isDragging() || (!m_hoverAxis && !m_hoverIndex))
        return;
    m_hoverAxis.reset();
    m_hoverIndex.reset();
    m_hoverRightBoundary.reset();
    markNeedsPaint();
}

// ---- dragging ----------------------------------------------------------------------------------

void MkTableReorderSurface::startDrag(Axis axis, int index)
{
    m_dragAxis = axis;
    m_dragFromIndex = index;
    // Starting at the item's own gap means no move yet, and with no local position set, a finish
    // before the first update runs no command.
    m_dragInsertionIndex = index;
    m_dragLocalPosition.reset();
    m_dragGlobalPosition.reset();
    if (!m_escapeFilter && QCoreApplication::instance())
        m_escapeFilter = std::make_unique<EscapeFilter>(*this);
    markNeedsPaint();
}

void MkTableReorderSurface::updateDrag(QPointF globalPosition)
{
    m_dragGlobalPosition = globalPosition;
    updateDragAtGlobalPosition(globalPosition);
    ensureAutoScrollTimer();
}

// Shared by pointer moves and auto-scroll steps. It leaves the timer alone, so a step can call it
// without starting another run.
void MkTableReorderSurface::updateDragAtGlobalPosition(QPointF globalPosition)
{
    if (!hasSize() || !attached() || !m_dragAxis)
        return;
    const QPointF local = viewportToLocal(globalPosition);
    const int index = *m_dragAxis == Axis::column ? columnInsertionIndexAt(local.x())
                                                  : rowInsertionIndexAt(local.y());
    if (index == m_dragInsertionIndex && m_dragLocalPosition == local)
        return;
    m_dragInsertionIndex = index;
    m_dragLocalPosition = local;
    markNeedsPaint();
}

void MkTableReorderSurface::ensureAutoScrollTimer()
{
    // Pointer moves call this repeatedly; a timer that is already running is left alone, otherwise
    // a steady stream of moves would keep postponing its step.
    if (m_dragAxis != Axis::column || isAutoScrolling())
        return;
    if (!m_autoScrollTimer) {
        const MkTimerFactory &timers = m_timers ? *m_timers : MkTimerFactory::system();
        m_autoScrollTimer = timers.createSingleShotTimer([this] {
            autoScrollColumnIfNeeded();
            // Periodic: it keeps going while the column drag lasts.
            if (m_dragAxis == Axis::column && m_autoScrollTimer)
                m_autoScrollTimer->start(std::chrono::milliseconds(kAutoScrollIntervalMs));
        });
    }
    m_autoScrollTimer->start(std::chrono::milliseconds(kAutoScrollIntervalMs));
}

bool MkTableReorderSurface::isAutoScrolling() const
{
    return m_autoScrollTimer && m_autoScrollTimer->isActive();
}

void MkTableReorderSurface::autoScrollColumnIfNeeded()
{
    if (!attached() || !m_dragGlobalPosition || m_dragAxis != Axis::column || !m_scrollView
        || !m_scrollView->hasScrollExtents())
        return;
    const double x = m_scrollView->viewportToLocal(*m_dragGlobalPosition).x();
    const double width = m_scrollView->size().width();
    double delta = 0;
    // Speed grows with the depth into the edge zone: 8 px from the left edge gives (32 - 8) / 32 =
    // 0.75 and a step of -9 px. At the edge or beyond it the full 12 px apply.
    if (x < kAutoScrollEdge)
        delta = -kAutoScrollStep * std::clamp((kAutoScrollEdge - x) / kAutoScrollEdge, 0.0, 1.0);
    else if (x > width - kAutoScrollEdge)
        delta = kAutoScrollStep * std::clamp((x - (width - kAutoScrollEdge)) / kAutoScrollEdge, 0.0, 1.0);
    if (delta == 0)
        return;
    const double current = m_scrollView->scrollOffset();
    const double next = std::clamp(current + delta, 0.0, m_scrollView->maxScrollExtent());
    if (next == current)
        return;
    m_scrollView->jumpTo(next);
    // The content moved under a resting pointer, so the same viewport position now lies over
    // another part of the table and the gap must be worked out again.
    updateDragAtGlobalPosition(*m_dragGlobalPosition);
}

void MkTableReorderSurface::finishDrag()
{
    // Everything the command needs is copied first, because clearInteraction() empties these
    // fields. Clearing before the command also means that whatever it triggers finds no drag in
    // progress.
    const std::optional<Axis> axis = m_dragAxis;
    const std::optional<int> from = m_dragFromIndex;
    const std::optional<int> insertion = effectiveInsertionIndex();
    // A release outside the surface drops nothing, and neither does one without any position
    // update.
    const bool inside = m_dragLocalPosition && hasSize() && m_dragLocalPosition->x() >= 0
        && m_dragLocalPosition->y() >= 0 && m_dragLocalPosition->x() < size().width()
        && m_dragLocalPosition->y() < size().height();
    clearInteraction();
    if (!inside || !axis || !from || !insertion || !m_executeCommand)
        return;
    if (*axis == Axis::column)
        m_executeCommand(MoveTableColumnToInsertionIndexCommand(m_tableNodeId, *from, *insertion));
    else
        m_executeCommand(MoveTableRowToInsertionIndexCommand(m_tableNodeId, *from, *insertion));
}

void MkTableReorderSurface::cancelDrag()
{
    clearInteraction();
}

void MkTableReorderSurface::clearInteraction()
{
    if (m_autoScrollTimer)
        m_autoScrollTimer->cancel();
    m_hoverAxis.reset();
    m_hoverIndex.reset();
    m_hoverRightBoundary.reset();
    m_dragAxis.reset();
    m_dragFromIndex.reset();
    m_dragInsertionIndex.reset();
    m_dragLocalPosition.reset();
    m_dragGlobalPosition.reset();
    // With the press forgotten, further moves after Escape cannot start a new drag while the
    // button is still held down.
    m_handlePressPosition.reset();
    if (m_escapeFilter) {
        // Escape may be what ends the drag, from inside the filter: it goes out of the
        // application at once and is deleted once that call has returned.
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeEventFilter(m_escapeFilter.get());
        m_escapeFilter.release()->deleteLater();
    }
    markNeedsPaint();
}

// ---- events ------------------------------------------------------------------------------------

bool MkTableReorderSurface::hitTestChildren(MkHitTestResult &result, QPointF position)
{
    // The handle lies above the table and takes every hit in its box.
    if (isOnHandle(position))
        return true;
    return MkRenderProxyBox::hitTestChildren(result, position);
}

bool MkTableReorderSurface::hitTestSelf(QPointF)
{
    // The whole surface reports hovers, over the cells' padding too.
    return true;
}

void MkTableReorderSurface::handlePointerEvent(const MkPointerEvent &event)
{
    switch (event.type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Only a left press on the handle arms a drag; a second press during one is ignored.
        if (event.button != Qt::LeftButton || !isOnHandle(event.localPosition) || isDragging())
            return;
        if (m_consumePointer)
            m_consumePointer(kReorderMousePointerId);
        // Kept in viewport coordinates, like the positions it is compared with, so that scrolling
        // content does not count as travel.
        m_handlePressPosition = event.viewportPosition;
        break;
    case QEvent::MouseMove:
        if (!m_handlePressPosition)
            return;
        if (!isDragging()) {
            const QPointF travel = event.viewportPosition - *m_handlePressPosition;
            // The distance is measured in a straight line: (1, 1) is about 1.41 and still a press,
            // (2, 0) reaches the limit and starts the drag.
            if (std::hypot(travel.x(), travel.y()) < kPanSlop || !m_hoverAxis || !m_hoverIndex)
                return;
            startDrag(*m_hoverAxis, *m_hoverIndex);
        }
        updateDrag(event.viewportPosition);
        break;
    case QEvent::MouseButtonRelease:
        if (event.button != Qt::LeftButton)
            return;
        // Reset for a plain click too, so that later moves without a button do nothing.
        m_handlePressPosition.reset();
        if (isDragging())
            finishDrag();
        break;
    default:
        break;
    }
}

void MkTableReorderSurface::handleHoverEvent(const MkPointerEvent &event)
{
    if (event.type == QEvent::HoverMove)
        handleHover(event.localPosition);
    else if (event.type == QEvent::HoverLeave)
        handleExit();
}

std::optional<Qt::CursorShape> MkTableReorderSurface::cursorAt(QPointF localPosition) const
{
    if (isDragging())
        return Qt::ClosedHandCursor;
    if (isOnHandle(localPosition))
        return Qt::OpenHandCursor;
    return std::nullopt;
}

bool MkTableReorderSurface::claimsPointerDown(QPointF localPosition) const
{
    return isOnHandle(localPosition);
}

QString MkTableReorderSurface::toolTipAt(QPointF localPosition) const
{
    if (isDragging() || !isOnHandle(localPosition) || !m_hoverAxis)
        return {};
    return *m_hoverAxis == Axis::row ? QStringLiteral("Drag row") : QStringLiteral("Drag column");
}

// ---- painting ----------------------------------------------------------------------------------

void MkTableReorderSurface::paint(QPainter &painter, QPointF offset)
{
    // The table goes first; the tint, the line and the handle are then laid over it in that order.
    MkRenderProxyBox::paint(painter, offset);
    if (const std::optional<QRectF> highlight = sourceHighlightRect())
        painter.fillRect(highlight->translated(offset), withOpacity(m_primary, 0.10));
    if (const std::optional<QRectF> indicator = insertionIndicatorRect())
        painter.fillRect(indicator->translated(offset), QColor::fromRgba(m_primary));
    const std::optional<QRectF> handle = handleRect();
    if (!handle)
        return;
    const QRectF box = handle->translated(offset);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 0x18));
    // A soft shadow: the handle's box moved down by 1 px and grown by half a pixel on each side.
    painter.drawRoundedRect(box.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5), 4, 4);
    painter.setBrush(QColor::fromRgba(m_surface));
    painter.setPen(QPen(withOpacity(m_primary, 0.65), 1));
    // Inset by half the pen's width, so the 1 px border stays within the handle's box.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.restore();
    const double iconSide = 12;
    const QRectF icon(box.center() - QPointF(iconSide / 2, iconSide / 2), QSizeF(iconSide, iconSide));
    if (m_hoverAxis == Axis::row)
        MkTableIcons::paintDragIndicator(painter, icon, QColor::fromRgba(m_primary));
    else
        MkTableIcons::paintDragHandle(painter, icon, QColor::fromRgba(m_primary));
}
