#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include "pictavia/src/animation/painter/mk_svg_coverage_mask.h"

#include <QImage>
#include <QPainter>
#include <QPainterPathStroker>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// The subpaths of a path with many of them whose points come within `reach` of the visible
// rectangle: a dash pattern can lay a hundred thousand dashes far outside the picture, and each
// would still be stroked and scanned. A subpath wholly beyond the reach draws nothing.
QPainterPath svgSubpathsNear(const QPainterPath &path, const QRectF &visible, double reach)
{
    constexpr int kCullFromElements = 512;
    if (path.elementCount() < kCullFromElements || !visible.isValid()) {
        return path;
    }
    const QRectF near = visible.adjusted(-reach, -reach, reach, reach);
    QPainterPath kept;
    kept.setFillRule(path.fillRule());
    const int count = path.elementCount();
    int start = 0;
    while (start < count) {
        int end = start + 1;
        while (end < count && path.elementAt(end).type != QPainterPath::MoveToElement) {
            ++end;
        }
        QRectF bounds(QPointF(path.elementAt(start)), QSizeF(0, 0));
        for (int at = start + 1; at < end; ++at) {
            const QPointF point = path.elementAt(at);
            bounds = bounds.united(QRectF(point, QSizeF(0, 0)));
        }
        if (bounds.adjusted(-1e-9, -1e-9, 1e-9, 1e-9).intersects(near)) {
            kept.moveTo(path.elementAt(start));
            for (int at = start + 1; at < end; ++at) {
                const QPainterPath::Element element = path.elementAt(at);
                if (element.type == QPainterPath::CurveToElement && at + 2 < end) {
                    kept.cubicTo(element, path.elementAt(at + 1), path.elementAt(at + 2));
                    at += 2;
                } else {
                    kept.lineTo(element);
                }
            }
        }
        start = end;
    }
    return kept;
}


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
            // Clamped while still a double: a huge curve's count does not fit an int.
            const int pieces = std::isfinite(wanted)
                ? int(std::clamp(wanted, 1.0, double(kMaxPieces)))
                : 1;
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
        text += QStringLiteral(" blend ") + ::toString(*blendMode);
    }
    if (imageFilter) {
        text += QStringLiteral(" imageFilter");
    }
    if (colorFilter) {
        text += QStringLiteral(" colorFilter");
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

struct MkQPainterSvgCanvas::Layer
{
    enum class Kind { coverage, group };

    Kind kind = Kind::group;
    // Over `origin` of the device of the painter below, in its pixels.
    QImage image;
    QPoint origin;
    std::unique_ptr<QPainter> painter;
    // Coverage layers: the clip rectangle in the device of the painter below.
    QRectF coverage;
    // Group layers: how the layer goes back, and the user space it was opened in.
    MkSvgPaint paint;
    QTransform userToLayer;
    int ownerSaveCount = 0;
    qint64 bytes = 0;
    // Nothing of it can reach the target.
    bool empty = false;
    // What has been drawn into it, in its pixels: only that part goes back.
    QRect dirty;
};

namespace {

// The whole pixels of `rect` (device pixels) within `area`; empty for a rectangle that is not
// finite, which a hostile transform can make.
QRect alignedWithin(const QRectF &rect, const QRect &area)
{
    if (!std::isfinite(rect.left()) || !std::isfinite(rect.top()) || !std::isfinite(rect.right())
        || !std::isfinite(rect.bottom())) {
        return QRect();
    }
    const QRectF clamped = rect.normalized().intersected(QRectF(area));
    if (clamped.isEmpty()) {
        return QRect();
    }
    return clamped.toAlignedRect().intersected(area);
}

// What a painter can reach: its device within its clip, and within `bounds` (user space) when
// given.
QRect reachableArea(QPainter &painter, const std::optional<QRectF> &bounds)
{
    const QRect device(0, 0, painter.device()->width(), painter.device()->height());
    QRect area = device;
    if (painter.hasClipping()) {
        area = alignedWithin(painter.transform().mapRect(painter.clipBoundingRect()), area);
    }
    if (bounds) {
        area = alignedWithin(painter.transform().mapRect(*bounds), area);
    }
    return area;
}

// How much of each pixel from `first` on, `count` of them, lies between `from` and `to`, in 255ths.
std::vector<int> axisCoverage(int first, int count, double from, double to)
{
    std::vector<int> coverage(size_t(std::max(count, 0)));
    for (int index = 0; index < count; ++index) {
        const double pixel = first + index;
        const double inside = std::clamp(std::min(to, pixel + 1) - std::max(from, pixel), 0.0, 1.0);
        coverage[size_t(index)] = int(std::lround(inside * 255));
    }
    return coverage;
}

// Scales the pixels of `part` by how much of each an axis-aligned rectangle covers: its area
// in a pixel is the product of its overlaps along the two axes.
void applyRectCoverage(QImage &image, const QRect &part, const QRectF &rect)
{
    const std::vector<int> columns = axisCoverage(part.left(), part.width(), rect.left(), rect.right());
    const std::vector<int> rows = axisCoverage(part.top(), part.height(), rect.top(), rect.bottom());
    for (int row = 0; row < part.height(); ++row) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(part.top() + row)) + part.left();
        const int rowCoverage = rows[size_t(row)];
        for (int column = 0; column < part.width(); ++column) {
            const int coverage = rowCoverage * columns[size_t(column)];
            if (coverage == 255 * 255) {
                continue;
            }
            const QRgb pixel = line[column];
            const auto scaled = [coverage](int channel) {
                return (channel * coverage + 255 * 255 / 2) / (255 * 255);
            };
            line[column] =
                qRgba(scaled(qRed(pixel)), scaled(qGreen(pixel)), scaled(qBlue(pixel)), scaled(qAlpha(pixel)));
        }
    }
}

