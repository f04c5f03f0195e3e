#pragma once

#include "pictavia/src/animation/mk_svg_ordered_map.h"
#include "pictavia/src/animation/painter/mk_svg_blend_mode.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class SvgNode;
class SvgFilterPaintPass;
class SvgImageFilter;
class SvgColorFilter;

using SvgFilterPasses = QList<std::shared_ptr<const SvgFilterPaintPass>>;

// The kinds of filter primitive. The pipeline dispatches on these positions, so the order is fixed.
enum class SvgFilterType {
    gaussianBlur,
    morphology,
    displacementMap,
    image,
    convolveMatrix,
    turbulence,
    componentTransfer,
    diffuseLighting,
    specularLighting,
    offset,
    flood,
    blend,
    composite,
    merge,
    tile,
    dropShadow,
    colorMatrix,
};
enum class SvgColorMatrixType { matrix, saturate, hueRotate, luminanceToAlpha };
enum class SvgMorphologyOperator { erode, dilate };
// The position of a channel is its byte offset in an RGBA pixel.
enum class SvgChannelSelector { r, g, b, a };
enum class SvgConvolveEdgeMode { duplicate, wrap, none };
enum class SvgTurbulenceType { turbulence, fractalNoise };
enum class SvgTurbulenceStitchTiles { stitch, noStitch };
enum class SvgComponentTransferType { identity, table, discrete, linear, gamma };
enum class SvgDisplacementEdgeMode { none };
enum class LightingEdgeMode { duplicate, wrap, none };

// "SvgFilterType.gaussianBlur": the enumeration's name, a point and the value's name.
QString toString(SvgFilterType value);
QString toString(SvgColorMatrixType value);
QString toString(SvgMorphologyOperator value);
QString toString(SvgChannelSelector value);
QString toString(SvgConvolveEdgeMode value);
QString toString(SvgTurbulenceType value);
QString toString(SvgTurbulenceStitchTiles value);
QString toString(SvgComponentTransferType value);
QString toString(SvgDisplacementEdgeMode value);
QString toString(LightingEdgeMode value);

// One filter primitive as its element says it, after reading. The painter rewrites a few fields
// from the element's animated values before each resolution, which is why the element is kept.
class SvgFilter
{
public:
    virtual ~SvgFilter() = default;

    const QString &filterId() const { return m_filterId; }
    SvgFilterType type() const { return m_type; }
    // The element's node. Nodes are shared, so a node a script took out of the tree still answers.
    const std::shared_ptr<SvgNode> &node() const { return m_node; }
    void setNode(std::shared_ptr<SvgNode> node) { m_node = std::move(node); }

    std::optional<QString> input;
    std::optional<QString> input2;
    std::optional<QString> result;
    // The fields that animated attributes overwrite, as parsed; taken when they are first
    // synchronised, so an attribute that is no longer animated gives them back.
    std::optional<QList<double>> parsedAnimatableValues;

protected:
    SvgFilter(QString filterId, SvgFilterType type) : m_filterId(std::move(filterId)), m_type(type) {}

private:
    QString m_filterId;
    SvgFilterType m_type;
    std::shared_ptr<SvgNode> m_node;
};

// The primitive class of one kind; the kind is fixed by the class.
template <SvgFilterType Type>
class SvgFilterOf : public SvgFilter
{
public:
    static constexpr SvgFilterType kType = Type;
    explicit SvgFilterOf(QString filterId) : SvgFilter(std::move(filterId), Type) {}
};

class SvgGaussianBlurFilter : public SvgFilterOf<SvgFilterType::gaussianBlur>
{
public:
    using SvgFilterOf::SvgFilterOf;
    double stdDeviationX = 0;
    double stdDeviationY = 0;
    SvgConvolveEdgeMode edgeMode = SvgConvolveEdgeMode::duplicate;

    // The two deviations, each within 0..50.
    std::pair<double, double> clampedStdDeviation() const;
    // The blur, or nothing when neither deviation is positive.
    std::shared_ptr<const SvgImageFilter> apply() const;
};

