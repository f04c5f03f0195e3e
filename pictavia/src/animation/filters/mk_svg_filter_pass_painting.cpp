/*
 * Draws an element through a list of filter passes: for every pass the canvas is saved, clipped to
 * the filter region, shifted by the pass's offset and restored afterwards. The settings of the
 * current pass travel through five fields of the painter, set before the draw callback runs and
 * put back by a scope object once the list is done. A switch on the pass's kind then decides
 * whether the callback draws the element or a picture takes its place, such as a displacement
 * raster, a decoded feImage or a layer built from further passes. The feImage part also works out,
 * from attribute texts, filter region and units, the rectangle its picture is fitted into.
 */
#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"
#include "pictavia/src/animation/filters/mk_turbulence_noise.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_preserve_aspect_ratio.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "pictavia/src/animation/painter/mk_svg_paint.h"

#include <QRegularExpression>

#include <cmath>

// Drawing an element once per pass, and the passes that draw something other than the element:
// pre-computed displacement rasters, feImage pictures and the inner-shadow layer.

namespace {

// The painter's five pass fields, put back when the pass list is done, also on a throw.
class SvgPassFieldsScope
{
public:
    explicit SvgPassFieldsScope(AnimatedSvgPainter &painter)
        : m_painter(painter), m_paintFill(painter.paintFill), m_paintStroke(painter.paintStroke),
          m_fillColorOverride(painter.fillColorOverride), m_strokeColorOverride(painter.strokeColorOverride),
          m_activeFilterPass(painter.activeFilterPass)
    {
    }
    ~SvgPassFieldsScope()
    {
        m_painter.paintFill = m_paintFill;
        m_painter.paintStroke = m_paintStroke;
        m_painter.fillColorOverride = m_fillColorOverride;
        m_painter.strokeColorOverride = m_strokeColorOverride;
        m_painter.activeFilterPass = m_activeFilterPass;
    }
    // Not copyable, because every copy would write the saved fields back when it is destroyed. The
    // painter is held by reference and has to outlive the scope.
    SvgPassFieldsScope(const SvgPassFieldsScope &) = delete;
    SvgPassFieldsScope &operator=(const SvgPassFieldsScope &) = delete;

private:
    AnimatedSvgPainter &m_painter;
    bool m_paintFill;
    bool m_paintStroke;
    std::optional<QColor> m_fillColorOverride;
    std::optional<QColor> m_strokeColorOverride;
    // Shared ownership keeps the outer pass alive while inner passes take its place in the
    // painter.
    std::shared_ptr<const SvgFilterPaintPass> m_activeFilterPass;
};

// Overwrites the fields without saving them. The values from before the list come back only
// through the SvgPassFieldsScope in paintWithFilterPassesImpl, so a call outside that scope would
// leak a pass's colours into later drawing.
void svgPassPaintSetState(AnimatedSvgPainter &painter, const std::shared_ptr<const SvgFilterPaintPass> &pass)
{
    painter.paintFill = pass->paintFill;
    painter.paintStroke = pass->paintStroke;
    painter.fillColorOverride = pass->fillColor;
    painter.strokeColorOverride = pass->strokeColor;
    painter.activeFilterPass = pass;
}

// The paint borrows raw filter pointers from the pass, so the pass must stay alive until the
// drawing call has returned.
MkSvgPaint svgPassPaintOf(const SvgFilterPaintPass &pass)
{
    MkSvgPaint paint;
    paint.color = Qt::white;
    paint.imageFilter = pass.imageFilter.get();
    paint.colorFilter = pass.colorFilter.get();
    paint.blendMode = pass.blendMode;
    return paint;
}

void svgPassPaintDrawWhole(MkSvgCanvas &canvas, const QImage &image, const QRectF &target,
                           const SvgFilterPaintPass &pass)
{
    canvas.drawImageRect(image, QRectF(QPointF(0, 0), QSizeF(image.size())), target, svgPassPaintOf(pass),
                         SvgImageSampling::medium);
}

// NaN and infinity become 0, which paintDisplacementPassImpl rejects as an empty size.
int svgPassPaintRounded(double value)
{
    return std::isfinite(value) ? svgRoundToInt(value) : 0;
}

// in2 with in cut out: the base passes into a layer, the cutout passes over them with
// destination-out, the layer composited through the pass's own filters.
void svgPassPaintInnerShadow(AnimatedSvgPainter &painter, MkSvgCanvas &canvas, const SvgInnerShadowPaintPass &pass,
                             const SvgElementDraw &draw)
{
    MkSvgPaint layerPaint;
    layerPaint.color = Qt::white;
    layerPaint.imageFilter = pass.imageFilter.get();
    layerPaint.colorFilter = pass.colorFilter.get();
    // Without a layer, destination-out would erase what is already on the canvas, so nothing is
    // drawn when the layer can't be opened. There is also no save to undo in that case.
    if (!canvas.saveLayer(std::nullopt, layerPaint)) {
        return;
    }
    // The base has to be in the layer before the cutouts, since they can only erase pixels already
    // there. The offsets here add to the shift the caller has applied for the whole inner-shadow
    // pass.
    for (const std::shared_ptr<const SvgFilterPaintPass> &base : pass.basePasses) {
        svgPassPaintSetState(painter, base);
        const bool shifted = !base->offset.isNull();
        if (shifted) {
            canvas.save();
            canvas.translate(base->offset.x(), base->offset.y());
        }
        draw(base->imageFilter.get(), base->colorFilter.get(), base->blendMode);
        if (shifted) {
            canvas.restore();
        }
    }
    for (const std::shared_ptr<const SvgFilterPaintPass> &cutout : pass.cutoutPasses) {
        const bool shifted = !cutout->offset.isNull();
        if (shifted) {
            canvas.save();
            canvas.translate(cutout->offset.x(), cutout->offset.y());
        }
        svgPassPaintSetState(painter, cutout);
        // The cutout's own blend mode is ignored: its drawing serves only as a mask, and where its
        // alpha is 1 the base disappears, at 0.25 three quarters of it stay.
        draw(cutout->imageFilter.get(), cutout->colorFilter.get(), SvgBlendMode::destinationOut);
        if (shifted) {
            canvas.restore();
        }
    }
    // Closes the layer, and only now do the image and colour filters in layerPaint act on the
    // combined result.
    canvas.restore();
}

// The pass whose picture is to be lit instead of the element, or null when the lighting pass works
// on the element itself or the pass is of another kind.
std::shared_ptr<const SvgFilterPaintPass> svgPassDrawnInput(const SvgFilterPaintPass &pass)
{
    if (const auto *diffuse = svgPassAs<SvgDiffuseLightingPaintPass>(pass)) {
        return diffuse->drawnInput;
    }
    if (const auto *specular = svgPassAs<SvgSpecularLightingPaintPass>(pass)) {
        return specular->drawnInput;
    }
    return nullptr;
}

void svgPassPaintOne(AnimatedSvgPainter &painter, MkSvgCanvas &canvas,
                     const std::shared_ptr<const SvgFilterPaintPass> &pass, const SvgElementDraw &draw,
                     const QRectF &bounds, const std::optional<QRectF> &filterRegionClip, bool isImageNode)
{
    const auto drawContent = [&] { draw(pass->imageFilter.get(), pass->colorFilter.get(), pass->blendMode); };
    switch (pass->kind()) {
    case SvgFilterPaintPass::Kind::diffuseLighting:
    case SvgFilterPaintPass::Kind::specularLighting: {
        // The image painter picks the lit raster of an image itself; other elements, and an
        // feImage picture in place of any element, are lit in a layer of the pixels they are
        // drawn on.
        const std::shared_ptr<const SvgFilterPaintPass> drawnInput = svgPassDrawnInput(*pass);
        // An image element without a drawn input skips the layer filter and goes straight to
        // drawContent, as does a case where no lighting filter could be made.
        if (!isImageNode || drawnInput) {
            if (const std::shared_ptr<const SvgImageFilter> lighting = svgLightingLayerFilter(*pass, bounds)) {
                if (drawnInput) {
                    // The copy of the drawn input carries the lighting as its image filter and
                    // goes through this switch again under its own kind, so an feImage input draws
                    // its picture and that picture is lit. The painter's fields are not set again
                    // and stay those of the lighting pass.
                    svgPassPaintOne(painter, canvas, drawnInput->copyWith({.imageFilter = lighting}), draw, bounds,
                                    filterRegionClip, isImageNode);
                    return;
                }
                draw(lighting.get(), pass->colorFilter.get(), pass->blendMode);
                return;
            }
        }
        drawContent();
        return;
    }
    case SvgFilterPaintPass::Kind::turbulence:
        // A false result means no noise was painted, and the element is drawn in its place.
        if (!paintTurbulencePassImpl(canvas, *svgPassAs<SvgTurbulencePaintPass>(*pass), filterRegionClip, bounds)) {
            drawContent();
        }
        return;
    case SvgFilterPaintPass::Kind::displacementMap: {
        const auto &displacement = *svgPassAs<SvgDisplacementMapPaintPass>(*pass);
        // Here the pass's image filter does the displacing on the layer the element is drawn into,
        // so no raster is looked up.
        if (displacement.displacesItsLayer) {
            drawContent();
            return;
        }
        // With a missing raster the plain element stands in only if neither texture nor map names
        // an image. If one does, nothing is drawn, as the element is not the picture that was
        // asked for.
        if (!SvgFilterPassRunner::paintDisplacementPassImpl(painter, canvas, displacement, filterRegionClip, bounds)
            && !displacement.textureHref && !displacement.mapHref) {
            drawContent();
        }
        return;
    }
    case SvgFilterPaintPass::Kind::feImage:
        SvgFilterPassRunner::paintFeImagePassImpl(painter, canvas, *svgPassAs<SvgFeImagePaintPass>(*pass), bounds);
        return;
    case SvgFilterPaintPass::Kind::innerShadow:
        svgPassPaintInnerShadow(painter, canvas, *svgPassAs<SvgInnerShadowPaintPass>(*pass), draw);
        return;
    default:
        drawContent();
        return;
    }
}

// Compiled on the first call and shared afterwards. It matches letters and percent signs at the
// very end only, so the text has to be trimmed first.
const QRegularExpression &svgFeImageTrailingUnits()
{
    static const QRegularExpression units(QStringLiteral("[a-zA-Z%]+$"));
    return units;
}

} // namespace

