#pragma once

#include "pictavia/src/animation/filters/mk_svg_filters.h"
#include "pictavia/src/animation/painter/mk_svg_blend_mode.h"
#include "pictavia/src/animation/painter/mk_svg_raster_effects.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVariant>
#include <QString>
#include <QTransform>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class AnimatedSvgPainter;
class LightingProcessor;
class MkSvgCanvas;
class SvgDocument;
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

// A colour filter: a 4 × 5 matrix, row by row, that maps each un-premultiplied pixel (r, g, b, a)
// with channels in 0..1 to its new r, g, b and a, each clamped into 0..1. The fifth column is an
// offset in 0..255 units, the canvas's convention.
class SvgColorFilter
{
public:
    using Matrix = std::array<double, 20>;

    explicit SvgColorFilter(const Matrix &matrix) : m_matrix(matrix) {}
    virtual ~SvgColorFilter() = default;

    const Matrix &matrix() const { return m_matrix; }
    // Maps every pixel of a premultiplied ARGB32 image.
    virtual void apply(QImage &image) const;

private:
    Matrix m_matrix;
};

// A colour filter of one colour blended over the source: source-in keeps the source's alpha and
// replaces its colour, source replaces both.
class SvgBlendColorFilter : public SvgColorFilter
{
public:
    enum class Mode { sourceIn, source };

    explicit SvgBlendColorFilter(const QColor &color, Mode mode = Mode::sourceIn);

    const QColor &color() const { return m_color; }
    Mode mode() const { return m_mode; }

private:
    QColor m_color;
    Mode m_mode;
};

// A Gaussian blur of deviations in user units; the layer's transform scales them to pixels.
class SvgBlurImageFilter : public SvgImageFilter
{
public:
    SvgBlurImageFilter(double sigmaX, double sigmaY, SvgTileMode tileMode = SvgTileMode::decal)
        : m_sigmaX(sigmaX), m_sigmaY(sigmaY), m_tileMode(tileMode)
    {
    }

    void apply(QImage &layer, const QTransform &userToLayer) const override;
    double sigmaX() const { return m_sigmaX; }
    double sigmaY() const { return m_sigmaY; }
    SvgTileMode tileMode() const { return m_tileMode; }

private:
    double m_sigmaX;
    double m_sigmaY;
    SvgTileMode m_tileMode;
};

// A dilate or erode of radii in user units; the layer's transform scales them to pixels.
class SvgMorphologyImageFilter : public SvgImageFilter
{
public:
    SvgMorphologyImageFilter(SvgMorphologyOperator morphologyOperator, double radiusX, double radiusY)
        : m_operator(morphologyOperator), m_radiusX(radiusX), m_radiusY(radiusY)
    {
    }

    void apply(QImage &layer, const QTransform &userToLayer) const override;
    SvgMorphologyOperator morphologyOperator() const { return m_operator; }
    double radiusX() const { return m_radiusX; }
    double radiusY() const { return m_radiusY; }

private:
    SvgMorphologyOperator m_operator;
    double m_radiusX;
    double m_radiusY;
};

// A colour filter applied as one step of an image filter.
class SvgColorFilterImageFilter : public SvgImageFilter
{
public:
    explicit SvgColorFilterImageFilter(std::shared_ptr<const SvgColorFilter> colorFilter)
        : m_colorFilter(std::move(colorFilter))
    {
    }

    void apply(QImage &layer, const QTransform &userToLayer) const override;
    const std::shared_ptr<const SvgColorFilter> &colorFilter() const { return m_colorFilter; }

private:
    std::shared_ptr<const SvgColorFilter> m_colorFilter;
};

// A premultiplied ARGB32 layer as the R, G, B, A bytes the pixel processors read, and back.
QByteArray svgLayerRgbaBytes(const QImage &layer);
void svgWriteLayerRgbaBytes(QImage &layer, const QByteArray &bytes);

// sRGB bytes and linear light as the pixel processors convert them: each byte's linear value, and
// the nearest byte to a linear value in 0..1 (found among the bytes' thresholds, without a power).
const std::array<double, 256> &svgLinearOfSrgbBytes();
int svgSrgbByteOfLinear(double linear);