class SvgMorphologyFilter : public SvgFilterOf<SvgFilterType::morphology>
{
public:
    using SvgFilterOf::SvgFilterOf;
    SvgMorphologyOperator morphologyOperator = SvgMorphologyOperator::erode;
    double radiusX = 0;
    double radiusY = 0;
    SvgConvolveEdgeMode edgeMode = SvgConvolveEdgeMode::duplicate;

    static constexpr double kMaxRadius = 4096;
    // The dilate or erode of the radii clamped to 0..4096; nothing when both are 0 or the edge
    // mode is not duplicate.
    std::shared_ptr<const SvgImageFilter> apply() const;
};

class SvgDisplacementMapFilter : public SvgFilterOf<SvgFilterType::displacementMap>
{
public:
    using SvgFilterOf::SvgFilterOf;
    double scale = 0;
    SvgChannelSelector xChannelSelector = SvgChannelSelector::a;
    SvgChannelSelector yChannelSelector = SvgChannelSelector::a;
    SvgDisplacementEdgeMode edgeMode = SvgDisplacementEdgeMode::none;
};

class SvgFeImageFilter : public SvgFilterOf<SvgFilterType::image>
{
public:
    using SvgFilterOf::SvgFilterOf;
    // An href that starts with "#" names an element of the document.
    std::optional<QString> href;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    // The subregion texts as written, so that an absent value can be told from 0.
    std::optional<QString> xAttribute;
    std::optional<QString> yAttribute;
    std::optional<QString> widthAttribute;
    std::optional<QString> heightAttribute;
    std::optional<QString> preserveAspectRatio;
};

class SvgConvolveMatrixFilter : public SvgFilterOf<SvgFilterType::convolveMatrix>
{
public:
    using SvgFilterOf::SvgFilterOf;
    int orderX = 3;
    int orderY = 3;
    // Row by row.
    QList<double> kernelMatrix;
    // Never 0.
    double divisor = 1;
    double bias = 0;
    int targetX = 1;
    int targetY = 1;
    SvgConvolveEdgeMode edgeMode = SvgConvolveEdgeMode::duplicate;
    std::optional<double> kernelUnitLengthX;
    std::optional<double> kernelUnitLengthY;
    bool preserveAlpha = false;
};

class SvgTurbulenceFilter : public SvgFilterOf<SvgFilterType::turbulence>
{
public:
    using SvgFilterOf::SvgFilterOf;
    double baseFrequencyX = 0;
    double baseFrequencyY = 0;
    int numOctaves = 1;
    double seed = 0;
    SvgTurbulenceStitchTiles stitchTiles = SvgTurbulenceStitchTiles::noStitch;
    SvgTurbulenceType turbulenceType = SvgTurbulenceType::turbulence;
};

// One channel's transfer function of an feComponentTransfer.
struct SvgComponentTransferFunction
{
    SvgComponentTransferType type = SvgComponentTransferType::identity;
    QList<double> tableValues;
    double slope = 1;
    double intercept = 0;
    double amplitude = 1;
    double exponent = 1;
    double offset = 0;

    // The function of all defaults, shared; it stands in for an absent channel.
    static const std::shared_ptr<const SvgComponentTransferFunction> &defaultFunction();

    bool operator==(const SvgComponentTransferFunction &other) const = default;
    bool isIdentity() const;
};

class SvgComponentTransferFilter : public SvgFilterOf<SvgFilterType::componentTransfer>
{
public:
    using SvgFilterOf::SvgFilterOf;
    using Function = std::shared_ptr<const SvgComponentTransferFunction>;
    // No function acts as the identity.
    Function funcR;
    Function funcG;
    Function funcB;
    Function funcA;

    // Replaces all four functions at once.
    void updateFunctions(Function red, Function green, Function blue, Function alpha);

    bool isIdentity() const;
    // The matrix of four identity or linear functions; nothing when any is of another type.
    std::shared_ptr<const SvgColorFilter> linearColorFilter() const;
};

// The light of a lighting primitive.
class SvgLightSource
{
public:
    enum class Kind { distant, point, spot };
    virtual ~SvgLightSource() = default;
    Kind kind() const { return m_kind; }

protected:
    explicit SvgLightSource(Kind kind) : m_kind(kind) {}

private:
    Kind m_kind;
};

