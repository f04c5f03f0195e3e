#pragma once

#include "pictavia/src/animation/painter/mk_svg_paint.h"
#include "pictavia/src/animation/transform/mk_transform_3d.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QStringList>
#include <QTransform>

#include <functional>

#include <memory>
#include <optional>
#include <vector>

class QPainter;

// The surface the SVG painter draws on: a stack of saved states with a count, transforms, clips
// and fills. The toolkit's QPainter stands behind it in the application; tests record the calls.
class MkSvgCanvas
{
public:
    virtual ~MkSvgCanvas() = default;

    virtual void save() = 0;
    virtual void restore() = 0;
    // 1 before any save, one more for every save not yet restored.
    virtual int saveCount() const = 0;
    // Restores until the count is `count`; a count above the current one changes nothing.
    void restoreToCount(int count);

    // Opens a layer on the same stack as save: what is drawn until the matching restore goes
    // into an offscreen image over the bounds (user space; none for the whole clip) within the
    // clip and the target, and the restore composites it with the paint's alpha, blend mode and
    // image filter, else colour filter. False when no layer was made (nothing is saved then).
    virtual bool saveLayer(const std::optional<QRectF> &bounds, const MkSvgPaint &paint) = 0;

    virtual void translate(double dx, double dy) = 0;
    // Clockwise on the screen, whose y axis points down.
    virtual void rotate(double radians) = 0;
    virtual void scale(double sx, double sy) = 0;
    // Multiplies the current matrix by the matrix's 2D affine part.
    virtual void transform(const Matrix4x4 &matrix) = 0;
    // User space to the target's pixels (row-vector convention), through any open layers.
    virtual QTransform currentTransform() const = 0;
    virtual void clipRect(const QRectF &rect, bool antiAlias = true) = 0;
    virtual void clipPath(const QPainterPath &path, bool antiAlias = true) = 0;
    virtual void drawRect(const QRectF &rect, const QColor &color) = 0;
    // Fills the path by its fill rule, or strokes it, with the paint.
    virtual void drawPath(const QPainterPath &path, const MkSvgPaint &paint) = 0;
    // Draws the source rectangle of the image (its pixels) into the destination (user space) at
    // the paint's alpha, through its blend mode and filters.
    virtual void drawImageRect(const QImage &image, const QRectF &source, const QRectF &destination,
                               const MkSvgPaint &paint, SvgImageSampling sampling) = 0;
};

// The miter limit Qt's SVG miter join takes for an SVG stroke-miterlimit.
double svgCanvasQtMiterLimit(double svgMiterLimit);

// The matrix's 2D affine part as Qt's transform.
QTransform svgCanvasTransform(const Matrix4x4 &matrix);

// Draws through a QPainter, typically one on a QImage. QPainter clips rectangles to whole pixels,
// so an anti-aliased rectangle clip that cuts pixels draws into a coverage layer instead, which
// the restore of its level composites back with the rectangle's coverage. Layers are images over
// the part of the target they can reach; the blend modes that mix whole colours read what lies
// below from that image (on a target that is not an image they draw source-over).
class MkQPainterSvgCanvas : public MkSvgCanvas
{
public:
    // The live layers of one canvas hold at most this much: nested layers multiply, and each
    // may be as large as the target.
    static constexpr qint64 kLayerBudgetBytes = qint64(512) * 1024 * 1024;

    explicit MkQPainterSvgCanvas(QPainter &painter, qint64 layerBudgetBytes = kLayerBudgetBytes);
    ~MkQPainterSvgCanvas() override;

    void save() override;
    void restore() override;
    int saveCount() const override { return m_saveCount; }
    // False, without a save, when the layer would pass the budget.
    bool saveLayer(const std::optional<QRectF> &bounds, const MkSvgPaint &paint) override;
    void translate(double dx, double dy) override;
    void rotate(double radians) override;
    void scale(double sx, double sy) override;
    void transform(const Matrix4x4 &matrix) override;
    QTransform currentTransform() const override;
    void clipRect(const QRectF &rect, bool antiAlias = true) override;
    void clipPath(const QPainterPath &path, bool antiAlias = true) override;
    void drawRect(const QRectF &rect, const QColor &color) override;
    void drawPath(const QPainterPath &path, const MkSvgPaint &paint) override;
    void drawImageRect(const QImage &image, const QRectF &source, const QRectF &destination,
                       const MkSvgPaint &paint, SvgImageSampling sampling) override;

    // The bytes of the layer images open now.
    qint64 liveLayerBytes() const { return m_liveLayerBytes; }
    // The target's pixels that a draw can reach now: the open layer (else the target) within
    // the clip's bounds, in the pixels of currentTransform.
    QRectF visibleDeviceRect() const;

private:
    struct Layer;

