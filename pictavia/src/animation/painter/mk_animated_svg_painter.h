#pragma once

#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"
#include "pictavia/src/animation/mk_preserve_aspect_ratio.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter_cache.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter_gradients.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter_markers.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter_types.h"
#include "pictavia/src/animation/painter/mk_svg_paint.h"
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_types.h"
#include "pictavia/src/animation/painter/text/mk_svg_font_definition.h"
#include "pictavia/src/animation/painter/text/mk_svg_paragraph.h"
#include "pictavia/src/animation/transform/mk_transform_3d.h"

#include <QBrush>
#include <QColor>
#include <QGradient>
#include <QHash>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class MkSvgCanvas;
class MkSvgPathMeasure;
class MotionPath;
struct MotionPathPoint;
class ResolvedTextStyle;
class SvgDocument;
class SvgNode;

// The steps of drawing a shape, in the order an element's paint-order names them.
enum class SvgPaintLayer { fill, stroke, markers };
using SvgPaintOrder = std::array<SvgPaintLayer, 3>;
// "_SvgPaintLayer.fill", "_SvgPaintLayer.stroke", "_SvgPaintLayer.markers".
QString svgPaintLayerText(SvgPaintLayer layer);

// A rect's box and corner radii; none when a radius is negative or a side not positive.
struct SvgRectGeometry
{
    QRectF rect;
    double rx = 0;
    double ry = 0;

    // An absent radius copies the other; both are clamped to half their side.
    static std::optional<SvgRectGeometry> resolve(double x, double y, double width, double height,
                                                  std::optional<double> rx,
                                                  std::optional<double> ry);
    QPainterPath toPath() const;
};

// Draws one SVG document onto a canvas, once per frame, with the values animation has given the
// attributes at that moment. The picture makes a new painter at every build; the painter's
// caches live as long as it does. Painting runs on the interface thread and is not re-entrant.
//
// The operations are grouped by concern in files of their own (the tree walk, the value readers,
// transforms, use elements, clips and masks, shapes ...). The readers that need no painter are
// static so the filters and the picture share them.
class AnimatedSvgPainter
{
public:
    using ImageMap = QHash<QString, QImage>;
    using UseStack = QSet<QString>;

    // Elements deeper than this many walk levels are skipped: the walk recurses per level.
    static constexpr int kMaxWalkDepth = 256;
    // A paint visits at most this many elements, plus kVisitsPerDocumentElement for every element
    // of the document: use, clip and mask content can fan out without bound.
    static constexpr qint64 kBaseVisitBudget = 100000;
    static constexpr qint64 kVisitsPerDocumentElement = 4;

    AnimatedSvgPainter(std::shared_ptr<SvgDocument> document, ImageMap decodedImages,
                       ImageMap lightingVariants, ImageMap displacementVariants, std::optional<double> currentTime,
                       bool hasAnimations, bool clipToViewBox = false);
    virtual ~AnimatedSvgPainter() = default;
    AnimatedSvgPainter(const AnimatedSvgPainter &) = default;
    AnimatedSvgPainter(AnimatedSvgPainter &&) = default;

    // Draws the frame. Errors never leave it: the canvas is restored to its state at entry, the
    // per-paint state cleared, the failure logged once per document and the rest left undrawn.
    void paint(MkSvgCanvas &canvas, QSizeF size);
    // The last paint stopped some work at a bound (dashes, marker samples, reused content, text
    // kept): what it drew is incomplete and the picture is too complex to draw whole.
    bool isTooComplex() const { return m_tooComplex; }
    bool shouldRepaint(const AnimatedSvgPainter & /*oldPainter*/) const { return true; }
    bool shouldRebuildSemantics(const AnimatedSvgPainter & /*oldPainter*/) const { return false; }

    Matrix4x4 computeViewBoxTransform(QSizeF size) const;
    // The document's mapping into a box of the size: its viewBox, else its width and height,
    // placed by the root's preserveAspectRatio; hit testing maps pointers back through it.
    static Matrix4x4 computeViewBoxTransform(const SvgDocument &document, QSizeF size);
    std::optional<QColor> resolveDocumentBackgroundColor() const;

    const SvgDocument &document() const { return *m_document; }
    // The filters write animated values into the document's primitives while passes resolve.
    SvgDocument &document() { return *m_document; }
    const ImageMap &decodedImages() const { return m_decodedImages; }
    const ImageMap &lightingVariants() const { return m_lightingVariants; }
    const ImageMap &displacementVariants() const { return m_displacementVariants; }
    std::optional<double> currentTime() const { return m_currentTime; }
    // The animation time of the next paint; the render cache drops what an earlier time made.
    void setCurrentTime(std::optional<double> time) { m_currentTime = time; }
    bool hasAnimations() const { return m_hasAnimations; }
    bool clipToViewBox() const { return m_clipToViewBox; }
    RenderCache &renderCache() { return m_renderCache; }

    // The filter pass fields: the pass runner sets them while it draws a pass.
    bool paintFill = true;
    bool paintStroke = true;
    std::optional<QColor> fillColorOverride;
    std::optional<QColor> strokeColorOverride;
    std::shared_ptr<const SvgFilterPaintPass> activeFilterPass;

    // --- Tree walk (mk_animated_svg_painter_tree) ---
    void paintNode(MkSvgCanvas &canvas, const std::shared_ptr<SvgNode> &node,
                   const std::optional<UseStack> &useStack = std::nullopt);
    void paintNodeImpl(MkSvgCanvas &canvas, const std::shared_ptr<SvgNode> &node,
                       const std::optional<UseStack> &useStack);
    void paintNodeImplWithUseContext(MkSvgCanvas &canvas, const std::shared_ptr<SvgNode> &node,
                                     const std::shared_ptr<UseInheritanceContext> &useContext,
                                     const std::optional<UseStack> &useStack,
                                     SvgNode *foreignObjectParent = nullptr);
    // Counts one element visit against the paint's budget; false once the budget is spent.
    bool takeVisit();

    // --- Attribute values and inheritance (mk_animated_svg_painter_values) ---
    static std::optional<QString> getString(const SvgNode &node, const QString &name);
    static std::optional<double> getNumber(const SvgNode &node, const QString &name);
    static QList<double> getNumberList(const SvgNode &node, const QString &name);
    static std::optional<QRectF> parseViewBox(const QString &text);
    std::optional<double> getLengthWithViewportSupport(const SvgNode &node, const QString &name,
                                                       bool horizontal) const;
    QSizeF resolveNearestViewportSize(const SvgNode &node) const;
    // The size of the nearest svg, symbol or foreignObject ancestor that has one.
    static std::optional<QSizeF> findAncestorViewportSize(const SvgNode &node);
    static std::pair<double, double> computeAccumulatedScaleXY(const SvgNode &node);
    static double computeAccumulatedScale(const SvgNode &node);

