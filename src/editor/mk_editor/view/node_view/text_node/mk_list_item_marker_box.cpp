/*
 * Draws the marker of a list item and turns a click on a task box into a toggle. The Marker value
 * set from outside decides everything: layout takes its line height, while painting, hit testing
 * and the description look at the task state first, then at the kind, then at the level. The
 * toggle action is kept apart from the marker, so a click needs both a task state and an action.
 */
#include "editor/mk_editor/view/node_view/text_node/mk_list_item_marker_box.h"

#include "theme/mk_theme_font.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

// The width is fixed, so a relayout is asked for just when the line height changes; other
// differences need a repaint, and an equal marker costs neither.
void MkListItemMarkerBox::setMarker(const Marker &marker)
{
    if (m_marker == marker)
        return;
    const bool resized = m_marker.lineHeight != marker.lineHeight;
    m_marker = marker;
    if (resized)
        markNeedsLayout();
    markNeedsPaint();
}

QString MkListItemMarkerBox::markerDescription() const
{
    // The task state wins over the kind, as in paint(), so an ordered item with a task state is
    // still a task.
    if (m_marker.taskChecked)
        return QStringLiteral("task");
    if (m_marker.kind == MkListMarkerKind::ordered)
        return QStringLiteral("%1.").arg(m_marker.orderedNumber.value_or(1));
    // The shapes repeat after three levels: level 4 gives 4 % 3 = 1, a ring, like level 1.
    switch (m_marker.level % 3) {
    case 0:
        return QStringLiteral("disc");
    case 1:
        return QStringLiteral("ring");
    default:
        return QStringLiteral("square");
    }
}

void MkListItemMarkerBox::performLayout()
{
    setSize(constraints().constrain({kWidth, m_marker.lineHeight}));
}

bool MkListItemMarkerBox::hitTestSelf(QPointF)
{
    // The whole box of a task takes presses, also where nothing is painted.
    return m_marker.taskChecked.has_value();
}

void MkListItemMarkerBox::handlePointerEvent(const MkPointerEvent &event)
{
    // The toggle runs on release, and only if the pointer is still inside the box, so dragging off
    // before letting go cancels it.
    if (event.type == QEvent::MouseButtonRelease && event.button == Qt::LeftButton && m_toggle
        && m_marker.taskChecked && hasSize()
        && QRectF(QPointF(0, 0), size()).contains(event.localPosition))
        m_toggle();
}

void MkListItemMarkerBox::paint(QPainter &painter, QPointF offset)
{
    const QRectF box(offset, size());
    const QPointF centre = box.center();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_marker.taskChecked) {
        const QColor color = QColor::fromRgba(mkArgbWithAlpha(m_marker.color, 220));
        const QRectF square(centre.x() - 7, centre.y() - 7, 14, 14);
        if (*m_marker.taskChecked) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawRoundedRect(square, 3, 3);
            QPainterPath check;
            check.moveTo(square.left() + 3.2, square.center().y());
            check.lineTo(square.left() + 6, square.bottom() - 3.4);
            check.lineTo(square.right() - 3, square.top() + 3.6);
            QPen pen(QColor::fromRgba(m_marker.surfaceColor), 2);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(check);
        } else {
            painter.setPen(QPen(color, 1.6));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(square, 3, 3);
        }
    } else {
        const QColor color = QColor::fromRgba(mkArgbWithAlpha(m_marker.color, 210));
        if (m_marker.kind == MkListMarkerKind::ordered) {
            painter.setPen(color);
            painter.setFont(mkFontFromTextStyle(m_marker.textStyle, QGuiApplication::font()));
            painter.setClipRect(box);
            // The right edge moves in by 8, so in a box 42 wide the number ends at 34 and longer
            // numbers grow to the left, up to the clip.
            painter.drawText(box.adjusted(0, 0, -8, 0), Qt::AlignRight | Qt::AlignVCenter,
                             markerDescription());
        } else {
            switch (m_marker.level % 3) {
            case 0:
                painter.setPen(Qt::NoPen);
                painter.setBrush(color);
                painter.drawEllipse(centre, 3.8, 3.8);
                break;
            case 1:
                painter.setPen(QPen(color, 1.4));
                painter.setBrush(Qt::NoBrush);
                painter.drawEllipse(centre, 3.6, 3.6);
                break;
            default:
                painter.fillRect(QRectF(centre.x() - 2.9, centre.y() - 2.9, 5.8, 5.8), color);
                break;
            }
        }
    }
    painter.restore();
}