// A premultiplied pixel times `factor` / 255, each channel rounded.
QRgb scaledPremultiplied(QRgb pixel, int factor)
{
    const auto scaled = [factor](int channel) { return (channel * factor + 127) / 255; };
    return qRgba(scaled(qRed(pixel)), scaled(qGreen(pixel)), scaled(qBlue(pixel)), scaled(qAlpha(pixel)));
}

} // namespace

MkQPainterSvgCanvas::MkQPainterSvgCanvas(QPainter &painter, qint64 layerBudgetBytes)
    : m_target(painter), m_layerBudgetBytes(layerBudgetBytes)
{
}

MkQPainterSvgCanvas::~MkQPainterSvgCanvas()
{
    while (!m_layers.empty()) {
        closeLayer();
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
        closeLayer();
    }
    current().restore();
    --m_saveCount;
}

std::unique_ptr<MkQPainterSvgCanvas::Layer> MkQPainterSvgCanvas::makeLayer(const QRect &area)
{
    QPainter &outer = current();
    // An empty area still gets a layer, of one pixel that is never drawn back, so the stack
    // keeps its shape.
    const QSize size = area.isEmpty() ? QSize(1, 1) : area.size();
    const qint64 bytes = qint64(size.width()) * size.height() * 4;
    if (m_liveLayerBytes + bytes > m_layerBudgetBytes) {
        return nullptr;
    }
    // Zeroed memory from the system is transparent already, and its pages are only touched
    // where something is drawn: a large layer around a small group costs little.
    void *memory = std::calloc(size_t(bytes), 1);
    if (!memory) {
        return nullptr;
    }
    auto layer = std::make_unique<Layer>();
    layer->image = QImage(static_cast<uchar *>(memory), size.width(), size.height(), size.width() * 4,
                          QImage::Format_ARGB32_Premultiplied, [](void *data) { std::free(data); }, memory);
    layer->origin = area.isEmpty() ? QPoint() : area.topLeft();
    layer->bytes = bytes;
    layer->empty = area.isEmpty();
    layer->painter = std::make_unique<QPainter>(&layer->image);
    layer->painter->setRenderHints(outer.renderHints());
    layer->userToLayer = outer.transform()
                         * QTransform::fromTranslate(-layer->origin.x(), -layer->origin.y());
    layer->painter->setTransform(layer->userToLayer);
    if (area.isEmpty()) {
        layer->painter->setClipRect(QRect(), Qt::ReplaceClip);
    }
    layer->ownerSaveCount = m_saveCount;
    m_liveLayerBytes += bytes;
    return layer;
}

bool MkQPainterSvgCanvas::saveLayer(const std::optional<QRectF> &bounds, const MkSvgPaint &paint)
{
    std::unique_ptr<Layer> layer = makeLayer(reachableArea(current(), bounds));
    if (!layer) {
        return false;
    }
    current().save();
    ++m_saveCount;
    layer->kind = Layer::Kind::group;
    layer->paint = paint;
    layer->ownerSaveCount = m_saveCount;
    m_layers.push_back(std::move(layer));
    return true;
}