    static QVariant getInheritedAttributeValue(SvgNode &node, const QString &name);
    static std::optional<double> getInheritedNumber(SvgNode &node, const QString &name);
    static std::optional<QString> getInheritedString(SvgNode &node, const QString &name);
    static SvgNode *findInheritedAttributeSourceNode(SvgNode &node, const QString &name);
    static std::optional<QString> resolveCssRuleValue(const SvgNode &node, const QString &name);
    static bool isInheritKeyword(const QVariant &value);

    static bool resolveShapeRendering(SvgNode &node);
    static Qt::PenJoinStyle resolveStrokeLinejoin(SvgNode &node);
    static Qt::PenCapStyle resolveStrokeLinecap(SvgNode &node);

    // A number in text: one trailing run of letters or "%" dropped, no unit conversion.
    static std::optional<double> readNumberText(const QString &text);
    // A value's text form (a colour as its written form); empty for an invalid value.
    static QString valueText(const QVariant &value);

    // --- Colours (mk_animated_svg_painter_values) ---
    static std::optional<QColor> parseColor(const QString &text);
    static std::optional<QColor> parseHexColor(const QString &text);
    static std::optional<QColor> parseRgbColor(const QString &text);
    static std::optional<QColor> parseHslColor(const QString &text);
    static QStringList parseColorFunctionArgs(const QString &text);
    static int parseRgbChannel(const QString &text);
    static QColor hslToColor(double hue, double saturation, double lightness, double alpha);

    // --- Paint-server references and node colours (mk_animated_svg_painter_gradients_values) ---
    static std::optional<QString> extractHrefId(const SvgNode &node);
    static std::optional<QString> extractPaintServerId(const QVariant &value);
    static std::optional<QColor> resolveColorForNode(const QVariant &value, SvgNode &node);
    static QColor applyOpacity(const QColor &color, double opacity);

    // --- Filter paint sources (mk_animated_svg_painter_filters) ---
    // The FillPaint and StrokePaint sources of a filtered element for one paint.
    static SvgFilterSourceContext buildFilterSourceContextImpl(SvgNode &node);
    // One flat-colour pass of the paint with its opacities; an empty list for no paint; none
    // where the element's own paint is to be drawn (a paint server, a colour that does not read).
    static std::optional<SvgFilterPasses> resolveFilterPaintSourcePassesImpl(SvgNode &node, const QString &paintProperty,
                                                                             const QString &opacityProperty);
    static std::optional<QColor> resolveFilterPaintSourceColorImpl(SvgNode &node, const QString &paintProperty,
                                                                   const QString &opacityProperty);

    // --- Shape geometry (mk_animated_svg_painter_geometry, _geometry_path) ---
    // The outline of a shape, image or foreignObject element in its own user space.
    std::optional<QPainterPath> buildGeometryPath(SvgNode &node) const;
    // A path from path data; none for data with an error or no commands.
    static std::optional<QPainterPath> buildPath(const QString &pathData);
    // Even-odd when the inherited clip-rule, else fill-rule, says evenodd.
    static void applyPathFillType(QPainterPath &path, SvgNode &node);
    static QList<QPointF> parsePoints(const SvgNode &node);

    // --- Fill, stroke and dashes (mk_animated_svg_painter_paints) ---
    static QVariant getStyleOrAttributeValue(SvgNode &node, const QString &name);
    std::optional<MkSvgPaint> createFillPaint(SvgNode &node, std::optional<SvgBlendMode> blendMode,
                                              const SvgColorFilter *colorFilter,
                                              const SvgImageFilter *imageFilter,
                                              const QRectF &bounds);
    std::optional<MkSvgPaint> createStrokePaint(SvgNode &node, std::optional<SvgBlendMode> blendMode,
                                                const SvgColorFilter *colorFilter,
                                                const SvgImageFilter *imageFilter,
                                                const QRectF &bounds);
    static double resolvePaintOpacityForColorInterpolation(SvgNode &node, double opacity);
    static double linearToSrgbOpacity(double opacity);
    static QList<double> parseDashArray(const QString &text);
    // The path itself when nothing is dashed, else a new path of the dashes alone. A pattern
    // that needs more than the bounded number of steps stops there and sets *limitReached.
    static QPainterPath buildDashedPath(const QPainterPath &path, SvgNode &node, bool *limitReached = nullptr);

    // --- Paint order (mk_animated_svg_painter_paint_order) ---
    static SvgPaintOrder parsePaintOrder(SvgNode &node);
    static void paintWithOrder(SvgNode &node, const std::function<void()> &fillStep,
                               const std::function<void()> &strokeStep,
                               const std::function<void()> &paintMarkers = {});

    // --- Gradients (mk_animated_svg_painter_gradients, _gradients_resolver, _gradients_values) ---
    // The shader of a url(#id) paint: the gradient's, else the pattern's; none to fall back to
    // the colour. The brush's matrix maps the shader's space onto user space.
    std::optional<QBrush> resolvePaintServerShader(const QVariant &value, const QRectF &bounds);
    std::optional<QBrush> createGradientShaderCached(const QString &id,
                                                     const ResolvedGradientDefinition &definition,
                                                     const QRectF &bounds);
    static std::optional<QBrush> createGradientShader(const ResolvedGradientDefinition &definition,
                                                      const QRectF &bounds);
    static QBrush createConicGradientShader(const ResolvedGradientDefinition &definition,
                                            const QRectF &bounds, const QGradientStops &stops,
                                            const std::optional<Matrix4x4::Storage> &matrix,
                                            bool userSpace);
    static QPointF clampRadialFocalPoint(QPointF centre, QPointF focal, double focalRadius,
                                         double radius);
    static double parseConicAngle(const QVariant &value);
    static Matrix4x4::Storage composeObjectBoundingBoxGradientMatrix(
        const QRectF &bounds, const std::optional<Matrix4x4::Storage> &matrix);
    // A top-level call (no `visited`) reads and fills the definition cache; chains stop at a
    // repeated id and after kMaxTemplateChain templates.
    std::shared_ptr<const ResolvedGradientDefinition> resolveGradientDefinition(
        const QString &id, QSet<QString> *visited = nullptr);
    static constexpr int kMaxTemplateChain = 256;
    static QList<GradientStop> parseGradientStops(SvgNode &gradient);
    static GradientLength parseGradientLength(const QVariant &value, double defaultNumber);
    static double resolveObjectBoundingBoxCoordinate(const QVariant &value, double defaultNumber);
    static double normalizeObjectBoundingBoxValue(const QVariant &value, double number);
    static double resolveGradientCoordinate(const QVariant &value, GradientAxis axis,
                                            const QRectF &bounds, bool userSpace,
                                            double defaultNumber);
    static QList<GradientStop> createLinearRGBInterpolatedStops(const QList<GradientStop> &stops);
    static double srgbToLinear(double channel);
    static double linearChannelToSrgb(double channel);
    static QGradient::Spread parseTileMode(const QVariant &value);
    static QRectF normalizePaintBounds(const QRectF &bounds);
    static bool isDegenerateBoundingBox(const QRectF &bounds);
    static std::optional<double> parseOpacityValue(const QVariant &value);