class SvgDistantLightSource : public SvgLightSource
{
public:
    SvgDistantLightSource() : SvgLightSource(Kind::distant) {}
    // Degrees.
    double azimuth = 0;
    double elevation = 0;
};

class SvgPointLightSource : public SvgLightSource
{
public:
    SvgPointLightSource() : SvgLightSource(Kind::point) {}
    double x = 0;
    double y = 0;
    double z = 0;
};

class SvgSpotLightSource : public SvgLightSource
{
public:
    SvgSpotLightSource() : SvgLightSource(Kind::spot) {}
    double x = 0;
    double y = 0;
    double z = 0;
    double pointsAtX = 0;
    double pointsAtY = 0;
    double pointsAtZ = 0;
    // 1..128.
    double specularExponent = 1;
    // Degrees; 0 means no cone limit.
    double limitingConeAngle = 0;
};

// The fields both lighting primitives have.
struct SvgLightingFields
{
    double surfaceScale = 1;
    std::optional<double> kernelUnitLengthX;
    std::optional<double> kernelUnitLengthY;
    QColor lightingColor = Qt::white;
    // The first light-source child.
    std::shared_ptr<const SvgLightSource> lightSource;
};

class SvgDiffuseLightingFilter : public SvgFilterOf<SvgFilterType::diffuseLighting>, public SvgLightingFields
{
public:
    using SvgFilterOf::SvgFilterOf;
    double diffuseConstant = 1;
};

class SvgSpecularLightingFilter : public SvgFilterOf<SvgFilterType::specularLighting>, public SvgLightingFields
{
public:
    using SvgFilterOf::SvgFilterOf;
    double specularConstant = 1;
    // 1..128.
    double specularExponent = 1;
};

class SvgOffsetFilter : public SvgFilterOf<SvgFilterType::offset>
{
public:
    using SvgFilterOf::SvgFilterOf;
    double dx = 0;
    double dy = 0;
};

class SvgFloodFilter : public SvgFilterOf<SvgFilterType::flood>
{
public:
    using SvgFilterOf::SvgFilterOf;
    QColor floodColor = Qt::black;
    // 0..1.
    double floodOpacity = 1;

    // The colour with the opacity, clamped to 0..1, applied to its alpha.
    QColor effectiveColor() const;
};

class SvgBlendFilter : public SvgFilterOf<SvgFilterType::blend>
{
public:
    using SvgFilterOf::SvgFilterOf;
    SvgBlendMode mode = SvgBlendMode::sourceOver;
};

class SvgCompositeFilter : public SvgFilterOf<SvgFilterType::composite>
{
public:
    using SvgFilterOf::SvgFilterOf;
    // No value is the arithmetic operator.
    std::optional<SvgBlendMode> compositeOperator = SvgBlendMode::sourceOver;
    double k1 = 0;
    double k2 = 0;
    double k3 = 0;
    double k4 = 0;
};

class SvgMergeFilter : public SvgFilterOf<SvgFilterType::merge>
{
public:
    using SvgFilterOf::SvgFilterOf;
    // The `in` of each merge node; no value where a node names none.
    QList<std::optional<QString>> inputs;
};

class SvgTileFilter : public SvgFilterOf<SvgFilterType::tile>
{
public:
    using SvgFilterOf::SvgFilterOf;
};

class SvgDropShadowFilter : public SvgFilterOf<SvgFilterType::dropShadow>
{
public:
    using SvgFilterOf::SvgFilterOf;
    double dx = 2;
    double dy = 2;
    double stdDeviationX = 2;
    double stdDeviationY = 2;
    // No value (a colour text that is not a colour) is painted black.
    std::optional<QColor> floodColor = QColor(Qt::black);
    // 0..1.
    double floodOpacity = 1;

    // The shadow's blur, unclamped; nothing when neither deviation is positive.
    std::shared_ptr<const SvgImageFilter> apply() const;
    QColor effectiveShadowColor() const;
    QPointF offset() const { return QPointF(dx, dy); }
};