void MkQPainterSvgCanvas::translate(double dx, double dy)
{
    current().translate(dx, dy);
}

void MkQPainterSvgCanvas::rotate(double radians)
{
    current().rotate(qRadiansToDegrees(radians));
}

void MkQPainterSvgCanvas::scale(double sx, double sy)
{
    current().scale(sx, sy);
}

void MkQPainterSvgCanvas::transform(const Matrix4x4 &matrix)
{
    current().setTransform(svgCanvasTransform(matrix), true);
}

QRectF MkQPainterSvgCanvas::visibleDeviceRect() const
{
    const QPainter &painter = m_layers.empty() ? m_target : *m_layers.back()->painter;
    QPoint origin;
    for (const std::unique_ptr<Layer> &layer : m_layers) {
        origin += layer->origin;
    }
    const QPaintDevice *device = painter.device();
    QRectF visible = device ? QRectF(QPointF(0, 0), QSizeF(device->width(), device->height())) : QRectF();
    if (painter.hasClipping()) {
        visible &= painter.transform().mapRect(painter.clipBoundingRect());
    }
    return visible.translated(origin);
}

QTransform MkQPainterSvgCanvas::currentTransform() const
{
    if (m_layers.empty()) {
        return m_target.transform();
    }
    // Each layer's origin is in the pixels of the one below it.
    QPoint origin;
    for (const std::unique_ptr<Layer> &layer : m_layers) {
        origin += layer->origin;
    }
    return m_layers.back()->painter->transform() * QTransform::fromTranslate(origin.x(), origin.y());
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
    QRectF clip = rect;
    QRectF device = transform.mapRect(rect);
    // Only the edges near the device matter; far ones would not even pass through an int
    // rectangle, in QPainter's clip or in the test below.
    const QPaintDevice &target = *painter.device();
    const QRectF near(-1, -1, target.width() + 2.0, target.height() + 2.0);
    bool invertible = false;
    const QTransform inverse = transform.inverted(&invertible);
    if (!near.contains(device)) {
        device = device.intersected(near);
        if (!transform.isRotating() && invertible) {
            clip = inverse.mapRect(device);
        }
    }
    if (antiAlias && QRectF(device.toAlignedRect()) != device && m_saveCount > 1
        && openCoverageLayer(clip)) {
        return;
    }
    // Past the layer budget the clip keeps to whole pixels.
    painter.setClipRect(clip, Qt::IntersectClip);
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
    markDrawn(painter.transform().mapRect(rect));
}

void MkQPainterSvgCanvas::markDrawn(const QRectF &deviceRect)
{
    if (m_layers.empty()) {
        return;
    }
    Layer &layer = *m_layers.back();
    // A pixel more on every side for anti-aliasing.
    layer.dirty |= alignedWithin(deviceRect.adjusted(-1, -1, 1, 1), layer.image.rect());
}

bool MkQPainterSvgCanvas::drawThroughFilterLayers(const MkSvgPaint &paint,
                                                  const std::function<void(const MkSvgPaint &)> &drawPlain)
{
    if (!paint.imageFilter && !paint.colorFilter) {
        return false;
    }
    // A layer applies one filter, so a paint with both takes two: the colour filter works on the
    // drawing, the image filter (a drop shadow's blur) on the coloured result.
    MkSvgPaint outer;
    outer.color = Qt::white;
    outer.blendMode = paint.blendMode;
    outer.imageFilter = paint.imageFilter;
    outer.colorFilter = paint.imageFilter ? nullptr : paint.colorFilter;
    if (!saveLayer(std::nullopt, outer)) {
        return true;
    }
    const bool inner = paint.imageFilter && paint.colorFilter;
    if (inner) {
        MkSvgPaint colored;
        colored.color = Qt::white;
        colored.colorFilter = paint.colorFilter;
        if (!saveLayer(std::nullopt, colored)) {
            restore();
            return true;
        }
    }
    MkSvgPaint plain = paint;
    plain.imageFilter = nullptr;
    plain.colorFilter = nullptr;
    plain.blendMode.reset();
    drawPlain(plain);
    if (inner) {
        restore();
    }
    restore();
    return true;
}