    // --- Patterns (mk_animated_svg_painter_patterns) ---
    // A repeating image of one tile; none for a pattern that cannot be drawn, or one that is
    // already being drawn into its own tile.
    std::optional<QBrush> createPatternShader(const QString &id, const QRectF &bounds);
    std::shared_ptr<const ResolvedPatternDefinition> resolvePatternDefinition(const QString &id,
                                                                               QSet<QString> *visited = nullptr);
    // A pattern's or marker's viewBox: four numbers split at whitespace and commas, an unreadable
    // size taken from the defaults; none for any other count.
    static std::optional<QRectF> parseDefinitionViewBox(const QString &text, double defaultWidth,
                                                        double defaultHeight);
    static constexpr int kMaxTilePixels = 2048;
    // The tile map drops its oldest tiles as it grows past this many bytes.
    static constexpr qint64 kTileMapBudgetBytes = qint64(128) * 1024 * 1024;

    // --- Blending and markers (_group, _markers) ---
    // The inherited mix-blend-mode; none for normal compositing.
    static std::optional<SvgBlendMode> resolveMixBlendMode(SvgNode &node);
    // Whether filters work in linearRGB: unless color-interpolation-filters says sRGB.
    static bool isLinearRGBFilterSpace(SvgNode &node);
    // Virtual so a test can see which shapes hand their outline to the markers.
    virtual void paintMarkers(MkSvgCanvas &canvas, SvgNode &node, const QPainterPath &path);
    // The start, mid and end marker ids of the element; none where it has no marker.
    static std::array<std::optional<QString>, 3> resolveMarkerRefs(SvgNode &node);
    // Cached per id, also the ids that name no marker.
    std::shared_ptr<const ResolvedMarkerDefinition> resolveMarkerDefinition(const QString &id);
    // Degrees from deg, rad, grad, turn or a bare number; 0 when the number does not read.
    static double parseAngle(const QString &text);
    static double angleBetweenPoints(QPointF from, QPointF to);
    static double calculateStartAngle(const QList<PathVertex> &vertices);
    static double calculateMidAngle(const QList<PathVertex> &vertices, int index);
    static double calculateEndAngle(const QList<PathVertex> &vertices);
    void paintMarker(MkSvgCanvas &canvas, const ResolvedMarkerDefinition &definition, QPointF point,
                     double angle, double strokeWidth);

    // --- Canvas transforms (mk_animated_svg_painter_transform, _matrix) ---
    // Applies the element's offset motion and transform to the canvas. False when nothing of the
    // element and its subtree is to be drawn: a hidden back face, or a matrix that is not finite.
    bool applyTransform(MkSvgCanvas &canvas, SvgNode &node);
    // Moves and turns the canvas onto the element's offset-path; leaves it without one.
    void applyOffsetMotionPath(MkSvgCanvas &canvas, SvgNode &node);
    // The measured path of an offset-path text, kept for the painter's life; none without one.
    std::shared_ptr<const MotionPath> resolveMotionPath(const QString &offsetPath);
    // path('...') data, or the d of a url(#id) naming a path element.
    std::optional<QString> extractPathDataFromOffsetPath(const QString &offsetPath) const;
    // The fraction of the path's length, not yet clamped.
    static double resolveOffsetDistanceProgress(const std::optional<QString> &offsetDistance,
                                                const MotionPath &path);
    // Clockwise radians in user space, as rotate() turns.
    static double resolveOffsetRotateRadians(const std::optional<QString> &offsetRotate,
                                             const MotionPathPoint &point);
    static void apply2DTransform(MkSvgCanvas &canvas, const SvgTransform &function);
    static Matrix4x4 createMatrix4x4(const SvgTransform &function);
    static bool is3DTransform(SvgTransformType type);
    // transform-origin in user space; none when the property is absent.
    static std::optional<QPointF> parseTransformOrigin(SvgNode &node);
    // perspective-origin in user space; the box's centre when absent.
    static QPointF parsePerspectiveOrigin(SvgNode &node, const QRectF &referenceBox);
    static bool isHorizontalKeyword(const QString &token);
    static bool isVerticalKeyword(const QString &token);
    // px, em and rem (16 px), % and vw or vh of the reference, a bare number; 0 otherwise.
    static double parseLengthToPixels(const QString &text, double reference);
    // deg, grad, rad, turn or bare degrees; none when the number does not read.
    static std::optional<double> parseAngleToRadians(const QString &text);
    static QRectF getTransformReferenceBox(SvgNode &node);
    static std::optional<QRectF> getNearestViewBox(const SvgNode &node);
    static std::optional<QRectF> getViewBox(const SvgNode &node);
    // From the element's own geometry attributes; transforms, strokes and children left out.
    static QRectF getNodeBounds(const SvgNode &node);
    static std::optional<double> getPerspective(SvgNode &node);
    static Transform3DStyle getTransformStyle(SvgNode &node);
    static BackfaceVisibility getBackfaceVisibility(SvgNode &node);
    static std::optional<Matrix4x4> buildTransformMatrixFromValue(const QVariant &value);
    // The sixteen values of buildTransformMatrixFromValue, column by column, as a shader takes them.
    static std::optional<Matrix4x4::Storage> parseGradientTransformMatrix(const QVariant &value);

    // --- Use, symbol and switch (mk_animated_svg_painter_use) ---
    // A use met while this many targets are being drawn draws nothing.
    static constexpr int kMaxUseStack = 10;
    static bool shouldPaintChildren(const SvgNode &node);
    // Draws the use element's target in its place, with the use's properties handed down.
    void paintUse(MkSvgCanvas &canvas, const std::shared_ptr<SvgNode> &node,
                  const std::shared_ptr<UseInheritanceContext> &useContext,
                  const UseStack &useStack);
    void paintSymbolReference(MkSvgCanvas &canvas, const std::shared_ptr<SvgNode> &symbol,
                              const std::shared_ptr<UseInheritanceContext> &context, SvgNode &use,
                              const UseStack &useStack);
    void paintSvgUseReference(MkSvgCanvas &canvas, const std::shared_ptr<SvgNode> &svg,
                              const std::shared_ptr<UseInheritanceContext> &context, SvgNode &use,
                              const UseStack &useStack);
    static void applySymbolOverflowClipping(MkSvgCanvas &canvas, SvgNode &use, SvgNode &symbol);
    // Whether the target is the use element or any of its ancestors: drawing it in the use's
    // place would make the parent chain circular.
    static bool wouldCreateParentCycle(const SvgNode &target, const SvgNode &use);
    void paintSwitch(MkSvgCanvas &canvas, const std::shared_ptr<SvgNode> &node,
                     const UseStack &useStack);