class SvgColorMatrixFilter : public SvgFilterOf<SvgFilterType::colorMatrix>
{
public:
    using SvgFilterOf::SvgFilterOf;
    SvgColorMatrixType matrixType = SvgColorMatrixType::matrix;
    QList<double> values;

    // The primitive's matrix in the canvas convention; nothing where the values leave the
    // input unchanged (a matrix of other than 20 numbers, saturate or hueRotate without any).
    std::shared_ptr<const SvgColorFilter> colorFilter() const;
};

// The primitive as its own class when its kind matches, else nullptr.
template <typename Filter>
std::shared_ptr<Filter> svgFilterAs(const std::shared_ptr<SvgFilter> &filter)
{
    if (!filter || filter->type() != Filter::kType) {
        return nullptr;
    }
    return std::static_pointer_cast<Filter>(filter);
}

// The region of a filter element; the default grows the element's bounding box by 10 % per side.
struct SvgFilterRegion
{
    double x = -0.1;
    double y = -0.1;
    double width = 1.2;
    double height = 1.2;
    bool isObjectBoundingBox = true;

    // The region for an element with these bounds: fractions of the bounds in objectBoundingBox
    // units, else the user-space rectangle itself.
    QRectF computeRect(const QRectF &bounds) const;
};

// The FillPaint and StrokePaint sources of one element for one paint: no list where the
// element's own paint is to be used, an empty list where there is no paint.
struct SvgFilterSourceContext
{
    std::optional<SvgFilterPasses> fillPasses;
    std::optional<SvgFilterPasses> strokePasses;
    std::optional<QColor> fillColor;
    std::optional<QColor> strokeColor;
};

// The named results of one resolution: a trimmed result name to the passes it produced.
struct SvgFilterPipelineContext
{
    QHash<QString, SvgFilterPasses> namedResults;
};

// The filter registry of one document: primitives and regions by filter id. It also turns a
// filter id into paint passes (mk_svg_filters_pipeline.cpp, mk_svg_filters_input_resolver.cpp).
class SvgFilters
{
public:
    using Primitives = QList<std::shared_ptr<SvgFilter>>;

    // An entry of the BackgroundImage stack; it carries nothing.
    struct NestedBackgroundContext
    {
    };

    // Appends the primitive to the list of its filter id.
    void add(std::shared_ptr<SvgFilter> primitive);
    // A later region of an id replaces the earlier one.
    void setRegion(const QString &filterId, const SvgFilterRegion &region);

    // A copy of the primitive list of the filter id (the primitives are shared); empty when no
    // filter has it.
    Primitives getAllById(const QString &id) const;
    // Whether the id has at least one primitive.
    bool hasFilter(const QString &id) const { return m_primitivesById.find(id) != nullptr; }
    // Every primitive: ids in the order they were first added, each id's primitives in order.
    Primitives all() const;
    const SvgOrderedMap<Primitives> &primitivesById() const { return m_primitivesById; }
    const SvgOrderedMap<SvgFilterRegion> &regionsById() const { return m_regionsById; }
    // The filter's own region, else the default one.
    SvgFilterRegion getFilterRegion(const QString &filterId) const;

    // The BackgroundImage contexts of nested "enable-background: new" groups. The inputs that
    // read the background draw the same at any depth.
    void pushBackgroundContext() { m_backgroundContexts.append(NestedBackgroundContext()); }
    void popBackgroundContext()
    {
        if (!m_backgroundContexts.isEmpty()) {
            m_backgroundContexts.removeLast();
        }
    }
    const QList<NestedBackgroundContext> &backgroundContexts() const { return m_backgroundContexts; }
    int backgroundContextDepth() const { return int(m_backgroundContexts.size()); }

    // The FillPaint and StrokePaint of the element being resolved; set only while
    // resolvePaintPasses runs.
    const std::optional<SvgFilterPasses> &currentFillPaintPasses() const { return m_currentFillPaintPasses; }
    const std::optional<SvgFilterPasses> &currentStrokePaintPasses() const
    {
        return m_currentStrokePaintPasses;
    }
    const std::optional<QColor> &currentFillColor() const { return m_currentFillColor; }
    const std::optional<QColor> &currentStrokeColor() const { return m_currentStrokeColor; }

