#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <QImage>
#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace {

QString numberText(double value)
{
    return QString::number(value, 'g', 12);
}

QString rectText(const QRectF &rect)
{
    return numberText(rect.left()) + QStringLiteral(", ") + numberText(rect.top())
           + QStringLiteral(", ") + numberText(rect.right()) + QStringLiteral(", ")
           + numberText(rect.bottom());
}

QString flagText(bool flag)
{
    return flag ? QStringLiteral("aa") : QStringLiteral("aliased");
}

QString capText(Qt::PenCapStyle cap)
{
    return cap == Qt::RoundCap ? QStringLiteral("round")
           : cap == Qt::SquareCap ? QStringLiteral("square")
                                  : QStringLiteral("butt");
}

QString joinText(Qt::PenJoinStyle join)
{
    return join == Qt::RoundJoin ? QStringLiteral("round")
           : join == Qt::BevelJoin ? QStringLiteral("bevel")
                                   : QStringLiteral("miter");
}

// The path in device pixels with its curves cut into lines a fiftieth of a pixel close: QPainter
// flattens curves it fills to a quarter pixel, which shows along every curved edge.
QPainterPath flattenedInDevice(const QPainterPath &path, const QTransform &transform)
{
    constexpr double kTolerance = 0.02;
    constexpr int kMaxPieces = 1000;
    QPainterPath flat;
    flat.setFillRule(path.fillRule());
    QPointF current;
    for (int index = 0; index < path.elementCount(); ++index) {
        const QPainterPath::Element element = path.elementAt(index);
        const QPointF point = transform.map(QPointF(element.x, element.y));
        switch (element.type) {
        case QPainterPath::MoveToElement:
            flat.moveTo(point);
            current = point;
            break;
        case QPainterPath::LineToElement:
            flat.lineTo(point);
            current = point;
            break;
        case QPainterPath::CurveToElement: {
            if (index + 2 >= path.elementCount()) {
                return flat;
            }
            const QPointF c1 = point;
            const QPointF c2 = transform.map(QPointF(path.elementAt(index + 1).x, path.elementAt(index + 1).y));
            const QPointF end = transform.map(QPointF(path.elementAt(index + 2).x, path.elementAt(index + 2).y));
            index += 2;
            // Wang's bound: enough even steps for the curve to stay within the tolerance.
            const QPointF first = current - 2 * c1 + c2;
            const QPointF second = c1 - 2 * c2 + end;
            const double bend = std::max(std::hypot(first.x(), first.y()), std::hypot(second.x(), second.y()));
            const double wanted = std::ceil(std::sqrt(0.75 * bend / kTolerance));
            const int pieces = std::isfinite(wanted) ? std::clamp(int(wanted), 1, kMaxPieces) : 1;
            for (int step = 1; step <= pieces; ++step) {
                const double t = double(step) / pieces;
                const double u = 1 - t;
                flat.lineTo(current * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t)
                            + end * (t * t * t));
            }
            current = end;
            break;
        }
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    return flat;
}

} // namespace

QString MkSvgPaint::toString() const
{
    QString text = style == Style::fill ? QStringLiteral("fill ") : QStringLiteral("stroke ");
    text += color.name(QColor::HexArgb);
    if (style == Style::stroke) {
        text += QStringLiteral(" w") + numberText(strokeWidth) + u' ' + capText(cap) + u' '
                + joinText(join) + QStringLiteral(" m") + numberText(miterLimit);
    }
    text += u' ' + flagText(antiAlias);
    if (shader) {
        text += QStringLiteral(" shader");
    }
    if (blendMode) {
        text += QStringLiteral(" blend ") + QString::number(int(*blendMode));
    }
    return text;
}

double svgCanvasQtMiterLimit(double svgMiterLimit)
{
    // Qt's SVG miter join measures half the miter against half the width times the limit: the
    // same ratio as SVG, so the value carries over.
    return svgMiterLimit;
}

void MkSvgCanvas::restoreToCount(int count)
{
    while (saveCount() > count && saveCount() > 1) {
        restore();
    }
}

QTransform svgCanvasTransform(const Matrix4x4 &matrix)
{
    const std::array<double, 6> affine = matrix.extract2DMatrix();
    return QTransform(affine[0], affine[1], affine[2], affine[3], affine[4], affine[5]);
}

struct MkQPainterSvgCanvas::CoverageLayer
{
    QImage image;
    std::unique_ptr<QPainter> painter;
    QPainterPath coverage;
    int ownerSaveCount = 0;
};

