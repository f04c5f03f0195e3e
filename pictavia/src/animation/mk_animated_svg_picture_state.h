#pragma once

#include "pictavia/src/animation/picture/hit_test/mk_event_hit_test_result.h"
#include "pictavia/src/animation/picture/hit_test/mk_hit_test_region.h"
#include "pictavia/src/animation/picture/hit_test/mk_marker_hit_definition.h"
#include "pictavia/src/animation/picture/hit_test/mk_text_hit_run.h"
#include "pictavia/src/animation/picture/mk_animated_svg_picture.h"
#include "pictavia/src/animation/picture/mk_svg_event_handler_registry.h"
#include "pictavia/src/animation/script/mk_external_script_policy.h"
#include "pictavia/src/animation/script/mk_svg_js_bridge.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <QVariant>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AnimatedSvgPainter;
class MkAppAssets;
class MkSvgPathMeasure;
class SvgPictureGestureRecognizer;
class QPainter;
class QUrl;
class SmilAnimation;
class SvgAnimationController;
class SvgDocument;
class SvgNode;
class SvgTimeline;
struct DisplacementImageRequest;
struct LightingImageRequest;

// What assistive technology is told about a picture: the root's label and hint, and its role
// ("img", "button", "link" or another text).
struct SvgPictureSemantics
{
    std::optional<QString> label;
    std::optional<QString> hint;
    QString role;

    bool isImage() const { return role == u"img"; }
    bool isButton() const { return role == u"button"; }
    bool isLink() const { return role == u"link"; }
};

// The state behind every shown picture, static or animated: it parses the source into a
// document, resolves font-relative units, registers the document's web fonts and paints the
// document with a new painter on every paint. Every asynchronous step takes the load generation
// when it starts and drops its result when the state was unmounted or the generation moved on,
// so an earlier source never reaches the current one. Interface thread only.
//
// It also carries the small readers over document nodes that hit testing and the painter share;
// they are grouped by concern in the files of picture/.
class AnimatedSvgPictureState : public QObject
{
    Q_OBJECT

public:
    enum class FontStyle { normal, italic };
    // [a, b, c, d, e, f]: (x, y) maps to (a x + c y + e, b x + d y + f).
    using ImageMap = QHash<QString, QImage>;
    // Registers the document's web fonts; true when no error was reported.
    using FontRegistration = std::function<QCoro::Task<bool>(std::shared_ptr<SvgDocument>)>;

    explicit AnimatedSvgPictureState(AnimatedSvgPicture widget, QObject *parent = nullptr);
    ~AnimatedSvgPictureState() override;

    // --- Lifecycle hooks of the host (mk_animated_svg_picture_state_lifecycle) ---
    // The picture is shown. A source that does not parse leaves the picture without a document:
    // it paints nothing and takes no input.
    void mount();
    // A new configuration replaces the current one; a changed source loads afresh.
    void update(AnimatedSvgPicture widget);
    // The picture is no longer shown; pending work of its source is dropped.
    void unmount();
    bool isMounted() const { return m_mounted; }

    const AnimatedSvgPicture &widget() const { return m_widget; }
    // None before mount and when the source did not parse.
    const std::shared_ptr<SvgDocument> &document() const { return m_document; }
    bool hasAnimations() const { return m_hasAnimations; }
    int loadGeneration() const { return m_loadGeneration; }
    const ImageMap &resolvedImages() const { return m_resolvedImages; }
    const ImageMap &lightingImages() const { return m_lightingImages; }
    const ImageMap &displacementImages() const { return m_displacementImages; }
    const QSet<QString> &pendingImageHrefs() const { return m_pendingImageHrefs; }
    // Replaces how web fonts are registered: by default the document registers its @font-face
    // rules, and only when it has some; a registration given here runs for every document loaded.
    void setFontRegistration(FontRegistration registration);
    // What the picture's scripts may fetch and what they run on; without a call external
    // scripts stay off and the program's timers, frames and memory reading serve.
    void setScriptEnvironment(ExternalScriptPolicy policy, SvgJsBridge::Services services);
    // The picture's script bridge; none when the document has no scripts or after dispose.
    SvgJsBridge *jsBridge() const { return m_jsBridge.get(); }
    // The script listeners of this picture, by element id and event type.
    const SvgEventHandlerRegistry &eventHandlerRegistry() const { return m_eventHandlers; }