// Runs `work` over the layer at kernelUnitLength resolution. Where a unit (in user units, which
// the layer's transform turns into pixels) spans more than a pixel on an axis, `work` gets the
// layer averaged down to one pixel per unit, and its result is enlarged back onto the layer by
// bilinear interpolation between the units' centres, clear beyond the grid; both in linear light
// when the work computes in it, else on the sRGB bytes. A unit of a pixel or less, or none, keeps
// the layer's own pixels.
void svgApplyAtKernelUnitResolution(QImage &layer, const QTransform &userToLayer,
                                    std::optional<double> kernelUnitLengthX, std::optional<double> kernelUnitLengthY,
                                    bool inLinearLight, const std::function<void(QImage &grid)> &work);

// feDisplacementMap over the layer an element is drawn into, in the layer's own device pixels:
// the layer is the texture, and the map too (either as its alpha alone when asked); the scale is
// in user units, which the layer's transform turns into pixels.
class SvgDisplacementImageFilter : public SvgImageFilter
{
public:
    SvgDisplacementImageFilter(double scale, SvgChannelSelector xChannel, SvgChannelSelector yChannel,
                               bool mapIsAlpha, bool textureIsAlpha = false)
        : m_scale(scale), m_xChannel(xChannel), m_yChannel(yChannel), m_mapIsAlpha(mapIsAlpha),
          m_textureIsAlpha(textureIsAlpha)
    {
    }

    void apply(QImage &layer, const QTransform &userToLayer) const override;

private:
    double m_scale;
    SvgChannelSelector m_xChannel;
    SvgChannelSelector m_yChannel;
    bool m_mapIsAlpha;
    bool m_textureIsAlpha;
};

// feDiffuseLighting or feSpecularLighting over the layer an element is drawn into, in the layer's
// own device pixels: the surface is the layer's alpha, the light's position is mapped onto its
// pixels. Without kernelUnitLength the normals are taken between neighbouring pixels; with it,
// over that length in user units whatever the zoom.
class SvgLightingImageFilter : public SvgImageFilter
{
public:
    // `specular` with its constant and exponent, else diffuse with its constant.
    SvgLightingImageFilter(std::shared_ptr<LightingProcessor> processor, bool specular, double constant,
                           double exponent);

    void apply(QImage &layer, const QTransform &userToLayer) const override;

private:
    std::shared_ptr<LightingProcessor> m_processor;
    bool m_specular;
    double m_constant;
    double m_exponent;
};

// The filter that lights a lighting pass's layer where it is drawn, a light placed by the
// element's box (objectBoundingBox primitive units) taken through `objectBoundingBox`; null for
// another pass, without a light, or for such a light without a box.
std::shared_ptr<const SvgImageFilter> svgLightingLayerFilter(const SvgFilterPaintPass &pass,
                                                             const QRectF &objectBoundingBox);

// feConvolveMatrix over the layer an element is drawn into, in the layer's own device pixels:
// the kernel steps one pixel; with kernelUnitLength, one unit of a grid of those user units
// turned into pixels, whose result is enlarged back smoothly.
class SvgConvolveImageFilter : public SvgImageFilter
{
public:
    explicit SvgConvolveImageFilter(std::shared_ptr<const SvgConvolveMatrixFilter> primitive)
        : m_primitive(std::move(primitive))
    {
    }

    void apply(QImage &layer, const QTransform &userToLayer) const override;

private:
    std::shared_ptr<const SvgConvolveMatrixFilter> m_primitive;
};

// Applies `inner`, then `outer` to its result.
class SvgComposedImageFilter : public SvgImageFilter
{
public:
    SvgComposedImageFilter(std::shared_ptr<const SvgImageFilter> outer,
                           std::shared_ptr<const SvgImageFilter> inner)
        : m_outer(std::move(outer)), m_inner(std::move(inner))
    {
    }

    void apply(QImage &layer, const QTransform &userToLayer) const override;
    const std::shared_ptr<const SvgImageFilter> &outer() const { return m_outer; }
    const std::shared_ptr<const SvgImageFilter> &inner() const { return m_inner; }

private:
    std::shared_ptr<const SvgImageFilter> m_outer;
    std::shared_ptr<const SvgImageFilter> m_inner;
};