    // --- Nested viewports and foreign objects (mk_animated_svg_painter_use_foreign_object,
    // _shapes_image) ---
    // How a use maps its symbol or svg target's viewBox into its own width and height.
    struct UseViewportTransform
    {
        Matrix4x4 matrix;
        std::optional<QRectF> clipRect;
    };
    static bool shouldRenderForeignObject(const SvgNode &node);
    void applyForeignObjectViewport(MkSvgCanvas &canvas, SvgNode &node);
    void applyNestedSvgViewportInForeignObject(MkSvgCanvas &canvas, SvgNode &node,
                                               SvgNode *foreignObjectParent);
    void applyNestedSvgViewport(MkSvgCanvas &canvas, SvgNode &node, SvgNode *foreignObjectParent);
    static std::optional<Matrix4x4> computeSingleViewportTransform(SvgNode &svg);
    // The svg's (or symbol's) width or height, or the one its use gives in its place while the
    // use draws it.
    static std::optional<double> nestedSvgViewportLength(const SvgNode &svg, const QString &name);
    static std::optional<Matrix4x4> computeForeignObjectNestedSvgTransform(const SvgNode &foreignObject,
                                                                           const SvgNode &svg);
    static PreserveAspectRatioResult
    parsePreserveAspectRatioForNested(const std::optional<QString> &text);
    static std::optional<UseViewportTransform> resolveUseViewportTransform(const SvgNode &target,
                                                                           const SvgNode &use);
    // Scales the viewBox to the destination's size and moves its origin onto the destination's
    // top-left corner.
    static Matrix4x4 viewportMapping(const QRectF &viewBox, const QRectF &destination);

    // --- Images (mk_animated_svg_painter_shapes_image) ---
    // "data:", then a "," after index 5 with something after it.
    static bool isValidDataUri(const QString &href);
    // The size that percentages of an image's width and height refer to.
    QSizeF getImageViewportSize(const SvgNode &node) const;
    static std::optional<double> resolveImageLength(const SvgNode &node, const QString &name,
                                                    double reference);
    static SvgImageSampling resolveImageRendering(SvgNode &node);
    static void renderImageFallback(MkSvgCanvas &canvas, const SvgNode &node, QSizeF viewportSize,
                                    double x, double y);

    // --- Group layers (mk_animated_svg_painter_group) ---
    // The element's own opacity attribute, 0 to 1: no style takes part, and a text that is not
    // a plain number ("50%") counts as 1.
    static double getOwnOpacity(const SvgNode &node);
    // True when it painted the children inside its layer.
    bool paintGroupWithOpacity(MkSvgCanvas &canvas, const std::shared_ptr<SvgNode> &node,
                               const UseStack &useStack, const SvgFilterPasses &passes,
                               SvgNode *childForeignObjectParent,
                               const std::shared_ptr<UseInheritanceContext> &useContext);

    // --- Clip paths (clip_mask/: _clip_mask, _clip_nested, _clip_mask_geometry) ---
    // clip-path on clipPath elements nests this deep at most (levels 0 to this).
    static constexpr int kMaxClipPathDepth = 10;
    // A use inside clip content is not expanded once this many references are being followed.
    static constexpr int kMaxClipUseStack = 10;
    // Clips the canvas to the element's clip path; an unusable one hides the element.
    void applyClipPath(MkSvgCanvas &canvas, SvgNode &node, const UseStack &useStack);
    // The clip path of a clipPath element in the referencing element's user space; none past
    // the depth limit.
    std::optional<QPainterPath> buildCascadingClipPathWithUnits(SvgNode &clipPath, SvgNode &referencing,
                                                                const UseStack &visited, int depth = 0);
    // Maps the unit square onto the element's box; none without a usable box.
    std::optional<Matrix4x4> computeObjectBoundingBoxTransformFor(SvgNode &node);
    static bool isEmptyClipPath(const SvgNode &clipPath);
    static bool isZeroAreaClipPath(const QPainterPath &path);
    void appendClipGeometry(const Matrix4x4 &matrix, SvgNode &node, QPainterPath &output,
                            const UseStack &visited);
    void appendUseClipGeometry(const Matrix4x4 &matrix, QPainterPath &output, SvgNode &use,
                               const UseStack &visited);
    static std::optional<Matrix4x4> resolveUseViewportTransformFor(const Matrix4x4 &matrix,
                                                                   const SvgNode &referenced,
                                                                   const SvgNode &use);
    static std::optional<Matrix4x4> computeSymbolViewBoxTransform(const SvgNode &node);
    std::optional<QPainterPath> buildImageClipPath(SvgNode &node) const;
    // Text is not laid out for clipping: each character is a rounded box of the font size.
    static std::optional<QPainterPath> buildTextClipPath(SvgNode &node);
    static std::optional<QPainterPath> buildTextCharacterPaths(SvgNode &node);
    static std::optional<QRectF> computeTextClipBounds(SvgNode &node);
    static QString collectTextContent(const SvgNode &node);
    static void collectTextContentRecursive(const SvgNode &node, QString &text);
    // The path cut by the element's own clip-path, mapped by the matrix.
    QPainterPath applyClipPathToGeometryPath(const Matrix4x4 &matrix, const QPainterPath &path,
                                             SvgNode &node, const UseStack &visited);
    static void applyClipRuleToPath(QPainterPath &path, SvgNode &node);
    // Display none on the element or an ancestor up to the nearest clipPath or mask.
    static bool isDisplayNoneInClipMaskChain(SvgNode &node);
    // The id of a url(#id) reference in the element's style or attribute; none when empty.
    static std::optional<QString> referencedUrlId(SvgNode &node, const QString &property);

    // --- Mask regions and bounds (clip_mask/: _mask_luminance, _clip_mask_units) ---
    static constexpr int kMaxActiveMasks = 10;
    std::optional<QRectF> computeMaskBounds(SvgNode &mask, SvgNode &masked);
    std::optional<QRectF> computeMaskBoundsUserSpaceOnUse(const SvgNode &mask) const;
    std::optional<QRectF> computeMaskBoundsObjectBoundingBox(const SvgNode &mask, SvgNode &masked);
    std::optional<double> resolveMaskUserSpaceLength(const QString &name, const QString &defaultText,
                                                     bool horizontal, bool size,
                                                     const SvgNode &mask) const;
    std::optional<QRectF> resolveMaskUnitsViewportRect() const;
    static SvgMaskType parseMaskType(SvgNode &mask, SvgNode &masked);
    // The element's local box with its stroke, as object-bounding-box units measure it. A use
    // or group met again inside its own bounds has none.
    std::optional<QRectF> computeNodeLocalBoundsWithStroke(SvgNode &node);
    std::optional<QRectF> computeUseBoundsWithStroke(SvgNode &use);
    std::optional<QRectF> computeGroupBoundsWithStroke(SvgNode &node);
    std::optional<QRectF> computeTextMaskBounds(SvgNode &node);
    std::optional<QRectF> computeNodeLocalBounds(SvgNode &node);