MkQPainterSvgCanvas::MkQPainterSvgCanvas(QPainter &painter) : m_target(painter) {}

MkQPainterSvgCanvas::~MkQPainterSvgCanvas()
{
    while (!m_layers.empty()) {
        closeCoverageLayer();
    }
}

QPainter &MkQPainterSvgCanvas::current()
{
    return m_layers.empty() ? m_target : *m_layers.back()->painter;
}

void MkQPainterSvgCanvas::save()
{
    current().save();
    ++m_saveCount;
}

void MkQPainterSvgCanvas::restore()
{
    if (m_saveCount <= 1) {
        return;
    }
    while (!m_layers.empty() && m_layers.back()->ownerSaveCount == m_saveCount) {
        closeCoverageLayer();
    }
    current().restore();
    --m_saveCount;
}

void MkQPainterSvgCanvas::translate(double dx, double dy)
{
    current().translate(dx, dy);
}

void MkQPainterSvgCanvas::scale(double sx, double sy)
{
    current().scale(sx, sy);
}

void MkQPainterSvgCanvas::transform(const Matrix4x4 &matrix)
{
    current().setTransform(svgCanvasTransform(matrix), true);
}

void MkQPainterSvgCanvas::clipRect(const QRectF &rect, bool antiAlias)
{
    QPainter &painter = current();
    const QTransform &transform = painter.transform();
    if (antiAlias && transform.isRotating()) {
        // A turned rectangle is a polygon to QPainter, and polygon clips are anti-aliased.
        QPainterPath path;
        path.addRect(rect);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setClipPath(path, Qt::IntersectClip);
        return;
    }
    const QRectF device = transform.mapRect(rect);
    if (antiAlias && QRectF(device.toAlignedRect()) != device && m_saveCount > 1) {
        openCoverageLayer(rect);
        return;
    }
    painter.setClipRect(rect, Qt::IntersectClip);
}

void MkQPainterSvgCanvas::clipPath(const QPainterPath &path, bool antiAlias)
{
    QPainter &painter = current();
    painter.setRenderHint(QPainter::Antialiasing, antiAlias);
    painter.setClipPath(path, Qt::IntersectClip);
}

void MkQPainterSvgCanvas::drawRect(const QRectF &rect, const QColor &color)
{
    QPainter &painter = current();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect, color);
}

void MkQPainterSvgCanvas::drawPath(const QPainterPath &path, const MkSvgPaint &paint)
{
    QPainter &painter = current();
    painter.setRenderHint(QPainter::Antialiasing, paint.antiAlias);
    painter.setCompositionMode(paint.blendMode.value_or(QPainter::CompositionMode_SourceOver));
    QBrush brush(paint.color);
    if (paint.shader) {
        brush = *paint.shader;
        painter.setOpacity(paint.color.alphaF());
    }
    const QTransform transform = painter.transform();
    if (paint.shader) {
        brush.setTransform(brush.transform() * transform);
    }
    QPainterPath outline;
    if (paint.style == MkSvgPaint::Style::fill) {
        outline = path;
    } else {
        // QPainter flattens the curves of a stroke to a quarter pixel, which shows along every
        // curved edge; the outline is made to a fiftieth of a device pixel and filled instead.
        const double scale = std::sqrt(std::abs(transform.determinant()));
        QPainterPathStroker stroker;
        stroker.setWidth(paint.strokeWidth);
        stroker.setCapStyle(paint.cap);
        // SVG turns a miter past its limit into a bevel; Qt's plain miter would be cut short.
        stroker.setJoinStyle(paint.join == Qt::MiterJoin ? Qt::SvgMiterJoin : paint.join);
        stroker.setMiterLimit(svgCanvasQtMiterLimit(paint.miterLimit));
        stroker.setCurveThreshold(scale > 0 && std::isfinite(scale) ? std::max(0.02 / scale, 1e-6) : 0.25);
        outline = stroker.createStroke(path);
    }
    painter.resetTransform();
    painter.fillPath(flattenedInDevice(outline, transform), brush);
    painter.setTransform(transform);
    painter.setOpacity(1);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void MkQPainterSvgCanvas::openCoverageLayer(const QRectF &rect)
{
    QPainter &outer = current();
    const QTransform transform = outer.transform();
    auto layer = std::make_unique<CoverageLayer>();
    layer->image = QImage(outer.device()->width(), outer.device()->height(),
                          QImage::Format_ARGB32_Premultiplied);
    layer->image.fill(Qt::transparent);
    layer->painter = std::make_unique<QPainter>(&layer->image);
    layer->painter->setRenderHints(outer.renderHints());
    layer->painter->setClipRect(transform.mapRect(rect).toAlignedRect());
    layer->painter->setTransform(transform);
    QPainterPath coverage;
    coverage.addRect(rect);
    layer->coverage = transform.map(coverage);
    layer->ownerSaveCount = m_saveCount;
    m_layers.push_back(std::move(layer));
}

void MkQPainterSvgCanvas::closeCoverageLayer()
{
    std::unique_ptr<CoverageLayer> layer = std::move(m_layers.back());
    m_layers.pop_back();
    QPainter &painter = *layer->painter;
    painter.resetTransform();
    painter.setClipping(false);
    // DestinationIn keeps what lies under an opaque source whatever its edge coverage, so the
    // coverage is drawn into a mask first and the mask's alpha scales the layer. The layer holds
    // nothing outside the rectangle's pixel-aligned box, which the mask spans.
    const QRect box = layer->coverage.boundingRect().toAlignedRect();
    QImage mask(box.size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing, true);
        maskPainter.translate(-box.topLeft());
        maskPainter.fillPath(layer->coverage, Qt::black);
    }
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(box.topLeft(), mask);
    painter.end();
    QPainter &outer = current();
    outer.save();
    outer.resetTransform();
    outer.setCompositionMode(QPainter::CompositionMode_SourceOver);
    outer.drawImage(QPointF(0, 0), layer->image);
    outer.restore();
}