// One realised pass of an element's filter: the element is drawn once per pass. The plain pass
// draws it as it is. Passes are shared as `std::shared_ptr<const ...>` and never change; the
// pipeline derives new ones through copyWith.
class SvgFilterPaintPass
{
public:
    // The class of the pass, so that painters dispatch without casts.
    enum class Kind {
        base,
        solidPaintSource,
        feImage,
        innerShadow,
        morphology,
        displacementMap,
        turbulence,
        componentTransfer,
        diffuseLighting,
        specularLighting,
        dropShadow,
    };

    // The base fields copyWith may set; a field left empty keeps the receiver's value, so a
    // copy never loses a filter or a blend mode.
    struct Changes
    {
        std::shared_ptr<const SvgImageFilter> imageFilter = {};
        std::shared_ptr<const SvgColorFilter> colorFilter = {};
        std::optional<SvgBlendMode> blendMode = {};
        std::optional<QPointF> offset = {};
        std::optional<bool> paintFill = {};
        std::optional<bool> paintStroke = {};
        // Drops the colour filter, for one that now lives inside the image filter.
        bool clearColorFilter = false;
    };

    SvgFilterPaintPass() = default;
    virtual ~SvgFilterPaintPass() = default;
    Kind kind() const { return m_kind; }
    // A new pass of the receiver's own class with the changes applied; its own fields and the
    // colour overrides are kept.
    virtual std::shared_ptr<const SvgFilterPaintPass> copyWith(const Changes &changes) const;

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

    // The plain pass, and the list of it alone, shared by every document.
    static const std::shared_ptr<const SvgFilterPaintPass> &plain();
    static const SvgFilterPasses &plainList();

protected:
    explicit SvgFilterPaintPass(Kind kind) : m_kind(kind) {}
    void applyChanges(const Changes &changes);

private:
    Kind m_kind = Kind::base;
};

// The pass class of one kind: copyWith copies the whole object, own fields included.
template <typename Derived, SvgFilterPaintPass::Kind PassKind>
class SvgFilterPaintPassOf : public SvgFilterPaintPass
{
public:
    static constexpr Kind kKind = PassKind;
    SvgFilterPaintPassOf() : SvgFilterPaintPass(PassKind) {}

    std::shared_ptr<const SvgFilterPaintPass> copyWith(const Changes &changes) const override
    {
        auto copy = std::make_shared<Derived>(static_cast<const Derived &>(*this));
        copy->applyChanges(changes);
        return copy;
    }
};

// A pass that carries the primitive it was made from.
template <typename Derived, SvgFilterPaintPass::Kind PassKind, typename Filter>
class SvgPrimitivePaintPass : public SvgFilterPaintPassOf<Derived, PassKind>
{
public:
    std::shared_ptr<Filter> filter;
    // An input that draws pixels of its own (an feImage picture), worked on in place of the
    // element; none when the input draws the element.
    std::shared_ptr<const SvgFilterPaintPass> drawnInput;
};

// A flat colour, opacities applied (flood, and FillPaint or StrokePaint of a plain colour).
class SvgSolidPaintSourcePass
    : public SvgFilterPaintPassOf<SvgSolidPaintSourcePass, SvgFilterPaintPass::Kind::solidPaintSource>
{
public:
    QColor color = Qt::black;
};

class SvgFeImagePaintPass
    : public SvgPrimitivePaintPass<SvgFeImagePaintPass, SvgFilterPaintPass::Kind::feImage, SvgFeImageFilter>
{
public:
    // An href starting with "#" names an element of the document, which draws nothing.
    bool isElementReference() const;
    // The primitive's parsed x, y, width and height as a rectangle.
    QRectF subregion() const;
};

// in2 with in cut out of it: the base passes in a layer, the cutout passes over them with
// destination-out.
class SvgInnerShadowPaintPass
    : public SvgFilterPaintPassOf<SvgInnerShadowPaintPass, SvgFilterPaintPass::Kind::innerShadow>
{
public:
    SvgFilterPasses basePasses;
    SvgFilterPasses cutoutPasses;
};

class SvgMorphologyPaintPass
    : public SvgPrimitivePaintPass<SvgMorphologyPaintPass, SvgFilterPaintPass::Kind::morphology,
                                   SvgMorphologyFilter>
{
};

