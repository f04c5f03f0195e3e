#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <QPainter>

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

} // namespace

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

void MkQPainterSvgCanvas::save()
{
    m_painter.save();
    ++m_saveCount;
}

void MkQPainterSvgCanvas::restore()
{
    if (m_saveCount > 1) {
        m_painter.restore();
        --m_saveCount;
    }
}

void MkQPainterSvgCanvas::translate(double dx, double dy)
{
    m_painter.translate(dx, dy);
}

void MkQPainterSvgCanvas::scale(double sx, double sy)
{
    m_painter.scale(sx, sy);
}

void MkQPainterSvgCanvas::transform(const Matrix4x4 &matrix)
{
    m_painter.setTransform(svgCanvasTransform(matrix), true);
}

void MkQPainterSvgCanvas::clipRect(const QRectF &rect, bool antiAlias)
{
    m_painter.setRenderHint(QPainter::Antialiasing, antiAlias);
    m_painter.setClipRect(rect, Qt::IntersectClip);
}

void MkQPainterSvgCanvas::clipPath(const QPainterPath &path, bool antiAlias)
{
    m_painter.setRenderHint(QPainter::Antialiasing, antiAlias);
    m_painter.setClipPath(path, Qt::IntersectClip);
}

void MkQPainterSvgCanvas::drawRect(const QRectF &rect, const QColor &color)
{
    m_painter.setRenderHint(QPainter::Antialiasing, true);
    m_painter.fillRect(rect, color);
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