    // --- Playback (picture/mk_animated_svg_picture_state_playback) ---
    // Collects the document's animations, in priority order.
    using AnimationSource =
        std::function<QList<std::shared_ptr<SmilAnimation>>(const std::shared_ptr<SvgDocument> &)>;
    // Replaces how the animations of each document loaded are collected.
    void setAnimationSource(AnimationSource source);
    // The timeline of the document's animations; none for a static picture and after dispose.
    SvgTimeline *timeline() const { return m_timeline.get(); }
    // What plays the timeline; none while nothing plays it.
    SvgAnimationController *controller() const { return m_controller; }
    // A hidden picture does not tick; its animation resumes where it stood when shown again.
    void setTickerMuted(bool muted);
    bool isTickerMuted() const { return m_tickerMuted; }

    // --- Image references (picture/mk_animated_svg_picture_state_images) ---
    // A local file is read only up to this size. Remote images are never fetched: a picture in a
    // note must not tell anyone that the note was opened.
    static constexpr qint64 kMaxImageBytes = 20LL * 1024 * 1024;
    // A decoded raster image holds at most this many pixels (64 MiB at four bytes each).
    static constexpr qint64 kMaxImagePixels = 16LL * 1024 * 1024;
    // Nested SVG pictures and pre-computed filter rasters are never larger than this per side.
    static constexpr int kMaxRasterSide = 4096;
    // The only folder whose files (file: URIs and relative hrefs, at any depth) a picture may
    // read; none by default, so no local file is read at all. A relative href names a file there
    // before an asset of the bundle.
    void setLocalImageFolder(const QString &folder) { m_localImageFolder = folder; }
    // Where hrefs without a scheme are read; the bundle by default.
    void setAppAssets(std::shared_ptr<const MkAppAssets> assets);
    // Image loads or filter rasters of any load are still running.
    bool isLoadingImages() const { return m_imageWorkRunning > 0; }
    // Some work stopped at a bound in the last paint or load (dashes, marker samples, text kept,
    // an image's pixels): the picture shown is incomplete.
    bool isTooComplex() const { return m_tooComplex || m_imageTooLarge; }
    // The painter kept from one paint to the next with its caches and text layouts; none before
    // the first paint and after anything it draws from changed (document, images, fonts,
    // pointer state, scripts). Animation frames keep it: its caches follow the time.
    const AnimatedSvgPainter *keptPainter() const { return m_painter.get(); }
    // The image a still picture was last shown from; null while it is drawn directly.
    const QImage &stillRaster() const { return m_stillRaster; }
    // A still raster holds at most this many pixels; a larger picture is drawn directly.
    static constexpr qint64 kMaxStillRasterPixels = 8LL * 1024 * 1024;

    // --- The view (mk_animated_svg_picture_state) ---
    // The document's own size: a positive viewBox, else positive width and height; else none.
    std::optional<QSizeF> intrinsicCanvasSize() const;
    // The picture's rectangle within a box of at most `maximum`: the full width, the intrinsic
    // height (or all there is without one); an empty box without a document. A fitted box is
    // the full width at the height of the picture's own aspect, at most the maximum.
    QSizeF layoutSize(const QSizeF &maximum) const;
    // A picture with a size of its own that is not centred sits in a fitted box: painted at
    // its own size and fitted into the rectangle by the widget's fit at its alignment.
    bool usesFittedBox() const;
    // Where the picture's own size lands in `box` by the widget's fit and alignment: from the
    // picture's coordinates (0,0 to its own size) to the box's. None without a fitted box.
    std::optional<QTransform> fittedTransform(const QSizeF &box) const;
    // Paints the document into the rectangle with a painter made for this paint.
    void paint(QPainter &painter, const QRectF &rect) const;
    // The root's label (aria-label, else title) and hint (aria-describedby, else desc) with its
    // role (else "img"); none when there is neither label nor hint.
    std::optional<SvgPictureSemantics> semantics() const;
    // The picture takes pointer input only once it plays a timeline or runs scripts.
    bool acceptsPointerInput() const;

    // --- Attributes and inheritance (picture/mk_animated_svg_picture_state_attrs) ---
    // The node's own attribute as a number, units dropped; none when it does not read.
    static std::optional<double> getNumber(const SvgNode &node, const QString &name);
    // The node's own attribute split at white space and commas; items that do not read dropped.
    static QList<double> getNumberList(const SvgNode &node, const QString &name);
    // One property of the node's own "style" attribute, "!important" removed and var()
    // references resolved; none when missing or empty. Records the style's custom properties
    // on the node first.
    static std::optional<QString> extractStyleValue(SvgNode &node, const QString &property);
    // The node's own style declaration, else its attribute, on the node and then each ancestor.
    // Style sheets are not consulted.
    static QVariant getInheritedAttributeValue(SvgNode &node, const QString &name);
    static std::optional<QString> getInheritedString(SvgNode &node, const QString &name);
    static std::optional<double> getInheritedNumber(SvgNode &node, const QString &name);
    // "#id" or url(#id) in href, else xlink:href; none for references into other files.
    static std::optional<QString> extractHrefId(const SvgNode &node);
    // "href", else "xlink:href", trimmed; none when empty.
    static std::optional<QString> extractImageHref(const SvgNode &node);
    // The node's text with white space collapsed, or line breaks made spaces where the
    // inherited xml:space is "preserve"; none when empty.
    static std::optional<QString> extractTextContent(SvgNode &node);
    static bool isUseReferenceAllowedTag(const QString &tag);
    static bool isUseViewportReferenceTag(const QString &tag);
    // A mask region value as a number, a percentage as a fraction.
    static std::optional<double> parseMaskRegionBoundingBoxValueForHitTest(const SvgNode &node,
                                                                           const QString &name);
    // The "startOffset" against a path of the length, clamped into 0..length.
    static double parseTextPathStartOffset(const SvgNode &node, double length);
    // A positive "textLength", else none.
    static std::optional<double> resolveTextLength(const SvgNode &node);

