/*
 * Shows a table through a box that may be narrower than it, shifting the table left by a clamped
 * offset. Layout gives the table its width and, when scrollable, reserves a band below it for the
 * thumb. Wheel turns, presses in the band and thumb drags all go through jumpTo, which moves the
 * child and asks for a repaint. Hit testing splits the box the same way: the band belongs to this
 * view, the rest to the table.
 */
#include "editor/mk_editor/view/node_view/table/mk_horizontal_table_scroll_view.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

void MkHorizontalTableScrollView::setTableWidth(double width)
{
    if (width == m_tableWidth)
        return;
    m_tableWidth = width;
    markNeedsLayout();
}

void MkHorizontalTableScrollView::setScrollable(bool scrollable)
{
    if (scrollable == m_scrollable)
        return;
    m_scrollable = scrollable;
    // Scrollability changes the height of the box by the band, so a repaint alone would not do.
    markNeedsLayout();
}

void MkHorizontalTableScrollView::setThumbColor(MkArgb color)
{
    if (color == m_thumbColor)
        return;
    m_thumbColor = color;
    markNeedsPaint();
}

double MkHorizontalTableScrollView::maxScrollExtent() const
{
    // Returning 0 here also makes the next layout reset the offset once scrolling is turned off.
    if (!m_scrollable || !hasSize())
        return 0;
    return std::max(0.0, m_tableWidth - size().width());
}

bool MkHorizontalTableScrollView::jumpTo(double offset)
{
    // With a table 900 wide in a window of 600 the limit is 300, so jumpTo(350) stops at 300 and a
    // second such call returns false.
    const double clamped = std::clamp(offset, 0.0, maxScrollExtent());
    if (clamped == m_scrollOffset)
        return false;
    m_scrollOffset = clamped;
    placeChild();
    markNeedsPaint();
    return true;
}

void MkHorizontalTableScrollView::placeChild()
{
    if (m_child)
        m_child->setOffset({-m_scrollOffset, 0});
}

void MkHorizontalTableScrollView::visitChildren(
    const std::function<void(MkRenderObject &)> &visitor) const
{
    if (m_child)
        visitor(*m_child.get());
}

void MkHorizontalTableScrollView::performLayout()
{
    const MkBoxConstraints &limits = constraints();
    QSizeF childSize;
    if (m_child) {
        // Only a finite, positive width is forced on the table, as equal minimum and maximum;
        // otherwise it is laid out under default constraints.
        const bool fixed = std::isfinite(m_tableWidth) && m_tableWidth > 0;
        childSize = m_child->layout(fixed ? MkBoxConstraints{m_tableWidth, m_tableWidth, 0,
                                                             MkBoxConstraints::kInfinity}
                                          : MkBoxConstraints{});
    }
    // A bounded width is taken in full even when the table is narrower; only without a bound does
    // the table's own width decide.
    const double width = limits.hasBoundedWidth() ? limits.maxWidth : childSize.width();
    const double band = m_scrollable ? kScrollBarBand : 0;
    setSize(limits.constrain({width, childSize.height() + band}));
    // This must follow setSize, because the extent is read from the new size: if the window grows
    // from 600 to 700 over a 900 wide table, an offset of 300 drops to 200.
    m_scrollOffset = std::clamp(m_scrollOffset, 0.0, maxScrollExtent());
    placeChild();
}

std::optional<MkHorizontalScrollThumb> MkHorizontalTableScrollView::thumb() const
{
    if (!m_scrollable || !hasSize() || m_tableWidth <= 0)
        return std::nullopt;
    // The bar is centred in the band: in a box 130 high the band starts at 120 and the bar at 122,
    // leaving 2 above and below its thickness of 6.
    return MkHorizontalScrollThumb{size().width(), m_tableWidth, m_scrollOffset,
                                   size().height() - kScrollBarBand
                                       + (kScrollBarBand - kScrollBarThickness) / 2,
                                   kScrollBarThickness};
}

std::optional<QRectF> MkHorizontalTableScrollView::thumbRect() const
{
    const std::optional<MkHorizontalScrollThumb> bar = thumb();
    return bar ? std::optional<QRectF>(bar->rect()) : std::nullopt;
}

void MkHorizontalTableScrollView::paint(QPainter &painter, QPointF offset)
{
    if (m_child) {
        painter.save();
        // Clipped at the sides only: the drop line under the last row reaches below the table.
        painter.setClipRect(QRectF(offset.x(), offset.y() - kScrollBarBand, size().width(),
                                   size().height() + 2 * kScrollBarBand),
                            Qt::IntersectClip);
        paintChild(*m_child.get(), painter, offset);
        painter.restore();
    }
    if (const std::optional<QRectF> thumb = thumbRect()) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(m_thumbColor));
        const double radius = kScrollBarThickness / 2;
        painter.drawRoundedRect(thumb->translated(offset), radius, radius);
        painter.restore();
    }
}

bool MkHorizontalTableScrollView::isInScrollBarBand(QPointF position) const
{
    return m_scrollable && hasSize() && position.y() >= size().height() - kScrollBarBand;
}

bool MkHorizontalTableScrollView::hitTestChildren(MkHitTestResult &result, QPointF position)
{
    // The band is refused before the child is asked, so table content reaching into it cannot take
    // the bar's presses.
    if (!m_child || isInScrollBarBand(position))
        return false;
    return hitTestChild(*m_child.get(), result, position);
}

bool MkHorizontalTableScrollView::hitTestSelf(QPointF position)
{
    return isInScrollBarBand(position);
}

void MkHorizontalTableScrollView::handlePointerEvent(const MkPointerEvent &event)
{
    switch (event.type) {
    case QEvent::MouseButtonPress:
        if (event.button != Qt::LeftButton || !isInScrollBarBand(event.localPosition))
            return;
        if (m_consumePointer)
            m_consumePointer(0);
        // A press beside the thumb first centres the thumb there; a press on it moves nothing, so
        // it can be dragged from where it was grabbed.
        if (const std::optional<MkHorizontalScrollThumb> bar = thumb();
            bar && (event.localPosition.x() < bar->rect().left() || event.localPosition.x() > bar->rect().right())) {
            jumpTo(bar->offsetCentredAt(event.localPosition.x()));
        }
        m_thumbDragStart = event.localPosition;
        // Read after the possible jump, so the drag goes on from the table's new place.
        m_thumbDragStartOffset = m_scrollOffset;
        break;
    case QEvent::MouseMove:
        // Each move is measured from the start of the drag, not from the previous event, so
        // movement lost to clamping at an end does not shift the thumb against the pointer.
        if (const std::optional<MkHorizontalScrollThumb> bar = thumb(); bar && m_thumbDragStart) {
            jumpTo(bar->offsetDraggedBy(m_thumbDragStartOffset,
                                        event.localPosition.x() - m_thumbDragStart->x()));
        }
        break;
    case QEvent::MouseButtonRelease:
        m_thumbDragStart.reset();
        break;
    default:
        break;
    }
}

bool MkHorizontalTableScrollView::handleWheelEvent(const MkWheelEvent &event)
{
    // A purely vertical turn is reported as not handled, and so is every turn while the table is
    // not scrollable.
    if (!m_scrollable || event.scrollDelta.x() == 0)
        return false;
    jumpTo(m_scrollOffset + event.scrollDelta.x());
    // Taken even at an end: the document does not scroll sideways anyway.
    return true;
}