    // --- Mask composition (clip_mask/: _clip_mask_composition, _mask_luminance,
    // _mask_clip_combination) ---
    using MaskContentCallback = std::function<void()>;
    // True when it painted the element and its children inside the mask composition.
    bool applyAdvancedMaskWrapper(MkSvgCanvas &canvas, const std::shared_ptr<SvgNode> &node,
                                  const UseStack &useStack, SvgNode *foreignObjectParent,
                                  bool hidden,
                                  const std::shared_ptr<UseInheritanceContext> &useContext);
    bool applyAdvancedMask(MkSvgCanvas &canvas, SvgNode &node, const MaskContentCallback &content,
                           const UseStack &useStack);
    void renderWithMaskComposition(MkSvgCanvas &canvas, const QRectF &region, SvgNode &mask,
                                   SvgMaskType type, SvgNode &masked,
                                   const MaskContentCallback &content, const UseStack &useStack);
    void applyNestedMaskWithIntersection(MkSvgCanvas &canvas, SvgNode &masked, const QRectF &region,
                                         SvgNode &mask, SvgMaskType type,
                                         const MaskNestingContext &outer,
                                         const MaskContentCallback &content,
                                         const UseStack &useStack);
    void paintMaskContentWithFeathering(MkSvgCanvas &canvas, SvgNode &mask, SvgNode &masked,
                                        const UseStack &useStack);
    void paintMaskContentWithFilters(MkSvgCanvas &canvas, SvgNode &mask, SvgNode &masked,
                                     const UseStack &useStack);
    // The content layer and the mask layer over it, both bounded by the bounds (user space).
    void composeMaskLayers(MkSvgCanvas &canvas, const QRectF &bounds, SvgMaskType type,
                           const MaskContentCallback &content, const MaskContentCallback &maskContent);
    static MkSvgPaint createLuminanceMaskPaint();
    static MkSvgPaint createAlphaMaskPaint();
    bool checkMaskContentForFeathering(SvgNode &node);
    bool filterContainsBlur(const QString &filterId) const;
    QRectF expandMaskBoundsForFeathering(const QRectF &region, SvgNode &mask);
    void findMaxBlurRadius(SvgNode &node, const std::function<void(double)> &report);
    void paintNodeContentWithinMask(MkSvgCanvas &canvas, const std::shared_ptr<SvgNode> &node,
                                    const UseStack &useStack, SvgNode *foreignObjectParent,
                                    bool hidden,
                                    const std::shared_ptr<UseInheritanceContext> &useContext);

    // --- Element drawing (mk_animated_svg_painter_shapes_*, _text_paint) ---
    // Each draws one element of its kind through the pass's filters and blend mode.
    SvgElementDraw elementDrawFunction(MkSvgCanvas &canvas, const std::shared_ptr<SvgNode> &node);
    void paintRect(MkSvgCanvas &canvas, SvgNode &node, std::optional<SvgBlendMode> blendMode,
                   const SvgColorFilter *colorFilter, const SvgImageFilter *imageFilter);
    void paintCircle(MkSvgCanvas &canvas, SvgNode &node, std::optional<SvgBlendMode> blendMode,
                     const SvgColorFilter *colorFilter, const SvgImageFilter *imageFilter);
    void paintEllipse(MkSvgCanvas &canvas, SvgNode &node, std::optional<SvgBlendMode> blendMode,
                      const SvgColorFilter *colorFilter, const SvgImageFilter *imageFilter);
    void paintPath(MkSvgCanvas &canvas, SvgNode &node, std::optional<SvgBlendMode> blendMode,
                   const SvgColorFilter *colorFilter, const SvgImageFilter *imageFilter);
    void paintPolygon(MkSvgCanvas &canvas, SvgNode &node, std::optional<SvgBlendMode> blendMode,
                      const SvgColorFilter *colorFilter, const SvgImageFilter *imageFilter);
    void paintPolyline(MkSvgCanvas &canvas, SvgNode &node, std::optional<SvgBlendMode> blendMode,
                       const SvgColorFilter *colorFilter, const SvgImageFilter *imageFilter);
    void paintLine(MkSvgCanvas &canvas, SvgNode &node, std::optional<SvgBlendMode> blendMode,
                   const SvgColorFilter *colorFilter, const SvgImageFilter *imageFilter);
    void paintImage(MkSvgCanvas &canvas, SvgNode &node, std::optional<SvgBlendMode> blendMode,
                    const SvgColorFilter *colorFilter, const SvgImageFilter *imageFilter);
    void paintText(MkSvgCanvas &canvas, SvgNode &node, std::optional<SvgBlendMode> blendMode,
                   const SvgColorFilter *colorFilter, const SvgImageFilter *imageFilter);

    // --- Text style (text/mk_animated_svg_painter_text_style, _text_style_resolution) ---
    // The style of one text content element, resolved afresh at every paint. A parent style
    // decides only the direction of an element without its own; everything else is inherited
    // through the document.
    ResolvedTextStyle resolveTextStyle(SvgNode &node,
                                       const ResolvedTextStyle *parentStyle = nullptr) const;
    // The node's computed font weight: a relative keyword steps from the weight of the parent
    // of the element that says it.
    static int resolveComputedFontWeight(SvgNode &node);
    // Whether the document registered a web font of the family; virtual so tests can.
    virtual bool isFontRegistered(const QString &family) const;
    // The name the toolkit knows a registered web font family by; none for other families.
    virtual std::optional<QString> loadedFontFamilyName(const QString &family) const;
    static Qt::LayoutDirection resolveTextDirection(const std::optional<QString> &text);
    static std::optional<QString> resolveUnicodeBidi(const std::optional<QString> &text);
    static QString resolvePaintOrder(const std::optional<QString> &text);
    static std::optional<double> resolveGlyphOrientationVertical(const std::optional<QString> &text);
    static SvgWritingMode resolveWritingMode(const std::optional<QString> &text);
    static SvgDominantBaseline resolveDominantBaseline(const std::optional<QString> &text);

    // --- Text layout properties (text/mk_animated_svg_painter_text_style_layout) ---
    // Lengths are in user units; em and percentages are of the font size.
    static std::optional<double> resolveLineHeight(const std::optional<QString> &text,
                                                   double fontSize);
    static double resolveTextIndent(const std::optional<QString> &text, double fontSize);
    static QString resolveHangingPunctuation(const std::optional<QString> &text);
    static QString resolveTextTransform(const std::optional<QString> &text);
    // How far the run's opening punctuation hangs before its start; only the first run of a
    // text element hangs.
    double calculateHangingPunctuation(bool first, const ResolvedTextStyle &style,
                                       const QString &text);
    double measureCharWidth(const QString &character, const ResolvedTextStyle &style);
    static bool isStartHangingPunctuation(const QString &character);