    // --- Paint, visibility and stroke tolerances (picture/..._core_utils) ---
    // A colour without alpha, or the text "none" in any case.
    static bool isPaintNone(const QVariant &value);
    static bool isFillEnabled(SvgNode &node);
    static bool hasStroke(SvgNode &node);
    static bool isVisibilityHidden(SvgNode &node);
    static bool isDisplayNone(SvgNode &node);
    static bool pointerEventsRequiresVisibility(const QString &mode);
    static bool isHitTestExcluded(SvgNode &node, const QString &pointerEventsMode);
    // Half the stroke width, at least 0.5.
    static double strokeTolerance(SvgNode &node);
    // 0 for a butt cap, else half the stroke width (0.5 without one).
    static double strokeLinecapTolerance(SvgNode &node);

    // --- Keywords, points and distance (picture/..._style) ---
    static FontStyle resolveFontStyle(const std::optional<QString> &text);
    // 100 to 900; anything not named is 400.
    // "bolder" and "lighter" step from the parent's weight.
    static int resolveFontWeight(const std::optional<QString> &text, int parentWeight = 400);
    // Pairs of the "points" attribute; empty with fewer than two numbers.
    static QList<QPointF> parsePoints(const SvgNode &node);
    static double distanceToSegment(QPointF point, QPointF start, QPointF end);

    // --- View boxes (picture/..._transform) ---
    // At least four numbers: (min-x, min-y, min-x + width, min-y + height), signs unchecked.
    static std::optional<QRectF> parseViewBoxRect(const QString &text);

    // --- Hit-test traversal (picture/hit_test/..._event_model, _hit_test_traversal, _hit_test_use,
    // _pointer_events, _hit_test_transform) ---
    // The picture's box in its host; pointer positions are relative to its top-left corner.
    // Painting records it; none until then.
    void setRenderBoxSize(std::optional<QSizeF> size) const { m_renderBoxSize = size; }
    std::optional<QSizeF> renderBoxSize() const { return m_renderBoxSize; }
    // What the pointer position (logical pixels in the render box) hits; the empty result for a
    // miss, without a document or without a box.
    EventHitTestResult hitTestWithEventModel(QPointF position);
    // One element and its subtree; `point` is in root user space, `parentMatrix` maps the
    // parent's user space there, `visited` holds the ids the use elements of the chain refer to.
    EventHitTestResult hitTestNodeWithEventPath(const std::shared_ptr<SvgNode> &node, QPointF point,
                                                const QTransform &parentMatrix,
                                                const std::optional<SvgLinkInfo> &link,
                                                SvgNode *foreignObjectAncestor, QStringList path,
                                                const std::optional<UseEventContext> &useContext,
                                                const QSet<QString> &visited);
    // The instance of a use element, its referenced element standing in its place.
    EventHitTestResult hitTestUseReferenceWithEventPath(const std::optional<SvgLinkInfo> &link,
                                                        const QTransform &useMatrix, QPointF point,
                                                        QStringList path, SvgNode &use,
                                                        const QSet<QString> &visited);
    static bool isDefinitionOnlyTag(const QString &tag);
    static bool isHitTestableTag(const QString &tag);
    // "visiblepainted", "none", "all" ...; unknown values read as "visiblepainted".
    static QString resolvePointerEventsMode(SvgNode &node);
    static std::optional<QString> resolveInheritedPointerEvents(SvgNode &node);
    // The element's transform (with its transform-origin) applied to `matrix`.
    void applyNodeTransform(QTransform &matrix, SvgNode &node);
    QPointF resolveTransformOrigin(SvgNode &node);
    static void applyForeignObjectChildTransform(QTransform &matrix, const SvgNode &node);
    static void applyNestedSvgTransformInForeignObject(QTransform &matrix, const SvgNode &svg,
                                                       const SvgNode &foreignObject);
    // Maps a symbol's or svg's viewBox onto the use element's width and height; the clip
    // rectangle (0, 0, w, h) for a slice layout.
    static std::optional<QRectF> applyUseViewportTransform(QTransform &matrix, const SvgNode &use,
                                                           const SvgNode &reference);
    // Left and top inclusive, right and bottom exclusive, in the matrix's source space.
    static bool isPointInsideTransformedRect(QPointF point, const QRectF &rect,
                                             const QTransform &matrix);
    static std::optional<SvgLinkInfo> extractAnchorInfo(const SvgNode &node);
    // The painter's mapping of the document into a box of the size.
    QTransform computeViewBoxTransform(QSizeF boxSize) const;
    std::optional<QPointF> localToDocumentPoint(QPointF position, QSizeF boxSize) const;
    // Drops cached path geometry once an animated picture's time has moved.
    void prepareHitTestCache(std::optional<double> time);
    const QHash<QString, QPainterPath> &hitTestPathCache() const { return m_hitTestPathCache; }

