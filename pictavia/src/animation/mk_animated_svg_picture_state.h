#pragma once

#include "pictavia/src/animation/picture/mk_animated_svg_picture.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MkAppAssets;
class QNetworkAccessManager;
class QPainter;
class QUrl;
class SvgDocument;
class SvgNode;
struct ConvolveImageRequest;
struct DisplacementImageRequest;
struct LightingImageRequest;
enum class DisplacementInputSource;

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
    using AffineMatrix = std::array<double, 6>;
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
    const ImageMap &convolveImages() const { return m_convolveImages; }
    const ImageMap &lightingImages() const { return m_lightingImages; }
    const ImageMap &displacementImages() const { return m_displacementImages; }
    const QSet<QString> &pendingImageHrefs() const { return m_pendingImageHrefs; }
    // Replaces how web fonts are registered: by default the document registers its @font-face
    // rules, and only when it has some; a registration given here runs for every document loaded.
    void setFontRegistration(FontRegistration registration);

    // --- Image references (picture/mk_animated_svg_picture_state_images) ---
    // A GET of an image reads at most this many bytes, within this time; a local file is read
    // only up to the same size.
    static constexpr qint64 kMaxImageBytes = 20LL * 1024 * 1024;
    static constexpr std::chrono::milliseconds kDefaultImageTransferTimeout {15000};
    // Nested SVG pictures and pre-computed filter rasters are never larger than this per side.
    static constexpr int kMaxRasterSide = 4096;
    void setImageTransferTimeout(std::chrono::milliseconds timeout) { m_imageTransferTimeout = timeout; }
    // Where hrefs that are neither data, http(s) nor file URIs are read; the bundle by default.
    void setAppAssets(std::shared_ptr<const MkAppAssets> assets);
    // Image loads or filter rasters of any load are still running.
    bool isLoadingImages() const { return m_imageWorkRunning > 0; }

    // --- The view (mk_animated_svg_picture_state) ---
    // The document's own size: a positive viewBox, else positive width and height; else none.
    std::optional<QSizeF> intrinsicCanvasSize() const;
    // The picture's rectangle within a box of at most `maximum`: the full width, the intrinsic
    // height (or all there is without one); an empty box without a document.
    QSizeF layoutSize(const QSizeF &maximum) const;
    // Paints the document into the rectangle with a painter made for this paint.
    void paint(QPainter &painter, const QRectF &rect) const;
    // The root's label (aria-label, else title) and hint (aria-describedby, else desc) with its
    // role (else "img"); none when there is neither label nor hint.
    std::optional<SvgPictureSemantics> semantics() const;
    // The picture takes pointer input only once it plays a timeline or runs scripts.
    bool acceptsPointerInput() const { return false; }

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
    static int resolveFontWeight(const std::optional<QString> &text);
    // Pairs of the "points" attribute; empty with fewer than two numbers.
    static QList<QPointF> parsePoints(const SvgNode &node);
    static double distanceToSegment(QPointF point, QPointF start, QPointF end);

    // --- View boxes (picture/..._transform) ---
    // At least four numbers: (min-x, min-y, min-x + width, min-y + height), signs unchecked.
    static std::optional<QRectF> parseViewBoxRect(const QString &text);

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
    QCoro::Task<std::optional<QByteArray>> loadHttpBytes(QUrl url);
    static std::optional<QByteArray> readFileBytes(const QUrl &uri);
    static std::optional<QByteArray> decodeDataUriBytes(const QString &href);
    static std::optional<QString> extractMimeType(const QString &meta);
    static bool isSvgImageHref(const QString &href);
    std::optional<QImage> decodeSvgImageAsRaster(const QByteArray &bytes) const;
    static QSize resolveNestedSvgRasterSize(const SvgNode &root);
    QNetworkAccessManager &network();

    // Filter rasters computed ahead of painting (picture/mk_animated_svg_picture_state_filter_rasters).
    QCoro::Task<void> precomputeConvolveVariantsForHref(QString href, QImage image, int generation);
    QCoro::Task<void> precomputeLightingVariantsForHref(QString href, QImage image, int generation);
    QCoro::Task<void> precomputeDisplacementVariants(int generation);
    QCoro::Task<void> precomputeSourceLightingVariants(int generation);
    QCoro::Task<void> precomputeSourceLightingAndDisplacement(int generation, bool withDisplacement);
    QList<ConvolveImageRequest> collectConvolveRequestsForHref(const QString &href) const;
    QList<LightingImageRequest> collectLightingRequestsForHref(const QString &href) const;
    QList<LightingImageRequest> collectSourceLightingRequests() const;
    QList<DisplacementImageRequest> collectDisplacementRequests() const;
    static std::optional<QString> extractFilterIdFromNode(const SvgNode &node);
    static std::optional<int> parsePositivePixelLength(const QString &text);
    static std::optional<DisplacementInputSource> resolveDisplacementBuiltInInput(const std::optional<QString> &text,
                                                                                 bool isPrimaryInput);
    // The node's bounds through its own transform, with the filter region over them.
    struct NodeRasterArea
    {
        QRectF mappedBounds;
        QRectF region;
        int width = 0;
        int height = 0;
        bool hasTransform = false;
    };
    std::optional<NodeRasterArea> resolveNodeRasterArea(const SvgNode &node, const QString &filterId) const;
    std::optional<QImage> rasterizeNodeSourceGraphic(const std::shared_ptr<SvgNode> &node, int width, int height,
                                                     const QRectF &region) const;
    static QImage resampleImage(const QImage &image, int width, int height);
    static std::optional<QByteArray> readPixels(const QImage &image);
    static std::optional<QImage> decodeRgbaImage(const QByteArray &pixels, int width, int height);
    static QByteArray toSourceAlphaPixels(const QByteArray &pixels);
    static void storeResult(ImageMap &map, const QString &key, const QImage &image);
    static AffineMatrix identityAffineMatrix();
    static AffineMatrix appendNodeTransformToAffine(const AffineMatrix &matrix, const SvgNode &node);
    static QPointF transformPointWithAffine(const AffineMatrix &matrix, double x, double y);
    static QRectF transformRectWithAffine(const QRectF &rect, const AffineMatrix &matrix);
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
    ImageMap m_convolveImages;
    ImageMap m_lightingImages;
    ImageMap m_displacementImages;
    QSet<QString> m_pendingImageHrefs;
    int m_loadGeneration = 0;
    bool m_mounted = false;
    FontRegistration m_fontRegistration;
    std::shared_ptr<const MkAppAssets> m_appAssets;
    std::chrono::milliseconds m_imageTransferTimeout = kDefaultImageTransferTimeout;
    QNetworkAccessManager *m_network = nullptr;
    int m_imageWorkRunning = 0;

    friend class AnimatedSvgPictureStateTestAccess;
};
