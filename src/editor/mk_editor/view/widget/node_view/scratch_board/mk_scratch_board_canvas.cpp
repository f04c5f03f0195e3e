/*
 * Paints a scratch board document and passes pointer events on. The widget does not change the
 * document itself: in drawing mode a press, move or release only calls the matching callback.
 * Painting goes through a static function that takes its whole input as arguments, so the same
 * picture can be drawn on another device or at another size.
 */
#include "editor/mk_editor/view/widget/node_view/scratch_board/mk_scratch_board_canvas.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr int kGridSpacing = 24;

// Draws one stroke on the strokes' layer. Points are scaled from board to target size, while the
// stroke width is used as stored. For a board 400 wide painted at 200, scaleX is 0.5 and a point
// at x 100 lands on 50.
void paintStroke(QPainter &painter, const ScratchStroke &stroke, double scaleX, double scaleY)
{
    if (stroke.points.isEmpty()) {
        return;
    }
    // Clear makes the covered pixels transparent whatever the pen colour, so an eraser drawn
    // straight onto the board would remove the ground as well.
    painter.setCompositionMode(stroke.tool == ScratchTool::eraser
                                   ? QPainter::CompositionMode_Clear
                                   : QPainter::CompositionMode_SourceOver);
    const auto map = [&](const ScratchPoint &point) {
        return QPointF(point.x * scaleX, point.y * scaleY);
    };
    // A path of one point has no line to stroke, so a tap is drawn as a dot as wide as the pen.
    if (stroke.points.size() == 1) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(stroke.color);
        const double radius = stroke.width / 2;
        painter.drawEllipse(map(stroke.points.first()), radius, radius);
        return;
    }
    QPen pen(stroke.color, stroke.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPainterPath path(map(stroke.points.first()));
    for (qsizetype index = 1; index < stroke.points.size(); ++index) {
        path.lineTo(map(stroke.points.at(index)));
    }
    painter.drawPath(path);
}

} // namespace

ScratchBoardCanvas::ScratchBoardCanvas(ScratchBoardDocument document, bool isDrawingMode,
                                       bool showBorder, PointerCallbacks callbacks,
                                       QWidget *parent)
    : QWidget(parent), m_document(std::move(document)), m_isDrawingMode(isDrawingMode),
      m_showBorder(showBorder), m_callbacks(std::move(callbacks))
{
    // The widget is fixed at the board's rounded size: a width of 300.5 becomes 301.
    setFixedSize(sizeHint());
    setCursor(isDrawingMode ? Qt::CrossCursor : Qt::ArrowCursor);
}

QSize ScratchBoardCanvas::sizeHint() const
{
    return QSize(static_cast<int>(std::lround(m_document.width())),
                 static_cast<int>(std::lround(m_document.height())));
}

void ScratchBoardCanvas::paintBoard(QPainter &painter, QSize size,
                                    const ScratchBoardDocument &document, bool isDrawingMode,
                                    bool showBorder)
{
    const QRectF rect(QPointF(0, 0), QSizeF(size));
    painter.fillRect(rect, Qt::white);
    if (document.showGrid()) {
        painter.setPen(QPen(QColor(0xEF, 0xEF, 0xEF), 1));
        // The edges get no grid line: a width of 72 has lines at 24 and 48.
        for (int x = kGridSpacing; x < size.width(); x += kGridSpacing) {
            painter.drawLine(QPointF(x, 0), QPointF(x, size.height()));
        }
        for (int y = kGridSpacing; y < size.height(); y += kGridSpacing) {
            painter.drawLine(QPointF(0, y), QPointF(size.width(), y));
        }
    }
    if (!document.strokes().isEmpty()) {
        // The strokes are drawn on a layer of their own, so an eraser clears only strokes and
        // the ground and grid show through.
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        // The layer is sized in device pixels, so strokes stay sharp on a scaled display; with the
        // ratio set on it, painting still uses logical coordinates.
        QImage layer(size * ratio, QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(ratio);
        layer.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the layer is drawn onto the board.
            QPainter layerPainter(&layer);
            layerPainter.setRenderHint(QPainter::Antialiasing);
            const double scaleX = size.width() / document.width();
            const double scaleY = size.height() / document.height();
            // Order matters: an eraser clears only the strokes drawn before it.
            for (const ScratchStroke &stroke : document.strokes()) {
                paintStroke(layerPainter, stroke, scaleX, scaleY);
            }
        }
        painter.drawImage(QPointF(0, 0), layer);
    }
    if (showBorder) {
        painter.setPen(QPen(QColor(0xD1, 0xD5, 0xDB), 1));
        painter.setBrush(Qt::NoBrush);
        // Half a pixel inwards keeps the 1-pixel line fully inside the rectangle.
        painter.drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    if (!isDrawingMode && document.strokes().isEmpty()) {
        QFont font = painter.font();
        font.setPixelSize(13);
        painter.setFont(font);
        painter.setPen(QColor(0x99, 0x99, 0x99));
        painter.drawText(rect, Qt::AlignCenter | Qt::TextWordWrap,
                         QStringLiteral("Empty scratch board"));
    }
}

void ScratchBoardCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBoard(painter, size(), m_document, m_isDrawingMode, m_showBorder);
}

void ScratchBoardCanvas::mousePressEvent(QMouseEvent *event)
{
    if (m_isDrawingMode && m_callbacks.onPointerDown) {
        m_callbacks.onPointerDown(event, size());
    }
    // The base handler ignores the event, so the press also goes on to the parent widget.
    QWidget::mousePressEvent(event);
}

void ScratchBoardCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (m_isDrawingMode && m_callbacks.onPointerMove) {
        m_callbacks.onPointerMove(event, size());
    }
    QWidget::mouseMoveEvent(event);
}

void ScratchBoardCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_isDrawingMode && m_callbacks.onPointerEnd) {
        m_callbacks.onPointerEnd(event);
    }
    QWidget::mouseReleaseEvent(event);
}