void MkRecordingSvgCanvas::save()
{
    record(QStringLiteral("save"));
    m_savedTransforms.append({m_transform, m_clips.size()});
}

void MkRecordingSvgCanvas::restore()
{
    record(QStringLiteral("restore"));
    if (!m_savedTransforms.isEmpty()) {
        const auto [transform, clipCount] = m_savedTransforms.takeLast();
        m_transform = transform;
        m_clips.resize(clipCount);
    }
}

void MkRecordingSvgCanvas::translate(double dx, double dy)
{
    record(QStringLiteral("translate(") + numberText(dx) + QStringLiteral(", ")
           + numberText(dy) + u')');
    m_transform = QTransform::fromTranslate(dx, dy) * m_transform;
}

void MkRecordingSvgCanvas::scale(double sx, double sy)
{
    record(QStringLiteral("scale(") + numberText(sx) + QStringLiteral(", ") + numberText(sy)
           + u')');
    m_transform = QTransform::fromScale(sx, sy) * m_transform;
}

void MkRecordingSvgCanvas::transform(const Matrix4x4 &matrix)
{
    const QTransform local = svgCanvasTransform(matrix);
    record(QStringLiteral("transform(") + numberText(local.m11()) + QStringLiteral(", ")
           + numberText(local.m12()) + QStringLiteral(", ") + numberText(local.m21())
           + QStringLiteral(", ") + numberText(local.m22()) + QStringLiteral(", ")
           + numberText(local.dx()) + QStringLiteral(", ") + numberText(local.dy()) + u')');
    m_transform = local * m_transform;
}

void MkRecordingSvgCanvas::clipRect(const QRectF &rect, bool antiAlias)
{
    record(QStringLiteral("clipRect(") + rectText(rect) + QStringLiteral(", ") + flagText(antiAlias)
           + u')');
    m_clips.append(m_transform.mapRect(rect));
}

void MkRecordingSvgCanvas::clipPath(const QPainterPath &path, bool antiAlias)
{
    record(QStringLiteral("clipPath(") + rectText(path.boundingRect()) + QStringLiteral(", ")
           + flagText(antiAlias) + u')');
    m_clips.append(m_transform.mapRect(path.boundingRect()));
}

void MkRecordingSvgCanvas::drawRect(const QRectF &rect, const QColor &color)
{
    record(QStringLiteral("drawRect(") + rectText(rect) + QStringLiteral(", ")
           + color.name(QColor::HexArgb) + u')');
}

void MkRecordingSvgCanvas::drawPath(const QPainterPath &path, const MkSvgPaint &paint)
{
    record(QStringLiteral("drawPath(") + rectText(path.boundingRect()) + QStringLiteral(", ")
           + paint.toString() + u')');
    m_paths.append({path, paint});
}