    // --- Font properties (text/mk_animated_svg_painter_text_style_font) ---
    // Family names without quotes, generic families expanded, each once, joined with ", ".
    std::optional<QString> resolveFontFamily(const std::optional<QString> &text) const;
    QStringList resolveAndExpandFontFamily(const QString &name) const;
    static SvgFontFeatures resolveFontVariant(const std::optional<QString> &text);
    static SvgFontFeatures resolveFontFeatureSettings(const std::optional<QString> &text);
    static QString resolveFontVariantCaps(const std::optional<QString> &text);
    static QString resolveFontVariantPosition(const std::optional<QString> &text);
    static QString resolveFontKerning(const std::optional<QString> &text);
    static QString resolveFontOpticalSizing(const std::optional<QString> &text);
    static QString resolveFontVariantLigatures(const std::optional<QString> &text);
    static QString resolveFontVariantNumeric(const std::optional<QString> &text);
    static std::optional<double> resolveFontSizeAdjust(const std::optional<QString> &text);
    // Percent, 50 to 200.
    static double resolveFontStretch(const std::optional<QString> &text);
    // The features' part of the text-layout cache key; the same for any order of the tags.
    static QString fontFeaturesHashKey(const SvgFontFeatures &features);

    // --- Text decoration properties (text/mk_animated_svg_painter_text_style_decoration) ---
    static SvgTextDecorationSet resolveTextDecoration(const std::optional<QString> &text);
    static SvgTextDecorationLines buildTextDecoration(const SvgTextDecorationSet &decorations);
    static QString resolveTextDecorationStyle(const std::optional<QString> &text);
    static QString resolveTextEmphasisPosition(const std::optional<QString> &text);
    static std::optional<QString> resolveCssTextDecorationColor(const std::optional<QString> &text);
    static std::optional<QString> resolveTextShadow(const std::optional<QString> &text);
    static std::optional<double> resolveTextDecorationThickness(const std::optional<QString> &text,
                                                                double fontSize);

    // --- Text anchors, rendering features, baselines and direction (mk_animated_svg_painter_values,
    // text/mk_animated_svg_painter_text_layout_render, text/mk_animated_svg_painter_text_positioning) ---
    static SvgTextAnchor resolveTextAnchor(const std::optional<QString> &text);
    static SvgFontFeatures resolveTextRenderingFeatures(const std::optional<QString> &text);
    // User units, positive raises; percentages are of the line height (1.2 em without one).
    static double resolveBaselineShift(const QVariant &value, std::optional<double> lineHeight,
                                       double fontSize);
    // The element's own direction attribute, else the parent style's direction.
    static Qt::LayoutDirection resolveEffectiveBidiDirection(const SvgNode &node,
                                                             const ResolvedTextStyle &parentStyle);

    // --- Text chunks (text/mk_animated_svg_painter_text_paint) ---
    // The runs drawn whole from one absolute position to the next are anchored as one: the
    // text is walked once without drawing to measure each chunk, then drawn.
    struct TextChunk
    {
        int runs = 0;
        // The first run's pen and the pen after the last run.
        double start = 0;
        double end = 0;
        // The chunk's first run's anchor, start and end swapped for right-to-left.
        SvgTextAnchor anchor = SvgTextAnchor::start;
    };
    struct TextChunkWalk
    {
        bool measuring = true;
        QList<TextChunk> chunks;
        qsizetype current = -1;
    };
    // Starts the next chunk: at an absolute position, and after a run that is not drawn whole.
    void beginTextChunk();
    // Where a run drawn whole at the pen x with this advance is drawn when its chunk, not the run
    // alone, is anchored; none when the run anchors itself.
    std::optional<double> textChunkDrawX(double x, double advance, double halfSpacing,
                                         SvgTextAnchor anchor);

    // --- Text painting entry and content (text/mk_animated_svg_painter_text_paint) ---
    // What a text content element receives from the element it is painted under.
    struct TextNodeInput
    {
        TextLengthDistribution inheritedDistribution;
        bool isRootText = false;
        QList<double> parentDxList;
        QList<double> parentDyList;
        QList<double> parentRotateList;
        int parentRotateStartIndex = 0;
        const ResolvedTextStyle *parentStyle = nullptr;
        QList<double> parentXList;
        QList<double> parentYList;
    };
    // Paints a text or tspan element's own run and its children with the shared cursor.
    void paintTextNode(MkSvgCanvas &canvas, SvgNode &node, TextCursor &cursor,
                       const SvgTextDrawModes &modes, const TextNodeInput &input);
    // The advance of the referenced text drawn at the cursor; 0 when it has none.
    double paintTrefNode(MkSvgCanvas &canvas, SvgNode &node, TextCursor &cursor,
                         const SvgTextDrawModes &modes, const TextNodeInput &input);
    std::optional<QString> resolveTrefText(const SvgNode &node) const;
    // The node's character data and its descendants', as stored, nothing between.
    static QString extractAllTextContent(const SvgNode &node);
    // The node's own character data after white-space handling; none when empty.
    static std::optional<QString> extractTextContent(SvgNode &node);
    static std::optional<QString>
    extractTextContentWithWhitespaceNormalization(SvgNode &node,
                                                  const ResolvedTextStyle *parentStyle);
    static SvgTextLengthAdjust resolveLengthAdjust(const SvgNode &node);
    // The top at which a paragraph is drawn so that its reference baseline sits on y.
    static double resolveTextTopFromBaseline(const MkSvgParagraph &paragraph,
                                             const ResolvedTextStyle &style, double y);
    static QPointF transformPointForText(QPointF point, const Matrix4x4 &matrix);
    // The transforms from the nearest text element down to the node, outermost first.
    static Matrix4x4 computeTextElementAccumulatedTransform(const SvgNode &node);
    // The outline a textPath follows: its path element's, in that element's transform.
    std::optional<QPainterPath> resolveTextPathGeometry(const SvgNode &node) const;
    // Paints a bdo element's own text with its direction forced, then its bdo and tspan
    // children; moves the cursor itself.
    void paintBdoNode(MkSvgCanvas &canvas, SvgNode &node, TextCursor &cursor,
                      const SvgTextDrawModes &modes, const TextNodeInput &input);

    // --- textLength measures (text/mk_animated_svg_painter_text_layout_measurement) ---
    TextLengthDistribution computeTextLengthDistribution(SvgNode &node,
                                                         const ResolvedTextStyle &style);
    double computeNestedTspanTotalWidth(SvgNode &node, const ResolvedTextStyle &style);
    static int countNestedCharacters(SvgNode &node);