class SvgDisplacementMapPaintPass
    : public SvgPrimitivePaintPass<SvgDisplacementMapPaintPass, SvgFilterPaintPass::Kind::displacementMap,
                                   SvgDisplacementMapFilter>
{
public:
    // The trimmed hrefs of the image primitives that feed `in` and `in2`.
    std::optional<QString> textureHref;
    std::optional<QString> mapHref;
    // The displacement is the pass's image filter: the element is drawn into a layer at the
    // resolution it is drawn at and displaced there.
    bool displacesItsLayer = false;
};

// What the layer of a displaced element gives the displacement: its alpha alone as the texture, or
// as the map, or the layer itself.
struct SvgDisplacementLayerInputs
{
    bool textureIsAlpha = false;
    bool mapIsAlpha = false;
    // The layer is drawn from the map's passes (SourceGraphic), not the texture's.
    bool drawnFromTheMap = false;
};

// For the lone primitive of its filter whose texture and map are each SourceGraphic or
// SourceAlpha: what one layer of the element gives each. None for another input.
std::optional<SvgDisplacementLayerInputs> svgDisplacementLayerMap(const SvgFilters &filters,
                                                                  const SvgDisplacementMapFilter &primitive);

class SvgTurbulencePaintPass
    : public SvgPrimitivePaintPass<SvgTurbulencePaintPass, SvgFilterPaintPass::Kind::turbulence,
                                   SvgTurbulenceFilter>
{
};

class SvgComponentTransferPaintPass
    : public SvgPrimitivePaintPass<SvgComponentTransferPaintPass, SvgFilterPaintPass::Kind::componentTransfer,
                                   SvgComponentTransferFilter>
{
};

// Where a lighting raster sits: the element's bounding-box corner (for objectBoundingBox light
// positions) and the user-space position of the raster's top-left pixel.
struct SvgLightingPlacement
{
    std::optional<double> objectBoundingBoxX;
    std::optional<double> objectBoundingBoxY;
    double surfaceOriginX = 0;
    double surfaceOriginY = 0;
};

class SvgDiffuseLightingPaintPass
    : public SvgPrimitivePaintPass<SvgDiffuseLightingPaintPass, SvgFilterPaintPass::Kind::diffuseLighting,
                                   SvgDiffuseLightingFilter>
{
public:
    // The processor for a bounding box of this size; none without a light source.
    std::shared_ptr<LightingProcessor> createProcessor(double height, double width,
                                                       const SvgLightingPlacement &placement = {}) const;
    bool usesObjectBoundingBoxPrimitiveUnits() const;
};

class SvgSpecularLightingPaintPass
    : public SvgPrimitivePaintPass<SvgSpecularLightingPaintPass, SvgFilterPaintPass::Kind::specularLighting,
                                   SvgSpecularLightingFilter>
{
public:
    std::shared_ptr<LightingProcessor> createProcessor(double height, double width,
                                                       const SvgLightingPlacement &placement = {}) const;
    bool usesObjectBoundingBoxPrimitiveUnits() const;
};

class SvgDropShadowPaintPass
    : public SvgPrimitivePaintPass<SvgDropShadowPaintPass, SvgFilterPaintPass::Kind::dropShadow,
                                   SvgDropShadowFilter>
{
};

// The pass as its own class when its kind matches, else nullptr.
template <typename Pass>
const Pass *svgPassAs(const SvgFilterPaintPass &pass)
{
    return pass.kind() == Pass::kKind ? static_cast<const Pass *>(&pass) : nullptr;
}

// A new pass of the wrapping class `Pass` carrying `filter`, with the input pass's filters, blend
// mode, offset and switches but not its colour overrides.
template <typename Pass, typename Filter>
std::shared_ptr<Pass> svgWrapPass(const SvgFilterPaintPass &input, std::shared_ptr<Filter> filter)
{
    auto pass = std::make_shared<Pass>();
    pass->filter = std::move(filter);
    pass->imageFilter = input.imageFilter;
    pass->colorFilter = input.colorFilter;
    pass->blendMode = input.blendMode;
    pass->offset = input.offset;
    pass->paintFill = input.paintFill;
    pass->paintStroke = input.paintStroke;
    return pass;
}