    // --- Hit-test geometry (picture/hit_test/..._hit_test_geometry, _paths, _path_parser,
    // _hit_test_advanced) ---
    // Whether the element's painted geometry, as its pointer-events mode sees it, holds the
    // point (root user space) under the element's matrix.
    bool nodeContainsPoint(SvgNode &node, QPointF point, const QTransform &matrix);
    static bool pointerEventsAllowsFill(SvgNode &node, const QString &mode, bool hidden);
    static bool pointerEventsAllowsStroke(SvgNode &node, const QString &mode, bool hidden);
    static bool pointerEventsAllowsBoundingBox(const QString &mode, bool hidden);
    // The outline of a basic shape or path in its own user space; none for other elements and
    // shapes without area.
    std::optional<QPainterPath> buildGeometryPath(SvgNode &node);
    // A path element's geometry, cached by id and path data.
    std::optional<QPainterPath> buildPathGeometry(SvgNode &node);
    static std::optional<QPainterPath> buildPath(const QString &pathData);
    // Even-odd when the inherited fill-rule says so, else non-zero.
    static void applyPathFillType(QPainterPath &path, SvgNode &node);
    // Within the tolerance of chords about 2 units long along every contour. Very long
    // contours take at most kMaxStrokeChords chords. `chordsTested` counts the chords looked at.
    static bool pathStrokeContains(const QPainterPath &path, QPointF point, double tolerance,
                                   qint64 *chordsTested = nullptr);
    static constexpr qint64 kMaxStrokeChords = 10000;
    static bool evenoddContainsPointAdvanced(const QPainterPath &path, QPointF point);
    static bool isNearPathBoundary(const QPainterPath &path, QPointF point);
    // A ray count over sampled edges that puts points on a horizontal edge inside.
    static bool robustEvenoddContains(const QPainterPath &path, QPointF point);
    static QList<LineSegment> pathToSegments(const QPainterPath &path);
    static bool rayIntersectsSegment(QPointF point, QPointF start, QPointF end);

    // --- Clip paths, masks and foreignObject viewports (picture/hit_test/..._hit_test_visibility) ---
    // Whether the node's clip path, mask and (for a foreignObject) viewport leave the point
    // (root user space) visible; what cannot be resolved lets the point through.
    bool isPointVisibleForNode(SvgNode &node, QPointF point, const QTransform &matrix);
    bool isPointVisibleInNodeSpace(SvgNode &node, QPointF point);
    bool isPointInsideClipPath(SvgNode &node, QPointF point, const QSet<QString> &visited);
    bool isPointInsideMask(SvgNode &node, QPointF point, const QSet<QString> &visited);
    static bool isPointInsideForeignObjectViewport(SvgNode &node, QPointF point);
    std::optional<HitTestRegion> buildClipPathGeometryWithTransforms(SvgNode &clipPath,
                                                                     const QTransform &matrix);
    bool appendClipPathGeometryWithTransforms(const QTransform &matrix, SvgNode &node,
                                              HitTestRegion &region, const QSet<QString> &uses);
    static void applyClipRuleToHitTestPath(QPainterPath &path, SvgNode &node);
    std::optional<HitTestRegion> buildVisibleMaskGeometryPath(SvgNode &mask,
                                                              const QTransform &matrix,
                                                              bool luminance);
    bool appendVisibleMaskGeometry(const QTransform &matrix, SvgNode &node, HitTestRegion &region,
                                   bool luminance, const QSet<QString> &uses);
    static bool hasMaskVisiblePaint(SvgNode &node, bool luminance);
    static double computeColorLuminanceForHitTest(const QVariant &paint);
    static std::optional<std::array<int, 3>> resolveNamedColorForHitTest(const QString &keyword);
    // "luminance" or "alpha", from inline style declarations and the mask's type attribute.
    static QString resolveMaskTypeForHitTest(SvgNode &mask, SvgNode &masked);
    std::optional<QTransform> resolveContainerRootTransformForUnits(
        SvgNode &node, const std::optional<QString> &units);
    // The bounds of the node's geometry path in its user space; none without area.
    std::optional<QRectF> computeNodeLocalBounds(SvgNode &node);
    std::optional<QRectF> resolveMaskRegionRectForNodeSpace(SvgNode &mask, SvgNode &masked);
    std::optional<double> resolveMaskUserSpaceLength(const QString &name, const QString &fallback,
                                                     bool horizontal, bool isSize,
                                                     const SvgNode &mask) const;
    std::optional<QRectF> resolveMaskUnitsViewportRect() const;
    static std::optional<QString> extractUrlId(const QVariant &value);