void MkQPainterSvgCanvas::drawPath(const QPainterPath &path, const MkSvgPaint &paint)
{
    if (drawThroughFilterLayers(paint, [&](const MkSvgPaint &plain) { drawPath(path, plain); })) {
        return;
    }
    QPainter &painter = current();
    QBrush brush(paint.color);
    double opacity = 1;
    if (paint.shader) {
        brush = *paint.shader;
        opacity = paint.color.alphaF();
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
        bool invertible = false;
        const QTransform inverse = transform.inverted(&invertible);
        const double reach = paint.strokeWidth / 2 * std::max(1.5, svgCanvasQtMiterLimit(paint.miterLimit)) + 1;
        outline = stroker.createStroke(
            invertible ? svgSubpathsNear(path, inverse.mapRect(QRectF(reachableArea(painter, std::nullopt))), reach)
                       : path);
    }
    const QPainterPath device = flattenedInDevice(outline, transform);
    if (paint.style == MkSvgPaint::Style::stroke && paint.antiAlias) {
        // A stroke's outline overlaps itself wherever contours meet or a path doubles back, and
        // QPainter sums the coverage of overlapping edges: one stroke is one mask, their union.
        if (drawStrokeMask(device, brush, opacity, paint)) {
            return;
        }
    }
    if (paint.blendMode && svgIsNonSeparableBlendMode(*paint.blendMode)) {
        // The kernel needs the shape alone: it is drawn into an image of its own first.
        const QRect area = alignedWithin(device.boundingRect(), reachableArea(painter, std::nullopt));
        if (area.isEmpty()) {
            return;
        }
        const qint64 bytes = qint64(area.width()) * area.height() * 4;
        if (m_liveLayerBytes + bytes > m_layerBudgetBytes) {
            return;
        }
        QImage shape(area.size(), QImage::Format_ARGB32_Premultiplied);
        if (shape.isNull()) {
            return;
        }
        shape.fill(Qt::transparent);
        {
            QPainter shapePainter(&shape);
            shapePainter.setRenderHint(QPainter::Antialiasing, paint.antiAlias);
            shapePainter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            shapePainter.translate(-area.topLeft());
            shapePainter.setOpacity(opacity);
            shapePainter.fillPath(device, brush);
        }
        svgCompositeImage(painter, shape, area.topLeft(), 1, paint.blendMode);
        markDrawn(QRectF(area));
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing, paint.antiAlias);
    // Pattern tiles are sampled between their pixels.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setCompositionMode(paint.blendMode ? *svgQtCompositionMode(*paint.blendMode)
                                               : QPainter::CompositionMode_SourceOver);
    painter.setOpacity(opacity);
    painter.resetTransform();
    painter.fillPath(device, brush);
    painter.setTransform(transform);
    painter.setOpacity(1);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    markDrawn(device.boundingRect());
}