// The pass with `colorFilter` applied after its own filters. A pass that has any becomes one
// composed image filter (image filter, colour filter, the new one) without a colour filter, so its
// earlier colour filter is applied once.
std::shared_ptr<const SvgFilterPaintPass> svgAppendColorFilterPass(const std::shared_ptr<const SvgFilterPaintPass> &pass,
                                                                   const std::shared_ptr<const SvgColorFilter> &colorFilter);

// Draws an element once, through the pass's image filter, colour filter and blend mode.
using SvgElementDraw = std::function<void(const SvgImageFilter *imageFilter,
                                          const SvgColorFilter *colorFilter,
                                          std::optional<SvgBlendMode> blendMode)>;

namespace SvgFilterPassRunner {

// The id inside the element's "filter" (inline style, else attribute) url(#id), else its
// trimmed text unless empty, "none" or a list of CSS filter functions.
std::optional<QString> getFilterId(SvgNode &node);
// One plain pass without a filter; none for a filter the document does not define (so nothing
// of the element is drawn); otherwise the filter's passes, after the primitives have taken the
// element's animated values.
SvgFilterPasses resolveFilterPassesImpl(AnimatedSvgPainter &painter, SvgNode &node);
// A single pass of the base class with no filter, colour filter, blend mode or offset.
bool isIdentityOnlyFilterPasses(const SvgFilterPasses &passes);
// Draws once per pass, each inside a save and restore, with the painter's pass fields set from
// the pass; the fields are put back afterwards, also when a draw throws. The passes that are
// not canvas state (lighting, turbulence, displacement, feImage, inner shadow) draw their own way.
void paintWithFilterPassesImpl(AnimatedSvgPainter &painter, MkSvgCanvas &canvas,
                               const SvgFilterPasses &passes, const SvgElementDraw &draw,
                               const QRectF &bounds, const std::optional<QRectF> &filterRegionClip,
                               bool isImageNode = false);

// The displacement result computed ahead, drawn over its area; false when none is stored.
bool paintDisplacementPassImpl(AnimatedSvgPainter &painter, MkSvgCanvas &canvas,
                               const SvgDisplacementMapPaintPass &pass,
                               const std::optional<QRectF> &filterRegionClip, const QRectF &nodeBounds);

// The image of an feImage primitive in its viewport; nothing for an element reference or an
// image that has not loaded.
void paintFeImagePassImpl(AnimatedSvgPainter &painter, MkSvgCanvas &canvas, const SvgFeImagePaintPass &pass,
                          const QRectF &nodeBounds);
QRectF resolveFeImageViewportRect(const SvgDocument &document, const SvgFeImagePaintPass &pass,
                                  const QRectF &nodeBounds);
enum class FeImageAxis { horizontal, vertical };
enum class FeImageMeasure { position, length };
double resolveFeImageCoordinate(const std::optional<QString> &text, double defaultValue, double fallback,
                                FeImageAxis axis, FeImageMeasure measure, bool objectBoundingBox,
                                const QRectF &nodeBounds, QSizeF viewportSize);
// A number with a trailing run of letters and "%" removed; none when the rest does not read.
std::optional<double> parseSvgNumericToken(const QString &text);
QSizeF resolveFeImageUserSpaceViewportSize(const SvgDocument &document, const QRectF &nodeBounds);
bool isFeImagePrimitiveUnitsObjectBoundingBox(const SvgFilter &primitive);
QRectF resolveFeImageFilterRegionRect(const SvgDocument &document, const QString &filterId,
                                      const QRectF &nodeBounds);

// Copies the animated values of the filter's primitives into them; an attribute that is not
// animated gives the primitive back the value it was parsed with.
void syncFilterAnimatedValues(SvgFilters &filters, const QString &filterId);
void syncComponentTransferValues(SvgComponentTransferFilter &filter, const SvgNode &node);
void syncDropShadowValues(SvgDropShadowFilter &filter, const SvgNode &node);
void syncOffsetValues(SvgOffsetFilter &filter, const SvgNode &node);
void syncGaussianBlurValues(SvgGaussianBlurFilter &filter, const SvgNode &node);
// A number, a list or a text of numbers split at white space and commas; what does not read is
// dropped.
QList<double> parseNumberList(const QVariant &value);
double parseDouble(const QVariant &value, double fallback);
SvgComponentTransferType parseComponentTransferType(const QString &text, SvgComponentTransferType fallback);

} // namespace SvgFilterPassRunner