    // --- Marker hit testing (picture/hit_test/..._marker_hit_test) ---
    // Whether one of the element's markers holds the point (root user space).
    bool markersContainPoint(SvgNode &node, QPointF point, const QTransform &matrix);
    struct MarkerRefs
    {
        std::optional<QString> start;
        std::optional<QString> mid;
        std::optional<QString> end;
    };
    static MarkerRefs resolveMarkerRefsForHit(SvgNode &node);
    std::optional<MarkerHitDefinition> resolveMarkerForHit(const QString &id) const;
    // Each contour's ends and the whole-unit distances where it turns by more than 15 degrees.
    // Only distances whose half-unit window reaches a segment end or a curve are probed, since
    // a straight piece cannot turn; `tangentProbes` counts the tangents looked up.
    static QList<QPointF> extractHitTestVertices(const QPainterPath &path,
                                                 qint64 *tangentProbes = nullptr);
    static double calculateStartAngleForHit(const QList<QPointF> &vertices);
    static double calculateMidAngleForHit(const QList<QPointF> &vertices, qsizetype index);
    static double calculateEndAngleForHit(const QList<QPointF> &vertices);
    static double angleBetweenPointsForHit(QPointF from, QPointF to);
    static double parseAngleForHit(const QString &text);
    bool markerContainsPoint(const MarkerHitDefinition &marker, QPointF vertex, QPointF local,
                             double angle, double strokeWidth);

    // --- Pointer input and the event flow (picture/..._pointer_events, _events) ---
    // The event flow's timeline events (an element id, or none for the document, and the event
    // name) go to the picture's timeline and, when set, to this sink as well; a host that plays
    // a timeline of its own takes input through it.
    using TimelineEventSink = std::function<void(const std::optional<QString> &, const QString &)>;
    void setTimelineEventSink(TimelineEventSink sink);
    // The host's pointer, in logical pixels of the picture's box. A press within `slop` of its
    // release taps; raw pointer events are sent alongside the gestures.
    void pointerPressed(QPointF position, double slop);
    void pointerMoved(QPointF position);
    void pointerReleased(QPointF position);
    void pointerCancelled();
    // Hover: the pointer entered the box, moved over it without a button, or left it.
    void handleMouseEnter(QPointF position);
    void updateHoveredElement(QPointF position);
    void handleMouseExit();
    const std::optional<QString> &hoveredElementId() const { return m_hoveredElementId; }
    // The link under the mouse; its presence turns the cursor into a pointing hand.
    const std::optional<SvgLinkInfo> &hoveredLink() const { return m_hoveredLink; }

    void handlePointerDown(QPointF position);
    void handlePointerMove(QPointF position);
    void handlePointerUp(QPointF position);
    void handlePointerCancel();
    void handleTapDown(QPointF position);
    // Tap up and tap cancel: the :active set is cleared.
    void handleTapUp();
    void handleLongPressStart(QPointF position);
    void handleLongPressEnd();
    void handlePanStart(QPointF position);
    void handlePanUpdate(QPointF position);
    void handlePanEnd();
    // Timeline only: the target, the path's ancestors from the nearest up, then the document.
    void dispatchEventWithBubbling(const QStringList &path, const QString &name,
                                   const std::optional<QString> &target);
    // Capture over the ancestors ("click_capture"), the target, bubbling back up, then the
    // document's timeline event; every phase runs to its end.
    void dispatchEventWithW3CFlow(const QStringList &path, const QString &name,
                                  const std::optional<QString> &target);
    // Registered listeners, then the inline on… handler, then the timeline.
    void triggerEventWithContext(const QString &elementId, const QString &name,
                                 const EventDispatchContext &context);
    void handleFocusChange(const QString &elementId);
    void triggerFocusIn(const QString &elementId);
    void triggerFocusOut(const QString &elementId);
    // The ids of the element and its identified ancestors, outermost first.
    QStringList buildComposedPathForElement(const QString &elementId) const;
    // The hit's path, ending at the use element when the hit lies in a use instance.
    static QStringList eventPathForHit(const EventHitTestResult &hit);

