/*
 * Lays out and paints one scratch board and filters its pointer input. configure takes the
 * document, the mode and the callbacks and marks what has to be redone; performLayout derives the
 * size from the document, and paint passes both to the static paintBoard, which needs no canvas
 * object. ScratchBoardPainter draws in a fixed order, since what comes later covers what came
 * before. Pointer events change no stroke here: they are sorted by button and mode and handed to
 * the callbacks, while the canvas holds the document as const.
 */
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_canvas.h"

#include <QGuiApplication>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr int kGridSpacing = 24;
const QColor kGridColor(0xEF, 0xEF, 0xEF);
const QColor kBorderColor(0xD1, 0xD5, 0xDB);
const QColor kEmptyTextColor(0x99, 0x99, 0x99);

// Paints one board: ground, grid, the strokes on a layer of their own (so an eraser clears only
// strokes and the ground and grid show through), the outline and the empty-board text.
class ScratchBoardPainter
{
public:
    ScratchBoardPainter(const ScratchBoardDocument &document, bool isDrawingMode, bool showBorder)
        : m_document(document), m_isDrawingMode(isDrawingMode), m_showBorder(showBorder)
    {
    }

    void paint(QPainter &painter, QSizeF size) const
    {
        const QRectF rect(QPointF(0, 0), size);
        painter.fillRect(rect, Qt::white);
        if (m_document.showGrid()) {
            painter.setPen(QPen(kGridColor, 1));
            // Starts one spacing in and stops before the far edge, so no grid line falls on the
            // outline: a width of 640 gets lines at 24, 48 and so on up to 624. The added 0.5
            // centres the 1-wide pen on a pixel column instead of straddling two.
            for (int x = kGridSpacing; x < size.width(); x += kGridSpacing)
                painter.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, size.height()));
            for (int y = kGridSpacing; y < size.height(); y += kGridSpacing)
                painter.drawLine(QPointF(0, y + 0.5), QPointF(size.width(), y + 0.5));
        }
        if (!m_document.strokes().isEmpty())
            paintStrokeLayer(painter, size);
        // Drawn after the strokes so that they cannot cover it. The inset of half a pixel keeps
        // the whole line width inside the rectangle, which paintBoard clips to.
        if (m_showBorder) {
            painter.setPen(QPen(kBorderColor, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        if (!m_isDrawingMode && m_document.strokes().isEmpty()) {
            QFont font = QGuiApplication::font();
            font.setPixelSize(13);
            painter.setFont(font);
            painter.setPen(kEmptyTextColor);
            painter.drawText(rect, Qt::AlignCenter | Qt::TextWordWrap,
                             QStringLiteral("Empty scratch board"));
        }
    }

private:
    // Clear wipes whatever the painter has beneath it, so strokes drawn straight onto the target
    // would let an eraser punch through ground and grid. Here it can only wipe the transparent
    // layer, which is then laid over both.
    void paintStrokeLayer(QPainter &painter, QSizeF size) const
    {
        // The layer is sized in device pixels to stay sharp on scaled screens, and rounded up so
        // that the last partial pixel is kept: 101 units at ratio 1.25 are 126.25, hence 127
        // pixels. With the ratio set on the image, the drawing below still uses logical units.
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QSize pixels(static_cast<int>(std::ceil(size.width() * ratio)),
                           static_cast<int>(std::ceil(size.height() * ratio)));
        QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(ratio);
        // A new QImage has undefined contents, so it must be filled before anything is drawn on
        // it.
        layer.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the image is drawn, so that the layer is
            // finished when it is read.
            QPainter layerPainter(&layer);
            layerPainter.setRenderHint(QPainter::Antialiasing);
            // Maps board units to the painted size. The factor is 1 when both agree; a board 640
            // wide painted 320 wide gets 0.5.
            const double scaleX = size.width() / m_document.width();
            const double scaleY = size.height() / m_document.height();
            for (const ScratchStroke &stroke : m_document.strokes())
                paintStroke(layerPainter, stroke, scaleX, scaleY);
        }
        painter.drawImage(QPointF(0, 0), layer);
    }

    static void paintStroke(QPainter &painter, const ScratchStroke &stroke, double scaleX,
                            double scaleY)
    {
        if (stroke.points.isEmpty())
            return;
        // Set for every stroke with points, because the painter is shared and would otherwise keep
        // the mode of the stroke before. Clear ignores the stroke's colour; only its shape counts.
        painter.setCompositionMode(stroke.tool == ScratchTool::eraser
                                       ? QPainter::CompositionMode_Clear
                                       : QPainter::CompositionMode_SourceOver);
        // Only positions are scaled. Stroke widths are used as they are, so a reduced board shows
        // relatively thicker lines.
        const auto map = [&](const ScratchPoint &point) {
            return QPointF(point.x * scaleX, point.y * scaleY);
        };
        // A path with a single point has no segment to draw, so a tap becomes a filled dot as wide
        // as the line would be: width 3 gives radius 1.5.
        if (stroke.points.size() == 1) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(stroke.color);
            const double radius = stroke.width / 2;
            painter.drawEllipse(map(stroke.points.first()), radius, radius);
            return;
        }
        painter.setPen(QPen(stroke.color, stroke.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // A dot painted earlier leaves its brush on the shared painter; without this reset the
        // path would be filled as well as outlined.
        painter.setBrush(Qt::NoBrush);
        QPainterPath path(map(stroke.points.first()));
        for (qsizetype index = 1; index < stroke.points.size(); ++index)
            path.lineTo(map(stroke.points.at(index)));
        painter.drawPath(path);
    }

    // A reference, not a copy: the document must outlive this object, which paintBoard uses only
    // as a temporary.
    const ScratchBoardDocument &m_document;
    bool m_isDrawingMode;
    bool m_showBorder;
};

} // namespace