    // The passes that draw the filter for one element; never empty. Without a context,
    // FillPaint and StrokePaint fall back to the element's own fill and stroke.
    SvgFilterPasses resolvePaintPasses(const QString &filterId,
                                       const std::optional<SvgFilterSourceContext> &sourceContext = {});
    // The passes one primitive produces from the results before it.
    SvgFilterPasses resolvePrimitiveOutput(const SvgFilterPipelineContext &context,
                                           const SvgFilterPasses &previousOutput,
                                           const std::shared_ptr<SvgFilter> &primitive,
                                           const SvgFilterPasses &sourceAlphaPasses) const;
    // The passes of an `in`, `in2` or merge-node name; may be empty.
    SvgFilterPasses resolveInputPasses(const SvgFilterPipelineContext &context,
                                       const SvgFilterPasses &previousOutput,
                                       const std::optional<QString> &inputName,
                                       const SvgFilterPasses &sourceAlphaPasses,
                                       bool fallbackToPreviousOnUnknown = false) const;
    // The passes of a built-in input name, none when the name is not built in.
    std::optional<SvgFilterPasses> resolveBuiltInInputPasses(const QString &name,
                                                             const SvgFilterPasses &sourceAlphaPasses,
                                                             bool isNormalizedLowerCase = false) const;

    // One pass that paints the element's coverage in opaque black with its alpha.
    static SvgFilterPasses sourceAlphaPasses();
    // The element's own fill or stroke, with gradients and patterns as they are.
    static SvgFilterPasses createFillPaintInput();
    static SvgFilterPasses createStrokePaintInput();
    static SvgFilterPasses maskPaintSourcePasses(bool paintFill, bool paintStroke);
    static bool isExplicitNoneInput(const QString &name);
    // `inner` first, then `outer` on its result; either alone when the other is absent.
    static std::shared_ptr<const SvgImageFilter> composeImageFilter(std::shared_ptr<const SvgImageFilter> outer,
                                                                    std::shared_ptr<const SvgImageFilter> inner);

    // |a − b| ≤ 1e-6; never for a NaN difference.
    static bool isApproximately(double a, double b);
    // The name, trimmed and lower-cased, is "none".
    static bool isNoneInputReference(const std::optional<QString> &name);
    // The colour of the first flat-colour pass of the list.
    static std::optional<QColor> extractSolidPaintColorFromPasses(const SvgFilterPasses &passes);
    // The arithmetic composite of two flat colours; a part-transparent result is flattened onto
    // white.
    static QColor computeArithmeticColor(const QColor &c1, const QColor &c2, double k1, double k2, double k3,
                                         double k4);
    // The pass drawn at `factor` (clamped to 0..2) of its colour and alpha.
    static std::shared_ptr<const SvgFilterPaintPass> scalePassByFactor(const std::shared_ptr<const SvgFilterPaintPass> &pass,
                                                                       double factor);

private:
    // What every resolver reads besides its primitive.
    struct ResolveArgs
    {
        const SvgFilterPipelineContext &context;
        const SvgFilterPasses &previousOutput;
        const SvgFilterPasses &sourceAlphaPasses;
    };

    SvgFilterPasses inputPassesOf(const ResolveArgs &args, const std::optional<QString> &name) const;