    // --- Text hit-test measures (picture/hit_test/..._hit_test_text_layout) ---
    // One line of the text in the element's resolved font, as the painter resolves its family.
    TextMeasure measureText(const QString &text, SvgNode &element, double additionalLetterSpacing = 0);
    static Qt::LayoutDirection detectHitTestTextDirection(const QString &text);
    // The top of a glyph box whose baseline lies at y, after dominant-baseline and baseline-shift.
    static double resolveTextTopFromBaseline(const TextMeasure &measure, SvgNode &element, double y);
    // From a text path to the middle of the glyph box.
    static double resolveTextPathCenterOffset(const TextMeasure &measure, SvgNode &element);
    static double resolveBaselineShift(const QVariant &raw, double fontSize);
    static TextDominantBaseline resolveDominantBaseline(const std::optional<QString> &keyword);
    static TextAnchor resolveTextAnchor(SvgNode &element);
    static WritingMode resolveWritingMode(SvgNode &element);
    static TextLengthAdjust resolveTextLengthAdjust(const SvgNode &element);
    static TextPathSpacing resolveTextPathSpacing(const SvgNode &element);
    // Composes the marks of five blocks onto their letters (40 pairs); anything else unchanged.
    static QString normalizeHitTestTextToNFC(const QString &text);
    static std::optional<char32_t> composeHitTestCharacter(char32_t base, char32_t mark);
    // Each code point with the combining marks that directly follow it.
    static QStringList segmentTextIntoGraphemeClusters(const QString &text);
    // The inherited font-size, 16 when absent, within 1..4096.
    static double resolveHitTestFontSize(SvgNode &node);

    // --- Text hit testing (picture/hit_test/..._hit_test_text_runs, _hit_test_text_path) ---
    // The point is in the element's local space. The whole enclosing text element is laid out
    // again for each test.
    bool textRunsContainPoint(SvgNode &element, QPointF point, const QString &mode, bool hidden);
    bool glyphPrecisionTextContainsPoint(SvgNode &element, QPointF point, const QString &mode, bool hidden);
    static SvgNode *findTextLayoutRoot(SvgNode &element);
    QList<TextHitRun> buildTextHitRuns(SvgNode &text);
    void appendTextNodeHitRuns(SvgNode &element, HitTextCursor &cursor, QList<TextHitRun> &runs,
                               const TextPositionLists &inherited, WritingMode writingMode,
                               qsizetype parentRotateStartIndex = 0, bool forceCharacterPrecise = false);
    static bool shouldUsePerCharacterHitTesting(qsizetype clusterCount, const TextPositionLists &lists);
    void appendPerCharacterHitRunsWithGraphemes(HitTextCursor &cursor, const TextPositionLists &lists,
                                                const QStringList &clusters, SvgNode &element,
                                                qsizetype rotateStartIndex, QList<TextHitRun> &runs,
                                                WritingMode writingMode);
    void appendSingleTextRunHit(HitTextCursor &cursor, SvgNode &element, const QList<double> &rotate,
                                qsizetype rotateStartIndex, QList<TextHitRun> &runs, const QString &text,
                                WritingMode writingMode);
    // The advance along the path.
    double appendTextPathHitRuns(SvgNode &textPath, QList<TextHitRun> &runs);
    // The referenced path element's geometry through its own transform; none for anything else.
    std::optional<QPainterPath> resolveTextPathGeometry(SvgNode &textPath);
    double appendTextPathSegmentRuns(const MkSvgPathMeasure &metric, SvgNode &element, QList<TextHitRun> &runs,
                                     TextPathSpacing spacing, SvgNode &styleElement, const QString &text,
                                     double startOffset);
    QList<GlyphHitRun> buildGlyphPrecisionHitRuns(SvgNode &text);
    void appendGlyphPrecisionRuns(SvgNode &element, HitTextCursor &cursor, QList<GlyphHitRun> &runs,
                                  const TextPositionLists &inherited, qsizetype rotateListStartIndex = 0);
    bool textRunStrokeContainsPoint(const TextHitRun &run, QPointF point, SvgNode &element);
    static QPointF inverseRotatePoint(QPointF point, QPointF centre, double degrees);

Q_SIGNALS:
    // The picture must be painted again.
    void repaintNeeded();

private:
    void initialize();
    void handleWidgetUpdate(const AnimatedSvgPicture &old);
    void markNeedsRepaint();
    void scheduleFontRegistration();
    QCoro::Task<void> registerFontsAndRepaint(int generation);
    void disposeResolvedImages();
    // The script stage (picture/mk_animated_svg_picture_state_scripts): a bridge only when the
    // document has script texts; its inline scripts run in document order.
    void startScripts();
    void disposeScripts();
    // The animation stage: a timeline when the document has animations, and a controller when
    // the picture plays by itself or waits for events.
    void startAnimations();
    void makeController();
    // Starts or restarts the controller: once forward, or endlessly with infinite animations.
    void startPlayback();
    bool hasInfiniteAnimations() const;
    void onAnimationTick();
    // A new rate or auto-play setting on the same source.
    void handlePlaybackUpdate(const AnimatedSvgPicture &old);
    void disposeController();
    void disposeAnimations();
    void dispose();
    // Still mounted and on the load that `generation` started.
    bool isCurrent(int generation) const { return m_mounted && m_loadGeneration == generation; }