namespace SvgFilterPassRunner {

// The passes are drawn in list order, each over the result of the ones before. An empty list draws
// nothing, which is how an element with an unknown filter id vanishes.
void paintWithFilterPassesImpl(AnimatedSvgPainter &painter, MkSvgCanvas &canvas, const SvgFilterPasses &passes,
                               const SvgElementDraw &draw, const QRectF &bounds,
                               const std::optional<QRectF> &filterRegionClip, bool isImageNode)
{
    const SvgPassFieldsScope fields(painter);
    for (const std::shared_ptr<const SvgFilterPaintPass> &pass : passes) {
        // Restoring to this count, rather than calling restore once, drops the clip and shift even
        // if a pass left further saves open.
        const int saved = canvas.saveCount();
        canvas.save();
        // The region cuts in the element's user space before the pass's shift.
        if (filterRegionClip) {
            canvas.clipRect(*filterRegionClip, true);
        }
        svgPassPaintSetState(painter, pass);
        if (!pass->offset.isNull()) {
            canvas.translate(pass->offset.x(), pass->offset.y());
        }
        svgPassPaintOne(painter, canvas, pass, draw, bounds, filterRegionClip, isImageNode);
        canvas.restoreToCount(saved);
    }
}

// Returns false without touching the canvas when no raster is ready, so that the caller can choose
// a substitute.
bool paintDisplacementPassImpl(AnimatedSvgPainter &painter, MkSvgCanvas &canvas,
                               const SvgDisplacementMapPaintPass &pass,
                               const std::optional<QRectF> &filterRegionClip, const QRectF &nodeBounds)
{
    const bool hasHref = pass.textureHref || pass.mapHref;
    // A raster made from the element covers the filter region if there is one. With an image as
    // texture or map it covers the element's bounds.
    const QRectF area = filterRegionClip && !hasHref ? *filterRegionClip : nodeBounds;
    const int width = svgPassPaintRounded(area.width());
    const int height = svgPassPaintRounded(area.height());
    if (width <= 0 || height <= 0 || !pass.filter) {
        return false;
    }
    // The key joins filter id and rounded size: filter "wave" on an area of 120 by 80 looks up
    // "wave|120x80". Whatever fills the variants must build the same text, or the lookup misses.
    const QString key = pass.filter->filterId() + u'|' + QString::number(width) + u'x' + QString::number(height);
    const auto found = painter.displacementVariants().constFind(key);
    if (found == painter.displacementVariants().cend() || found->isNull()) {
        return false;
    }
    // The target is the unrounded area, so a raster of whole pixels is stretched slightly to fill
    // a fractional size.
    svgPassPaintDrawWhole(canvas, *found, area, pass);
    return true;
}

void paintFeImagePassImpl(AnimatedSvgPainter &painter, MkSvgCanvas &canvas, const SvgFeImagePaintPass &pass,
                          const QRectF &nodeBounds)
{
    if (!pass.filter || !pass.filter->href) {
        return;
    }
    const QString href = mkTrim(*pass.filter->href);
    // isElementReference looks at the untrimmed text, so the last test catches a reference with
    // spaces in front of its "#". The trimmed href is also the key into the decoded images.
    if (href.isEmpty() || pass.isElementReference() || href.startsWith(u'#')) {
        return;
    }
    const auto found = painter.decodedImages().constFind(href);
    if (found == painter.decodedImages().cend() || found->isNull()) {
        return;
    }
    const QRectF viewport = resolveFeImageViewportRect(painter.document(), pass, nodeBounds);
    // Written as a negated comparison so that a NaN size is turned away too.
    if (!(viewport.width() > 0) || !(viewport.height() > 0)) {
        return;
    }
    const SvgViewportLayout layout =
        resolveSvgViewportLayout(pass.filter->preserveAspectRatio, QSizeF(found->size()), viewport);
    // The primitives after it work on its subregion: their edges (a kernel's edge mode) lie
    // there, so the layer they are applied in is cut to it.
    const bool clipped = layout.isSlice || pass.imageFilter;
    // A slice layout covers the whole viewport and may reach beyond it: a 200 by 100 picture in a
    // 100 by 100 viewport keeps its size and loses its sides to the clip.
    if (clipped) {
        canvas.save();
        canvas.clipRect(viewport, true);
    }
    svgPassPaintDrawWhole(canvas, *found, layout.rect, pass);
    if (clipped) {
        canvas.restore();
    }
}

// Each attribute left out takes its value from the filter region, while the numbers stored in the
// primitive serve only for a text that can't be read. Without usable element bounds there is
// nothing to resolve against, and the stored subregion is returned as it is.
QRectF resolveFeImageViewportRect(const SvgDocument &document, const SvgFeImagePaintPass &pass,
                                  const QRectF &nodeBounds)
{
    const QRectF subregion = pass.subregion();
    if (!pass.filter || !(nodeBounds.width() > 0) || !(nodeBounds.height() > 0)) {
        return subregion;
    }
    const SvgFeImageFilter &primitive = *pass.filter;
    const QRectF region = resolveFeImageFilterRegionRect(document, primitive.filterId(), nodeBounds);
    const bool objectBoundingBox = isFeImagePrimitiveUnitsObjectBoundingBox(primitive);
    const QSizeF viewport = resolveFeImageUserSpaceViewportSize(document, nodeBounds);
    const auto resolve = [&](const std::optional<QString> &text, double defaultValue, double fallback,
                             FeImageAxis axis, FeImageMeasure measure) {
        return resolveFeImageCoordinate(text, defaultValue, fallback, axis, measure, objectBoundingBox, nodeBounds,
                                        viewport);
    };
    const double x = resolve(primitive.xAttribute, region.left(), primitive.x, FeImageAxis::horizontal,
                             FeImageMeasure::position);
    const double y =
        resolve(primitive.yAttribute, region.top(), primitive.y, FeImageAxis::vertical, FeImageMeasure::position);
    const double width = resolve(primitive.widthAttribute, region.width(), primitive.width,
                                 FeImageAxis::horizontal, FeImageMeasure::length);
    const double height = resolve(primitive.heightAttribute, region.height(), primitive.height,
                                  FeImageAxis::vertical, FeImageMeasure::length);
    if (width > 0 && height > 0) {
        return QRectF(QPointF(x, y), QPointF(x + width, y + height));
    }
    // A width or height that is zero, negative or NaN gives an empty rectangle, and
    // paintFeImagePassImpl then draws nothing.
    return QRectF(subregion.topLeft(), QSizeF(0, 0));
}

// An absent or blank text gives defaultValue, an unreadable one gives fallback. With bounding box
// units, left 40 and width 200, "25%" and "0.25" both give 90 as a position (40 + 50) and 50 as a
// length. In user space "25%" of a viewport 800 wide gives 200, and a plain number is returned
// unchanged.
double resolveFeImageCoordinate(const std::optional<QString> &text, double defaultValue, double fallback,
                                FeImageAxis axis, FeImageMeasure measure, bool objectBoundingBox,
                                const QRectF &nodeBounds, QSizeF viewportSize)
{
    if (!text || mkTrim(*text).isEmpty()) {
        return defaultValue;
    }
    // The parsed number comes back without its unit, so the percent sign has to be looked for in
    // the text itself.
    const bool percent = mkTrim(*text).endsWith(u'%');
    const std::optional<double> number = parseSvgNumericToken(*text);
    if (!number) {
        return fallback;
    }
    const bool horizontal = axis == FeImageAxis::horizontal;
    if (objectBoundingBox) {
        const double fraction = percent ? *number / 100 : *number;
        const double extent = horizontal ? nodeBounds.width() : nodeBounds.height();
        const double origin = horizontal ? nodeBounds.left() : nodeBounds.top();
        return measure == FeImageMeasure::length ? fraction * extent : origin + fraction * extent;
    }
    if (percent) {
        return *number / 100 * (horizontal ? viewportSize.width() : viewportSize.height());
    }
    return *number;
}

// Units are cut off, not converted: "12.5px" gives 12.5 and "50%" gives 50, which the caller
// divides by 100.
std::optional<double> parseSvgNumericToken(const QString &text)
{
    QString token = mkTrim(text);
    token.remove(svgFeImageTrailingUnits());
    return svgReadDouble(token);
}

// Percentages refer to the viewBox first, then to the document's width and height, and to the
// element's own size when neither is positive.
QSizeF resolveFeImageUserSpaceViewportSize(const SvgDocument &document, const QRectF &nodeBounds)
{
    if (const std::optional<QRectF> &viewBox = document.viewBox();
        viewBox && viewBox->width() > 0 && viewBox->height() > 0) {
        return viewBox->size();
    }
    if (document.width() && document.height() && *document.width() > 0 && *document.height() > 0) {
        return QSizeF(*document.width(), *document.height());
    }
    return nodeBounds.size();
}

// The units are an attribute of the enclosing filter element, hence the step to the parent. A
// missing parent or attribute means user space, the SVG default, and letter case is ignored.
bool isFeImagePrimitiveUnitsObjectBoundingBox(const SvgFilter &primitive)
{
    const SvgNode *filterElement = primitive.node() ? primitive.node()->parent() : nullptr;
    if (!filterElement) {
        return false;
    }
    const std::optional<QString> units = filterElement->getRawAttributeValue(QStringLiteral("primitiveUnits"));
    return units && mkTrim(*units).toLower() == QLatin1String("objectboundingbox");
}

QRectF resolveFeImageFilterRegionRect(const SvgDocument &document, const QString &filterId, const QRectF &nodeBounds)
{
    return document.filters().getFilterRegion(filterId).computeRect(nodeBounds);
}

} // namespace SvgFilterPassRunner