    // --- Runs, direction and baselines (text/mk_animated_svg_painter_text_positioning) ---
    // The effective position lists a run is placed with, and what its element inherits.
    struct TextRunPlacement
    {
        QList<double> x;
        QList<double> y;
        QList<double> dx;
        QList<double> dy;
        QList<double> rotate;
        // The character index at which the rotate list's element began.
        int rotateStartIndex = 0;
        // Set for the root text and elements with their own x or y: the run anchors itself.
        bool isAbsolute = false;
        // Entering the element already moved the pen by the first dx or dy of its own list.
        bool leadingDxApplied = false;
        bool leadingDyApplied = false;
        const ResolvedTextStyle *parentStyle = nullptr;
        TextLengthDistribution distribution;
    };
    // Draws one run, whole, whole in its script's direction, or glyph by glyph when it has
    // per-character positions or rotations; gives its advance along x.
    double paintPlainTextWithPositions(MkSvgCanvas &canvas, const SvgTextDrawModes &modes,
                                       TextCursor &cursor, SvgNode &node,
                                       const ResolvedTextStyle &style, const QString &text,
                                       const TextRunPlacement &placement);
    // Arabic, Devanagari, Bengali, Tamil and Thai: scripts whose characters shape together.
    static bool isComplexScript(ScriptType type);
    static BidiContext buildBidiContext(SvgNode &node);
    // A bdo's dir: auto looks for the text's first strong character.
    static Qt::LayoutDirection bidiResolveBdoDirection(const SvgNode &node,
                                                       const std::optional<QString> &text);
    static Qt::LayoutDirection bidiDetectFirstStrongDirection(const QString &text);
    // The distance from a paragraph's top to the baseline the text is aligned on.
    static double resolveBaselineReference(SvgDominantBaseline baseline,
                                           const MkSvgParagraph &paragraph,
                                           SvgWritingMode writingMode = SvgWritingMode::horizontalTb);

    // --- Glyph by glyph and complex scripts (text/mk_animated_svg_painter_text_paint_glyph) ---
    // A run of a complex script drawn whole in its script's direction; gives its advance.
    double paintComplexScriptText(MkSvgCanvas &canvas, const SvgTextDrawModes &modes,
                                  TextCursor &cursor, SvgNode &node, ScriptType script,
                                  const ResolvedTextStyle &style, const QString &text);
    // Each grapheme of the run as its own paragraph at its own position and angle; moves the
    // character index on and gives the advance, the pen back where it started.
    double paintPositionedGlyphs(MkSvgCanvas &canvas, const SvgTextDrawModes &modes,
                                 TextCursor &cursor, SvgNode &node,
                                 const ResolvedTextStyle &style, const QStringList &graphemes,
                                 const QString &text, const TextRunPlacement &placement);
    // The transforms of the elements between the node and its text element, outermost first:
    // the canvas already carries the text element's own.
    static Matrix4x4 computeTransformBelowTextElement(const SvgNode &node);

    // --- Text on a path (text/mk_animated_svg_painter_text_paint_path) ---
    // Sets the textPath's own text and its tspans' along the referenced path's first contour;
    // gives the advance used along it, 0 when nothing was set.
    double paintTextPathNode(MkSvgCanvas &canvas, SvgNode &node, const SvgTextDrawModes &modes);
    double paintTextAlongPath(MkSvgCanvas &canvas, const SvgTextDrawModes &modes, bool closed,
                              double startOffset, SvgNode &element, SvgTextPathMethod method,
                              const MkSvgPathMeasure &contour, SvgTextPathSpacing spacing,
                              const ResolvedTextStyle &style, const QString &text,
                              const std::optional<TextLengthDistribution> &distribution);
    static SvgTextPathMethod resolveTextPathMethod(const SvgNode &node);
    static SvgTextPathSpacing resolveTextPathSpacing(const SvgNode &node);

    // --- Plain text (text/mk_animated_svg_painter_text_paint_plain) ---
    // A run drawn as one paragraph at the pen (x, baseline y); gives its advance along x.
    double paintPlainText(MkSvgCanvas &canvas, const SvgTextDrawModes &modes, double y, double x,
                          bool isFirstLine, SvgNode &node, const ResolvedTextStyle &style,
                          const QString &text);
    // A vertical run drawn character by character down from (x, y); gives its advance.
    double paintPlainTextVertical(MkSvgCanvas &canvas, const SvgTextDrawModes &modes,
                                  bool isFirstLine, double y, double x,
                                  const ResolvedTextStyle &style, const QString &text);

    // --- SVG fonts (text/mk_animated_svg_painter_svg_fonts) ---
    using SvgFontTable = QHash<QString, std::shared_ptr<const SvgFontDefinition>>;
    // The document's SVG font named by the run's family list, the first entry that names one:
    // by family, by an @font-face or font-face-src reference to a font id, or by id.
    std::shared_ptr<const SvgFontDefinition> resolveSvgFontDefinition(const ResolvedTextStyle &style);
    // The tables are built at the first call and kept for the painter's life.
    const SvgFontTable &svgFontsByFamily();
    const SvgFontTable &svgFontsById();
    const QHash<QString, QString> &svgFontFamilyToFontId();
    static std::optional<SvgFontDefinition> parseSvgFontDefinition(const SvgNode &font);
    static SvgFontGlyph parseSvgFontGlyph(const SvgNode &element, double defaultAdvance);
    static std::optional<SvgFontKerningRule> parseSvgFontKerningRule(const SvgNode &element);
    static QSet<QString> parseSvgGlyphNames(const std::optional<QString> &text);
    static QList<SvgUnicodeSelector> parseSvgUnicodeSelectors(const std::optional<QString> &text);
    // Sets the run glyph by glyph in the font at the pen (x, baseline y); gives its advance.
    double paintSvgFontText(MkSvgCanvas &canvas, const SvgTextDrawModes &modes,
                            const SvgFontDefinition &font, double y, double x, bool isFirstLine,
                            SvgNode &node, const ResolvedTextStyle &style, const QString &text);
    // One glyph per whole cluster: there are no ligatures.
    static SvgFontGlyph selectSvgFontGlyph(const SvgFontDefinition &font,
                                           const QStringList &clusters, qsizetype index);
    // "initial", "medial", "terminal" or "isolated" by which neighbours the font has glyphs for.
    static QString resolveSvgArabicForm(const SvgFontDefinition &font,
                                        const std::optional<QString> &previous,
                                        const std::optional<QString> &next);
    static bool isSvgJoinCandidate(const SvgFontDefinition &font,
                                   const std::optional<QString> &cluster);
    // The k of the last rule that matches the pair.
    static std::optional<double> lookupSvgKerningAdjust(const QList<SvgFontKerningRule> &rules,
                                                        const SvgFontLayoutGlyph &left,
                                                        const SvgFontLayoutGlyph &right);

    // --- Drawing runs with effects (text/mk_animated_svg_painter_text_decoration) ---
    void drawParagraphWithEffects(MkSvgCanvas &canvas, const MkSvgParagraph &paragraph,
                                  const ResolvedTextStyle &style, const QString &text, double x,
                                  double y, const SvgTextDrawModes &modes = {});
    void drawTextEmphasisMarks(MkSvgCanvas &canvas, const MkSvgParagraph &paragraph,
                               const QString &text, const ResolvedTextStyle &style, double x,
                               double y);