bool MkQPainterSvgCanvas::drawStrokeMask(const QPainterPath &deviceOutline, const QBrush &brush, double opacity,
                                         const MkSvgPaint &paint)
{
    QPainter &painter = current();
    const QRect area = alignedWithin(deviceOutline.boundingRect(), reachableArea(painter, std::nullopt));
    if (area.isEmpty()) {
        return true;
    }
    if (m_liveLayerBytes + qint64(area.width()) * area.height() * 5 > m_layerBudgetBytes) {
        return false;
    }
    const MkSvgCoverageMask mask = svgNonZeroCoverageMask(deviceOutline, area);
    QImage shape(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (mask.alpha.isNull() || shape.isNull()) {
        return false;
    }
    // Bands of rows, each as wide as its rows' coverage: a thin slanted stroke across a large
    // picture is painted along itself, not over its whole bounding box.
    constexpr int kBandRows = 16;
    std::vector<QRect> bands;
    for (int top = 0; top < area.height(); top += kBandRows) {
        const int bottom = std::min(top + kBandRows, area.height());
        int first = area.width();
        int last = -1;
        for (int y = top; y < bottom; ++y) {
            const auto [rowFirst, rowLast] = mask.rows[size_t(y)];
            if (rowFirst <= rowLast) {
                first = std::min(first, rowFirst);
                last = std::max(last, rowLast);
            }
        }
        if (first <= last) {
            bands.push_back(QRect(first, top, last - first + 1, bottom - top));
        }
    }
    const bool nonSeparable = paint.blendMode && svgIsNonSeparableBlendMode(*paint.blendMode);
    if (nonSeparable) {
        shape.fill(Qt::transparent);
    }
    if (paint.shader) {
        QPainter shapePainter(&shape);
        shapePainter.setCompositionMode(QPainter::CompositionMode_Source);
        shapePainter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        shapePainter.translate(-area.topLeft());
        for (const QRect &band : bands) {
            shapePainter.fillRect(QRectF(band.translated(area.topLeft())), brush);
        }
    }
    const QRgb color = brush.color().rgba64().premultiplied().toArgb32();
    const int scale = int(std::lround(std::clamp(opacity, 0.0, 1.0) * 255));
    for (const QRect &band : bands) {
        for (int y = band.top(); y <= band.bottom(); ++y) {
            const uchar *coverage = mask.alpha.constScanLine(y);
            auto *line = reinterpret_cast<QRgb *>(shape.scanLine(y));
            for (int x = band.left(); x <= band.right(); ++x) {
                if (!paint.shader) {
                    // Most of a box's band is the box's inside, which the stroke leaves bare.
                    line[x] = coverage[x] == 255 ? color : coverage[x] == 0 ? 0 : scaledPremultiplied(color, coverage[x]);
                } else {
                    line[x] = scaledPremultiplied(line[x], (coverage[x] * scale + 127) / 255);
                }
            }
        }
    }
    const QTransform transform = painter.transform();
    painter.resetTransform();
    if (nonSeparable) {
        svgCompositeImage(painter, shape, area.topLeft(), 1, paint.blendMode);
    } else {
        painter.setCompositionMode(paint.blendMode ? *svgQtCompositionMode(*paint.blendMode)
                                                   : QPainter::CompositionMode_SourceOver);
        for (const QRect &band : bands) {
            painter.drawImage(area.topLeft() + band.topLeft(), shape, band);
        }
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter.setTransform(transform);
    markDrawn(QRectF(area));
    return true;
}

void MkQPainterSvgCanvas::drawImageRect(const QImage &image, const QRectF &source,
                                        const QRectF &destination, const MkSvgPaint &paint,
                                        SvgImageSampling sampling)
{
    if (image.isNull() || !(source.width() > 0) || !(source.height() > 0)
        || !(destination.width() > 0) || !(destination.height() > 0)) {
        return;
    }
    if (drawThroughFilterLayers(paint, [&](const MkSvgPaint &plain) {
            drawImageRect(image, source, destination, plain, sampling);
        })) {
        return;
    }
    if (paint.blendMode && svgIsNonSeparableBlendMode(*paint.blendMode)) {
        // The whole-colour blend modes work on a finished layer.
        if (!saveLayer(std::nullopt, paint)) {
            return;
        }
        MkSvgPaint plain;
        plain.color = Qt::white;
        plain.antiAlias = paint.antiAlias;
        drawImageRect(image, source, destination, plain, sampling);
        restore();
        return;
    }
    QPainter &painter = current();
    const QTransform transform = painter.transform();
    const QRectF device = transform.mapRect(destination);
    QImage drawn = image;
    QRectF from = source;
    if (sampling == SvgImageSampling::high
        && (device.width() * 2 < source.width() || device.height() * 2 < source.height())
        && std::isfinite(device.width()) && std::isfinite(device.height())) {
        // Bilinear sampling skips pixels when it shrinks by more than half: a smooth pre-scale
        // to the drawn size averages them all.
        const QSize size(std::max(1, int(std::ceil(device.width()))),
                         std::max(1, int(std::ceil(device.height()))));
        drawn = image.copy(source.toAlignedRect())
                    .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        from = QRectF(QPointF(0, 0), QSizeF(drawn.size()));
    }
    painter.setRenderHint(QPainter::Antialiasing, paint.antiAlias);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, sampling != SvgImageSampling::none);
    painter.setCompositionMode(paint.blendMode ? *svgQtCompositionMode(*paint.blendMode)
                                               : QPainter::CompositionMode_SourceOver);
    painter.setOpacity(paint.color.alphaF());
    painter.drawImage(destination, drawn, from);
    painter.setOpacity(1);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    markDrawn(device);
}

bool MkQPainterSvgCanvas::openCoverageLayer(const QRectF &rect)
{
    QPainter &outer = current();
    const QTransform transform = outer.transform();
    const QRect area = reachableArea(outer, rect);
    std::unique_ptr<Layer> layer = makeLayer(area);
    if (!layer) {
        return false;
    }
    layer->kind = Layer::Kind::coverage;
    layer->coverage = transform.mapRect(rect);
    m_layers.push_back(std::move(layer));
    return true;
}

void MkQPainterSvgCanvas::closeLayer()
{
    std::unique_ptr<Layer> layer = std::move(m_layers.back());
    m_layers.pop_back();
    m_liveLayerBytes -= layer->bytes;
    QPainter &painter = *layer->painter;
    const MkSvgPaint &paint = layer->paint;
    // A destination-in layer (a mask) clears what lies below wherever it is transparent, so all
    // of it goes back, drawn into or not.
    const bool keepsBelowByCoverage =
        layer->kind == Layer::Kind::group && paint.blendMode == SvgBlendMode::destinationIn;
    const bool filtered = layer->kind == Layer::Kind::group
                          && (paint.imageFilter || paint.colorFilter || keepsBelowByCoverage);
    // A filter may draw where nothing was (a flood, a colour matrix's offset): it gets it all.
    const QRect part = filtered ? layer->image.rect() : layer->dirty;
    if (layer->empty || part.isEmpty()) {
        painter.end();
        return;
    }
    painter.end();
    if (layer->kind == Layer::Kind::coverage) {
        applyRectCoverage(layer->image, part, layer->coverage.translated(-QPointF(layer->origin)));
    }
    if (paint.imageFilter) {
        paint.imageFilter->apply(layer->image, layer->userToLayer);
    } else if (paint.colorFilter) {
        paint.colorFilter->apply(layer->image);
    }
    // The kernels write into the image they composite: it must not be shared, or it would be
    // copied first.
    QImage view;
    QImage *drawnImage = &layer->image;
    QPoint at = layer->origin;
    if (!filtered && part != layer->image.rect()) {
        // The drawn part alone, as an image over the layer's own pixels.
        view = QImage(layer->image.scanLine(part.top()) + 4 * part.left(), part.width(), part.height(),
                      layer->image.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
        drawnImage = &view;
        at += part.topLeft();
    }
    QImage &drawn = *drawnImage;
    const double alpha = layer->kind == Layer::Kind::coverage ? 1.0 : paint.color.alphaF();
    svgCompositeImage(current(), drawn, at, alpha,
                      layer->kind == Layer::Kind::coverage ? std::nullopt : paint.blendMode);
    markDrawn(QRectF(QRect(at, drawn.size())));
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

bool MkRecordingSvgCanvas::saveLayer(const std::optional<QRectF> &bounds, const MkSvgPaint &paint)
{
    record(QStringLiteral("saveLayer(") + (bounds ? rectText(*bounds) : QStringLiteral("none"))
           + QStringLiteral(", ") + paint.toString() + u')');
    m_layers.append(paint);
    m_savedTransforms.append({m_transform, m_clips.size()});
    return true;
}

void MkRecordingSvgCanvas::rotate(double radians)
{
    record(QStringLiteral("rotate(") + numberText(radians) + u')');
    QTransform rotation;
    rotation.rotateRadians(radians);
    m_transform = rotation * m_transform;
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

void MkRecordingSvgCanvas::drawImageRect(const QImage &image, const QRectF &source,
                                         const QRectF &destination, const MkSvgPaint &paint,
                                         SvgImageSampling sampling)
{
    const QString samplingName = sampling == SvgImageSampling::none   ? QStringLiteral("none")
                                 : sampling == SvgImageSampling::high ? QStringLiteral("high")
                                                                      : QStringLiteral("medium");
    record(QStringLiteral("drawImageRect(") + QString::number(image.width()) + QStringLiteral(" x ")
           + QString::number(image.height()) + QStringLiteral(", ") + rectText(source)
           + QStringLiteral(" -> ") + rectText(destination) + QStringLiteral(", ") + paint.toString()
           + QStringLiteral(", ") + samplingName + u')');
    m_images.append({image.size(), source, destination, paint, sampling, m_transform});
}

void MkNullSvgCanvas::restore()
{
    if (!m_saved.isEmpty()) {
        m_transform = m_saved.takeLast();
    }
}

void MkNullSvgCanvas::translate(double dx, double dy)
{
    m_transform = QTransform::fromTranslate(dx, dy) * m_transform;
}

void MkNullSvgCanvas::rotate(double radians)
{
    QTransform rotation;
    rotation.rotateRadians(radians);
    m_transform = rotation * m_transform;
}

void MkNullSvgCanvas::scale(double sx, double sy)
{
    m_transform = QTransform::fromScale(sx, sy) * m_transform;
}

void MkNullSvgCanvas::transform(const Matrix4x4 &matrix)
{
    m_transform = svgCanvasTransform(matrix) * m_transform;
}