// Starts with a default board so that m_document is never null; configure keeps this up by
// replacing a null document with a blank one.
ScratchBoardCanvas::ScratchBoardCanvas() : m_document(std::make_shared<ScratchBoardDocument>()) {}

void ScratchBoardCanvas::configure(std::shared_ptr<const ScratchBoardDocument> document,
                                   bool isDrawingMode, bool showBorder, Callbacks callbacks)
{
    // Read before m_document is replaced, as the comparison below needs the previous size.
    const QSizeF oldSize(m_document->width(), m_document->height());
    m_document = document ? std::move(document) : std::make_shared<ScratchBoardDocument>();
    m_isDrawingMode = isDrawingMode;
    m_showBorder = showBorder;
    m_callbacks = std::move(callbacks);
    // A right press begun before this call is forgotten, so its release opens no menu. This holds
    // for each configuration outside drawing mode, not just for the switch.
    if (!isDrawingMode)
        m_secondaryPressed = false;
    if (oldSize != QSizeF(m_document->width(), m_document->height()))
        markNeedsLayout();
    // Repainted on every configuration: the stroke being drawn grows in place.
    markNeedsPaint();
}

void ScratchBoardCanvas::performLayout()
{
    // Whole units: a width of 640.4 is laid out as 640. Where the constraints force another size,
    // the stroke positions are scaled to it when painting.
    setSize(constraints().constrain(QSizeF(std::round(m_document->width()),
                                           std::round(m_document->height()))));
}

void ScratchBoardCanvas::paint(QPainter &painter, QPointF offset)
{
    painter.save();
    painter.translate(offset);
    paintBoard(painter, size(), *m_document, m_isDrawingMode, m_showBorder);
    painter.restore();
}

void ScratchBoardCanvas::paintBoard(QPainter &painter, QSizeF size,
                                    const ScratchBoardDocument &document, bool isDrawingMode,
                                    bool showBorder)
{
    painter.save();
    // Intersects with the clip already set, so strokes that run past the board are cut off without
    // painting outside the caller's own clip.
    painter.setClipRect(QRectF(QPointF(0, 0), size), Qt::IntersectClip);
    ScratchBoardPainter(document, isDrawingMode, showBorder).paint(painter, size);
    painter.restore();
}

bool ScratchBoardCanvas::hitTestSelf(QPointF)
{
    return true;
}

bool ScratchBoardCanvas::claimsPointerDown(QPointF) const
{
    return m_isDrawingMode;
}

std::optional<Qt::CursorShape> ScratchBoardCanvas::cursorAt(QPointF) const
{
    return m_isDrawingMode ? Qt::CrossCursor : Qt::ArrowCursor;
}

void ScratchBoardCanvas::handlePointerEvent(const MkPointerEvent &event)
{
    // The second press of a quick pair arrives as a double click; counting it as a press lets two
    // fast strokes both begin.
    const bool press = event.type == QEvent::MouseButtonPress
                       || event.type == QEvent::MouseButtonDblClick;
    // Handled before the mode check, so the menu works in either mode, and returned from in all
    // cases, so the right button never reaches the drawing callbacks.
    if (event.button == Qt::RightButton) {
        if (press) {
            m_secondaryPressed = true;
        } else if (event.type == QEvent::MouseButtonRelease && m_secondaryPressed) {
            m_secondaryPressed = false;
            if (m_callbacks.onContextMenu)
                m_callbacks.onContextMenu(event.viewportPosition);
        }
        return;
    }
    if (!m_isDrawingMode || !hasSize())
        return;
    if (press && event.button == Qt::LeftButton) {
        if (m_callbacks.onPointerDown)
            m_callbacks.onPointerDown(event, size());
    } else if (event.type == QEvent::MouseMove) {
        // Neither a button nor an earlier press is checked here, so the receiver has to know
        // whether a stroke is open.
        if (m_callbacks.onPointerMove)
            m_callbacks.onPointerMove(event, size());
    } else if ((event.type == QEvent::MouseButtonRelease && event.button == Qt::LeftButton)
               || event.type == MkPointerEvent::kCancel) {
        // A cancelled gesture ends the same way as a release; the event is passed on so that the
        // receiver can tell them apart.
        if (m_callbacks.onPointerEnd)
            m_callbacks.onPointerEnd(event);
    }
}