    // The painting primitives (mk_svg_filters_primitive_paint.cpp).
    SvgFilterPasses resolveOffsetOutput(const ResolveArgs &args, const SvgOffsetFilter &primitive) const;
    static SvgFilterPasses resolveFloodOutput(const SvgFloodFilter &primitive);
    static SvgFilterPasses resolveTurbulenceOutput(const std::shared_ptr<SvgTurbulenceFilter> &primitive);
    SvgFilterPasses resolveImagePrimitiveOutput(const ResolveArgs &args,
                                                const std::shared_ptr<SvgFeImageFilter> &primitive) const;
    SvgFilterPasses resolveDisplacementMapOutput(const ResolveArgs &args,
                                                 const std::shared_ptr<SvgDisplacementMapFilter> &primitive) const;
    SvgFilterPasses resolveConvolveMatrixOutput(const ResolveArgs &args,
                                                const std::shared_ptr<SvgConvolveMatrixFilter> &primitive) const;
    SvgFilterPasses resolveDiffuseLightingOutput(const ResolveArgs &args,
                                                 const std::shared_ptr<SvgDiffuseLightingFilter> &primitive) const;
    SvgFilterPasses resolveSpecularLightingOutput(const ResolveArgs &args,
                                                  const std::shared_ptr<SvgSpecularLightingFilter> &primitive) const;
    // The effect primitives (mk_svg_filters_primitive_effects.cpp).
    SvgFilterPasses resolveGaussianBlurOutput(const ResolveArgs &args, const SvgGaussianBlurFilter &primitive) const;
    SvgFilterPasses resolveMorphologyOutput(const ResolveArgs &args,
                                            const std::shared_ptr<SvgMorphologyFilter> &primitive) const;
    SvgFilterPasses resolveDropShadowOutput(const ResolveArgs &args,
                                            const std::shared_ptr<SvgDropShadowFilter> &primitive) const;
    SvgFilterPasses resolveColorMatrixOutput(const ResolveArgs &args, const SvgColorMatrixFilter &primitive) const;
    SvgFilterPasses resolveComponentTransferOutput(const ResolveArgs &args,
                                                   const std::shared_ptr<SvgComponentTransferFilter> &primitive) const;
    // Merge, composite and blend (mk_svg_filters_compositing.cpp).
    SvgFilterPasses resolveMergeOutput(const ResolveArgs &args, const SvgMergeFilter &primitive) const;
    SvgFilterPasses resolveCompositeOutput(const ResolveArgs &args, const SvgCompositeFilter &primitive) const;
    SvgFilterPasses resolveBlendOutput(const ResolveArgs &args, const SvgBlendFilter &primitive) const;
    SvgFilterPasses resolveArithmeticCompositePasses(const ResolveArgs &args, const SvgCompositeFilter &primitive,
                                                     const SvgFilterPasses &inPasses) const;
    std::optional<SvgFilterPasses> resolveExactSolidPaintArithmetic(const ResolveArgs &args,
                                                                    const SvgCompositeFilter &primitive,
                                                                    const SvgFilterPasses &inPasses) const;
    static SvgFilterPasses resolveGeneralArithmeticComposite(const SvgFilterPasses &inPasses, bool in2None,
                                                             const QString &in2,
                                                             const std::function<SvgFilterPasses()> &resolveInput2,
                                                             double k1, double k2, double k3, double k4);
    static SvgFilterPasses combineArithmeticInputs(const SvgFilterPasses &inPasses, const SvgFilterPasses &in2Passes,
                                                   double k1, double k2, double k3);
    static std::shared_ptr<const SvgFilterPaintPass> applyArithmeticBias(const std::shared_ptr<const SvgFilterPaintPass> &pass,
                                                                         double k2);
    std::optional<QColor> resolveActivePaintColorForInput(const QString &name) const;

    static SvgFilterPasses resolveBackgroundImageInput();
    static SvgFilterPasses resolvePassthroughOutput(const SvgFilterPasses &inputPasses);
    static void cacheNamedResult(SvgFilterPipelineContext &context, const QString &name,
                                 const SvgFilterPasses &passes);

    SvgOrderedMap<Primitives> m_primitivesById;
    SvgOrderedMap<SvgFilterRegion> m_regionsById;
    std::optional<SvgFilterPasses> m_currentFillPaintPasses;
    std::optional<SvgFilterPasses> m_currentStrokePaintPasses;
    std::optional<QColor> m_currentFillColor;
    std::optional<QColor> m_currentStrokeColor;
    QList<NestedBackgroundContext> m_backgroundContexts;
};

// Builds a channel function from the current (possibly animated) values of an feFuncR, feFuncG,
// feFuncB or feFuncA node; what does not read keeps `previous`'s value.
SvgComponentTransferFunction svgParseComponentTransferFunctionFromNode(
    const SvgNode &node, const SvgComponentTransferFunction &previous);