    // --- Paragraph building (text/mk_animated_svg_painter_text_layout_render) ---
    // The run's fill paragraph: its text composed, transformed and wrapped for its bidi mode,
    // drawn with the given paint, else the style's colour.
    std::shared_ptr<const MkSvgParagraph>
    buildTextParagraph(const QString &text, const ResolvedTextStyle &style,
                       const std::optional<MkSvgPaint> &foregroundPaint = std::nullopt);
    // The run's stroke paragraph from the node's stroke properties; none without a usable
    // stroke. A shader paints the stroke at the opacities' alpha.
    std::shared_ptr<const MkSvgParagraph>
    buildStrokeTextParagraph(const QString &text, const ResolvedTextStyle &style, SvgNode &node,
                             const std::optional<QBrush> &strokeShader = std::nullopt);
    static void addFontVariantCapsFeatures(SvgFontFeatures &features, const QString &caps);
    static void addFontVariantNumericFeatures(SvgFontFeatures &features, const QString &numeric);
    static void addFontVariantLigaturesFeature(SvgFontFeatures &features,
                                               const QString &ligatures);
    static QList<SvgFontVariation> parseFontVariationSettings(const QString &text);
    // A family text split at its commas: the family first, then the fallbacks.
    static QStringList splitFontFamilyText(const std::optional<QString> &familyText);
    // The same families, each web font of the document under the name it was loaded by.
    QStringList toolkitFontFamilies(const std::optional<QString> &familyText) const;

    // --- Text effects (text/mk_animated_svg_painter_text_decoration) ---
    // The mark of a text-emphasis-style value; none when it names none.
    static std::optional<QString> resolveEmphasisMarkCharacter(const QString &value);
    // The shadows of a text-shadow value in their order; those that do not read are left out.
    static QList<SvgTextShadow> parseTextShadows(const QString &value);
    static std::optional<SvgTextShadow> parseSingleTextShadow(const QString &value);
    // The shadow colours: a few names, #rgb, #rrggbb and rgb()/rgba() with integer channels.
    static std::optional<QColor> tryParseColor(const QString &value);
    // The emphasis colours: a few more names, #rgb and #rrggbb; anything else is black.
    static QColor resolveColorFromString(const QString &value);
    static QString applyTextTransform(const QString &text, const QString &transform);
    static QString capitalizeWords(const QString &text);
    static QString toFullWidth(const QString &text);

    // --- Unicode normalisation, graphemes and scripts (text/mk_animated_svg_painter_unicode) ---
    // These compose a fixed set of Latin letters and cut simplified clusters on purpose: the
    // paragraph layout does the rest of Unicode.
    static QString applyUnicodeBidi(const QString &text, const std::optional<QString> &unicodeBidi,
                                    Qt::LayoutDirection direction);
    // A base followed by exactly one table mark is composed; anything else stays.
    static QString normalizeTextNfc(const QString &text);
    // Each base and the table mark right after it are composed; further marks stay.
    static QString normalizeTextToNFC(const QString &text);
    static QStringList segmentIntoGraphemeClusters(const QString &text);
    static bool isRegionalIndicator(char32_t codePoint);
    static ScriptType detectScriptType(const QString &text);

private:
    // The drawing modes of the filter pass a shape is drawn in.
    struct ShapeModes
    {
        std::optional<SvgBlendMode> blendMode;
        const SvgColorFilter *colorFilter = nullptr;
        const SvgImageFilter *imageFilter = nullptr;
    };
    std::optional<MkSvgPaint> createPaint(SvgNode &node, MkSvgPaint::Style style,
                                          std::optional<SvgBlendMode> blendMode,
                                          const SvgColorFilter *colorFilter,
                                          const SvgImageFilter *imageFilter, const QRectF &bounds);
    // Makes the fill and stroke paints and runs the steps in paint order: the fill draws the
    // outline, the stroke its dashes, the markers get the outline.
    void paintShapeSteps(MkSvgCanvas &canvas, SvgNode &node, const QPainterPath &outline,
                         const QRectF &bounds, bool hasMarkers, const ShapeModes &modes);
    void paintPointsShape(MkSvgCanvas &canvas, SvgNode &node, bool closed, const ShapeModes &modes);

    // The element's own content and its children, after its transform, clip and mask.
    void paintElementBody(MkSvgCanvas &canvas, const std::shared_ptr<SvgNode> &node,
                          const UseStack &stack, SvgNode *foreignObjectParent, bool hidden,
                          const std::shared_ptr<UseInheritanceContext> &useContext,
                          bool withFilterRegionClip);
    using BoundsVisited = QSet<const SvgNode *>;
    std::optional<QRectF> localBoundsWithStroke(SvgNode &node, BoundsVisited &visited);
    std::optional<QRectF> useBoundsWithStroke(SvgNode &use, BoundsVisited &visited);
    std::optional<QRectF> groupBoundsWithStroke(SvgNode &node, BoundsVisited &visited);
    // The referenced element's content appended for a use inside clip content.
    std::shared_ptr<SvgNode> findDocumentElement(const QString &id) const;

    // The clip of the element's filter region over the bounds; none without a filter or area.
    std::optional<QRectF> filterRegionClip(SvgNode &node, const QRectF &bounds) const;

    enum class LogKind { paintFailed, tooDeep, budgetSpent, layerBudgetSpent, workBounded };
    // Logs through the application logger at most once per document and kind.
    void logOnce(LogKind kind, const QString &message) const;
    // Marks this paint as incomplete and says so once per document.
    void markTooComplex(const QString &what);
    void resetVisitBudget();

    std::shared_ptr<SvgDocument> m_document;
    ImageMap m_decodedImages;
    ImageMap m_lightingVariants;
    ImageMap m_displacementVariants;
    std::optional<double> m_currentTime;
    bool m_hasAnimations = false;
    bool m_clipToViewBox = false;
    RenderCache m_renderCache;
    // Resolved definitions by id; the painters of their kinds fill them.
    QHash<QString, std::shared_ptr<const ResolvedGradientDefinition>> m_gradientDefinitionCache;
    // A null entry remembers an id that names no marker.
    QHash<QString, std::shared_ptr<const ResolvedMarkerDefinition>> m_markerDefinitionCache;
    // The markers whose content is being drawn now: content that places the same marker stops.
    QSet<QString> m_markersInProgress;
    QHash<QString, std::shared_ptr<const ResolvedPatternDefinition>> m_patternDefinitionCache;
    // The patterns whose tiles are being drawn now, and the bytes of those tiles: a pattern's
    // content may paint with another pattern, whose tile is then drawn inside this one.
    QSet<QString> m_patternsInProgress;
    qint64 m_tileBytesInProgress = 0;
    // Offset-path data text to its measured path; only grows.
    QHash<QString, std::shared_ptr<const MotionPath>> m_motionPathCache;
    // The document's SVG fonts, read at the first lookup.
    bool m_svgFontsBuilt = false;
    SvgFontTable m_svgFontsByFamily;
    SvgFontTable m_svgFontsById;
    std::optional<QHash<QString, QString>> m_svgFontFamilyToFontId;

    // The chunks of the text element being drawn; none outside one.
    TextChunkWalk *m_textChunks = nullptr;
    int m_walkDepth = 0;
    bool m_tooComplex = false;
    // The shape being drawn takes its own opacity from the layer it is drawn into.
    bool m_opacityInLayer = false;
    // A reader called outside a paint (a measure, a test) still gets a budget.
    qint64 m_visitsLeft = kBaseVisitBudget;
};
