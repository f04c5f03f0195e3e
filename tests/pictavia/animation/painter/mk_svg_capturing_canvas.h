#pragma once

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <QList>
#include <QRectF>
#include <QTransform>

#include <memory>

// Keeps, for every path and image drawn, where it landed: the matrix and the rectangle clips in
// force at that moment, so a test can ask where something was drawn and how it was cut.
class MkSvgCapturingCanvas : public MkRecordingSvgCanvas
{
public:
    struct Draw
    {
        // The path's bounds, or the image's destination, in user space.
        QRectF bounds;
        QTransform transform;
        QList<QRectF> clips;
        MkSvgPaint paint;
        bool isImage = false;

        QRectF deviceBounds() const { return transform.mapRect(bounds); }
        // The clips' intersection in device coordinates; none when nothing clips.
        std::optional<QRectF> clip() const
        {
            if (clips.isEmpty()) {
                return std::nullopt;
            }
            QRectF area = clips.constFirst();
            for (const QRectF &rect : clips) {
                area = area.intersected(rect);
            }
            return area;
        }
    };

    void drawPath(const QPainterPath &path, const MkSvgPaint &paint) override
    {
        m_draws.append({path.boundingRect(), currentTransform(), clips(), paint, false});
        MkRecordingSvgCanvas::drawPath(path, paint);
    }
    void drawImageRect(const QImage &image, const QRectF &source, const QRectF &destination,
                       const MkSvgPaint &paint, SvgImageSampling sampling) override
    {
        m_draws.append({destination, currentTransform(), clips(), paint, true});
        MkRecordingSvgCanvas::drawImageRect(image, source, destination, paint, sampling);
    }

    const QList<Draw> &draws() const { return m_draws; }

private:
    QList<Draw> m_draws;
};

inline std::shared_ptr<SvgDocument> mkSvgCaptureDocument(const QString &svg)
{
    return std::make_shared<SvgDocument>(SvgParser::parse(svg));
}

// Paints the document at the size of its viewBox (200 by 200 without one), so user space and
// the canvas agree.
inline void mkSvgCapturePaint(const std::shared_ptr<SvgDocument> &document, MkSvgCanvas &canvas,
                              AnimatedSvgPainter::ImageMap images = {})
{
    const QSizeF size = document->viewBox() ? document->viewBox()->size() : QSizeF(200, 200);
    AnimatedSvgPainter painter(document, std::move(images), {}, {}, std::nullopt, false);
    painter.paint(canvas, size);
}