    // Image references (picture/mk_animated_svg_picture_state_images).
    void scheduleImagePreload();
    // Starts the work detached and counts it while it runs.
    void runImageWork(QCoro::Task<void> work, const QString &failureMessage);
    QCoro::Task<void> trackImageWork(QCoro::Task<void> work);
    static void collectImageHrefs(const SvgNode &node, QStringList &hrefs);
    void collectFeImageHrefs(QStringList &hrefs) const;
    QCoro::Task<void> resolveImageByHref(QString href, int generation);
    QCoro::Task<std::optional<QByteArray>> loadImageBytes(QString href);
    // A relative path is taken from the allowed folder.
    std::optional<QByteArray> readFileBytes(const QString &path) const;
    static std::optional<QByteArray> decodeDataUriBytes(const QString &href);
    static std::optional<QString> extractMimeType(const QString &meta);
    static bool isSvgImageHref(const QString &href);
    std::optional<QImage> decodeSvgImageAsRaster(const QByteArray &bytes) const;
    static QSize resolveNestedSvgRasterSize(const SvgNode &root);

    // Filter rasters computed ahead of painting (picture/mk_animated_svg_picture_state_filter_rasters).
    QCoro::Task<void> precomputeLightingVariantsForHref(QString href, QImage image, int generation);
    QCoro::Task<void> precomputeDisplacementVariants(int generation);
    // The displacements of a picture without images, which no image load runs.
    QCoro::Task<void> precomputeDisplacementWithoutImages(int generation);
    QList<LightingImageRequest> collectLightingRequestsForHref(const QString &href) const;
    QList<DisplacementImageRequest> collectDisplacementRequests() const;
    static std::optional<QString> extractFilterIdFromNode(const SvgNode &node);
    static std::optional<int> parsePositivePixelLength(const QString &text);
    static QImage resampleImage(const QImage &image, int width, int height);
    static std::optional<QByteArray> readPixels(const QImage &image);
    static std::optional<QImage> decodeRgbaImage(const QByteArray &pixels, int width, int height);
    static void storeResult(ImageMap &map, const QString &key, const QImage &image);
    // Mounting and updates catch a source that does not parse here, so nothing leaves the host.
    void initializeQuietly();

    // A value's text form (a colour as written); empty for none.
    static QString valueText(const QVariant &value);
    // A trimmed number text with one trailing run of letters or "%" dropped.
    static std::optional<double> readUnitNumber(const QString &text);

    AnimatedSvgPicture m_widget;
    std::shared_ptr<SvgDocument> m_document;
    bool m_hasAnimations = false;
    ImageMap m_resolvedImages;
    ImageMap m_lightingImages;
    ImageMap m_displacementImages;
    QSet<QString> m_pendingImageHrefs;
    int m_loadGeneration = 0;
    bool m_mounted = false;
    FontRegistration m_fontRegistration;
    std::unique_ptr<SvgJsBridge> m_jsBridge;
    SvgEventHandlerRegistry m_eventHandlers;
    ExternalScriptPolicy m_scriptPolicy;
    SvgJsBridge::Services m_scriptServices;
    AnimationSource m_animationSource;
    std::unique_ptr<SvgTimeline> m_timeline;
    // A child of the state; disposed on a later turn, as its own tick may be what disposes it.
    SvgAnimationController *m_controller = nullptr;
    bool m_tickerMuted = false;