    QPainter &current();
    // A layer over `area` (device pixels of the current painter); none past the budget.
    std::unique_ptr<Layer> makeLayer(const QRect &area);
    bool openCoverageLayer(const QRectF &rect);
    void closeLayer();
    // Draws through layers when the paint has filters: the colour filter on the drawing first,
    // then the image filter and the blend mode on that. False when the paint has none, so the
    // caller draws directly.
    bool drawThroughFilterLayers(const MkSvgPaint &paint, const std::function<void(const MkSvgPaint &)> &drawPlain);
    // Widens the top layer's drawn part by a rectangle in its device pixels.
    void markDrawn(const QRectF &deviceRect);
    // Draws an anti-aliased stroke's outline (device pixels) through one non-zero coverage mask;
    // false when its image would pass the layer budget, so the caller fills it as a path.
    bool drawStrokeMask(const QPainterPath &deviceOutline, const QBrush &brush, double opacity,
                        const MkSvgPaint &paint);

    QPainter &m_target;
    std::vector<std::unique_ptr<Layer>> m_layers;
    int m_saveCount = 1;
    qint64 m_layerBudgetBytes;
    qint64 m_liveLayerBytes = 0;
};

// Draws nothing and makes no layers; keeps the save count and the matrix, so a walk can find
// out where things would go without drawing them.
class MkNullSvgCanvas : public MkSvgCanvas
{
public:
    void save() override { m_saved.append(m_transform); }
    void restore() override;
    int saveCount() const override { return int(m_saved.size()) + 1; }
    bool saveLayer(const std::optional<QRectF> &, const MkSvgPaint &) override { return false; }
    void translate(double dx, double dy) override;
    void rotate(double radians) override;
    void scale(double sx, double sy) override;
    void transform(const Matrix4x4 &matrix) override;
    QTransform currentTransform() const override { return m_transform; }
    void clipRect(const QRectF &, bool = true) override {}
    void clipPath(const QPainterPath &, bool = true) override {}
    void drawRect(const QRectF &, const QColor &) override {}
    void drawPath(const QPainterPath &, const MkSvgPaint &) override {}
    void drawImageRect(const QImage &, const QRectF &, const QRectF &, const MkSvgPaint &,
                       SvgImageSampling) override
    {
    }

private:
    QTransform m_transform;
    QList<QTransform> m_saved;
};

// Records every call as a line of text and keeps the current matrix, for tests.
class MkRecordingSvgCanvas : public MkSvgCanvas
{
public:
    void save() override;
    void restore() override;
    int saveCount() const override { return int(m_savedTransforms.size()) + 1; }
    bool saveLayer(const std::optional<QRectF> &bounds, const MkSvgPaint &paint) override;
    void translate(double dx, double dy) override;
    void rotate(double radians) override;
    void scale(double sx, double sy) override;
    void transform(const Matrix4x4 &matrix) override;
    void clipRect(const QRectF &rect, bool antiAlias = true) override;
    void clipPath(const QPainterPath &path, bool antiAlias = true) override;
    void drawRect(const QRectF &rect, const QColor &color) override;
    void drawPath(const QPainterPath &path, const MkSvgPaint &paint) override;
    void drawImageRect(const QImage &image, const QRectF &source, const QRectF &destination,
                       const MkSvgPaint &paint, SvgImageSampling sampling) override;

    struct ImageDraw
    {
        QSize imageSize;
        QRectF source;
        QRectF destination;
        MkSvgPaint paint;
        SvgImageSampling sampling = SvgImageSampling::medium;
        // The canvas matrix it was drawn under.
        QTransform transform;
    };

    // "save", "saveLayer(l, t, r, b | none, <paint>)", "restore", "translate(1, 2)",
    // "rotate(r)" (radians), "scale(3, 3)", "transform(a, b, c, d, e, f)",
    // "clipRect(l, t, r, b, aa)", "clipPath(l, t, r, b, aa)" (the path's bounds),
    // "drawRect(l, t, r, b, #aarrggbb)", "drawPath(l, t, r, b, <paint>)" (the path's bounds and
    // MkSvgPaint::toString), "drawImageRect(w x h, l, t, r, b -> l, t, r, b, <paint>, sampling)"
    // (the image's size, the source and the destination).
    const QStringList &calls() const { return m_calls; }
    const QList<ImageDraw> &images() const { return m_images; }
    // The paths drawn, with their paints, in order.
    const QList<std::pair<QPainterPath, MkSvgPaint>> &paths() const { return m_paths; }
    // The paints of the layers saved, in order.
    const QList<MkSvgPaint> &layers() const { return m_layers; }
    // The matrix of the calls so far, in the convention of QTransform (row vectors).
    QTransform currentTransform() const override { return m_transform; }
    // The rectangle clips in force, each in device coordinates (their bounding boxes).
    const QList<QRectF> &clips() const { return m_clips; }

protected:
    void record(QString call) { m_calls.append(std::move(call)); }

private:
    QStringList m_calls;
    QList<std::pair<QPainterPath, MkSvgPaint>> m_paths;
    QList<MkSvgPaint> m_layers;
    QList<ImageDraw> m_images;
    QTransform m_transform;
    QList<QRectF> m_clips;
    QList<std::pair<QTransform, qsizetype>> m_savedTransforms;
};
