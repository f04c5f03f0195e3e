#pragma once

#include "pictavia/src/animation/painter/mk_svg_blend_mode.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class AnimatedSvgPainter;
class MkSvgCanvas;
class SvgNode;

// An image filter that a pass or a group layer draws through: it works on the finished layer,
// premultiplied ARGB32 in device pixels. The filter primitives that realise it derive from it.
class SvgImageFilter
{
public:
    virtual ~SvgImageFilter() = default;
    // Filters the layer in place; `userToLayer` maps the user space the layer was opened in onto
    // the image's pixels, for lengths such as a blur's deviation.
    virtual void apply(QImage &layer, const QTransform &userToLayer) const = 0;
};

// A colour filter: a 4 × 5 matrix, row by row, that maps each un-premultiplied pixel (r, g, b, a,
// 1) with channels in 0..1 to its new r, g, b and a, each clamped into 0..1.
class SvgColorFilter
{
public:
    using Matrix = std::array<double, 20>;

    explicit SvgColorFilter(const Matrix &matrix) : m_matrix(matrix) {}
    virtual ~SvgColorFilter() = default;

    const Matrix &matrix() const { return m_matrix; }
    // Maps every pixel of a premultiplied ARGB32 image.
    void apply(QImage &image) const;

private:
    Matrix m_matrix;
};

// The kinds of pass whose drawing an element may look up in rasters computed in advance.
enum class SvgFilterPassKind { plain, diffuseLighting, specularLighting, convolveMatrix, other };

// One realised pass of an element's filter: the element is drawn once per pass. The plain pass
// draws it as it is.
class SvgFilterPaintPass
{
public:
    virtual ~SvgFilterPaintPass() = default;
    // The pass classes of the primitives tell their kind.
    virtual SvgFilterPassKind kind() const { return SvgFilterPassKind::plain; }

    std::shared_ptr<const SvgImageFilter> imageFilter;
    std::shared_ptr<const SvgColorFilter> colorFilter;
    std::optional<SvgBlendMode> blendMode;
    QPointF offset;
    bool paintFill = true;
    bool paintStroke = true;
    std::optional<QColor> fillColor;
    std::optional<QColor> strokeColor;

    // No filter, no colour filter, no blend mode and no offset.
    bool isPlain() const;
};

using SvgFilterPasses = QList<std::shared_ptr<const SvgFilterPaintPass>>;
// Draws an element once, through the pass's image filter, colour filter and blend mode.
using SvgElementDraw = std::function<void(const SvgImageFilter *imageFilter,
                                          const SvgColorFilter *colorFilter,
                                          std::optional<SvgBlendMode> blendMode)>;

namespace SvgFilterPassRunner {

// The id inside the element's "filter" (inline style, else attribute) url(#id), else its
// trimmed text unless empty or "none".
std::optional<QString> getFilterId(SvgNode &node);
// One plain pass without a filter; none for a filter the document does not define (so nothing
// of the element is drawn); otherwise the filter's passes.
SvgFilterPasses resolveFilterPassesImpl(const AnimatedSvgPainter &painter, SvgNode &node);
bool isIdentityOnlyFilterPasses(const SvgFilterPasses &passes);
// Draws once per pass, each inside a save and restore, with the painter's pass fields set from
// the pass; the fields are put back afterwards, also when a draw throws.
void paintWithFilterPassesImpl(AnimatedSvgPainter &painter, MkSvgCanvas &canvas,
                               const SvgFilterPasses &passes, const SvgElementDraw &draw,
                               const QRectF &bounds, const std::optional<QRectF> &filterRegionClip,
                               bool isImageNode = false);

} // namespace SvgFilterPassRunner