    // Path geometry of path elements by "p:" + id + "|h:" + hash of the path data.
    QHash<QString, QPainterPath> m_hitTestPathCache;
    std::optional<double> m_hitTestCacheTime;
    mutable std::optional<QSizeF> m_renderBoxSize;
    // The last paint's fitted box, from the picture's coordinates to the render box's; pointer
    // positions go back through it.
    mutable std::optional<QTransform> m_fittedTransform;
    // Elements a hit test may still visit: use instances can fan out without bound.
    qint64 m_hitTestVisitsLeft = 0;
    const SvgDocument *m_countedDocument = nullptr;
    qint64 m_countedElements = 0;
    bool takeHitTestVisit();
    // The containment test with the element's mode and hidden state already known.
    bool nodeContainsPointInMode(SvgNode &node, QPointF point, const QTransform &matrix,
                                 const QString &mode, bool hidden);
    // Whether the document holds any marker element; counted with its elements.
    bool documentHasMarkers();
    void countDocumentElements();
    bool m_documentHasMarkers = false;
    // Parsed transform lists by their text: a pointer move walks every element again.
    QHash<QString, QTransform> m_hitTestTransformCache;
    // A rect's corner radii: an absent one copies the other, both clamped to half their side;
    // none when either is negative.
    static std::optional<QPointF> resolveRectCornerRadii(const SvgNode &node, double width,
                                                         double height);
    void resetHitTestVisitBudget();
    // The timeline's current time in microseconds; none while the picture plays none.
    std::optional<double> hitTestTimelineTime() const;

    bool hasTimeline() const { return m_timeline != nullptr || static_cast<bool>(m_timelineEventSink); }
    void triggerTimelineEvent(const std::optional<QString> &elementId, const QString &name);
    void dispatchPointerEventAt(QPointF position, const QString &name);
    void leaveHoveredElement();
    SvgPictureGestureRecognizer &gestureRecognizer();
    TimelineEventSink m_timelineEventSink;
    std::optional<QString> m_hoveredElementId;
    std::optional<SvgLinkInfo> m_hoveredLink;
    std::unique_ptr<SvgPictureGestureRecognizer> m_gestures;

    // Text hit testing: the families of a font-family text, measured lines by text and font, and
    // the layouts; cleared together.
    QStringList resolveHitTestFontFamilies(const std::optional<QString> &familyText);
    static double resolveTextBaselineDrop(const TextMeasure &measure, SvgNode &element);
    static TextPositionLists effectivePositionLists(const SvgNode &element, const TextPositionLists &inherited);
    static QStringList splitHitTestCodePoints(const QString &text);
    void clearTextMeasures();
    // The font an element's text is measured in.
    struct HitTestFont
    {
        QStringList families;
        double fontSize = 16;
        int weight = 400;
        bool italic = false;
        double letterSpacing = 0;
        double wordSpacing = 0;
        bool rtl = false;
        QString key;
    };
    // Text laid out for hit testing, by the element and its chain of parents (inside use
    // instances one element inherits from each use in turn). Only animation and script writes
    // change what the layout reads, and both clear it, as do a new source and new fonts.
    struct TextLayouts
    {
        QHash<size_t, QList<TextHitRun>> runs;
        QHash<size_t, QList<GlyphHitRun>> glyphRuns;
        QHash<size_t, HitTestFont> fonts;
    };
    static size_t textLayoutKey(const SvgNode &node);
    HitTestFont resolveHitTestFont(SvgNode &element);
    TextLayouts m_textLayouts;
    const QList<TextHitRun> &cachedTextHitRuns(SvgNode &text);
    const QList<GlyphHitRun> &cachedGlyphHitRuns(SvgNode &text);
    QHash<QString, QStringList> m_hitTestFontFamilies;
    QHash<QString, TextMeasure> m_textMeasureCache;

    std::shared_ptr<const MkAppAssets> m_appAssets;
    QString m_localImageFolder;
    mutable bool m_tooComplex = false;
    mutable std::shared_ptr<AnimatedSvgPainter> m_painter;
    // A still picture drawn once in device pixels at the phase of its place there; later paints
    // at the same size and phase show the image. It goes with the painter.
    struct StillRasterKey
    {
        QSize pixels;
        QSizeF box;
        double scaleX = 0;
        double scaleY = 0;
        QPoint phase;
        int hints = 0;
        bool operator==(const StillRasterKey &) const = default;
    };
    mutable std::optional<StillRasterKey> m_stillRasterKey;
    mutable QImage m_stillRaster;
    // Neither blends with what lies beneath it nor reads it, so it can be drawn apart.
    bool m_drawsApart = false;
    void dropPainter() const;
    bool paintFromStillRaster(QPainter &painter, const QRectF &rect) const;
    void paintDocument(QPainter &painter, const QRectF &rect) const;
    bool m_imageTooLarge = false;
    int m_imageWorkRunning = 0;

    friend class AnimatedSvgPictureStateTestAccess;
};
