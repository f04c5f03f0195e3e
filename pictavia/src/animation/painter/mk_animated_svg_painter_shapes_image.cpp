/*
 * Draws image elements and computes the matrices that map a viewBox into a viewport for nested svg
 * content. For an image, paintImage checks the href, finds the decoded raster in m_decodedImages,
 * settles the drawn size, may swap in a raster prepared for a lighting pass, and draws it into the
 * rectangle chosen by resolveSvgViewportLayout. Without a decoded raster it goes to
 * renderImageFallback instead. The viewport methods use the same layout function and turn its
 * rectangle into a matrix through viewportMapping.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

std::optional<QRectF> imageViewBoxOf(const SvgNode &node)
{
    return AnimatedSvgPainter::parseViewBox(
        AnimatedSvgPainter::getString(node, QStringLiteral("viewBox")).value_or(QString()));
}

// The raster a lighting pass has computed in advance for this image, filter and drawn size; none
// for other passes or when it was not computed.
std::optional<QImage> imageFilterVariant(const AnimatedSvgPainter &painter, const QString &href,
                                         const QString &filterId, double width, double height)
{
    const std::shared_ptr<const SvgFilterPaintPass> &pass = painter.activeFilterPass;
    if (!pass) {
        return std::nullopt;
    }
    // The size is rounded to whole units, so an image drawn 99.6 by 50.2 gets a key ending in
    // "|100x50", followed by the lighting kind. Code that fills the variants has to build its keys
    // in the same form, or the lookup finds nothing.
    const QString key = href + u'|' + filterId + u'|' + QString::number(std::lround(width)) + u'x'
                        + QString::number(std::lround(height));
    const AnimatedSvgPainter::ImageMap *variants = nullptr;
    QString fullKey;
    switch (pass->kind()) {
    case SvgFilterPaintPass::Kind::diffuseLighting:
        variants = &painter.lightingVariants();
        fullKey = key + QStringLiteral("|diffuse");
        break;
    case SvgFilterPaintPass::Kind::specularLighting:
        variants = &painter.lightingVariants();
        fullKey = key + QStringLiteral("|specular");
        break;
    default:
        return std::nullopt;
    }
    const auto found = variants->constFind(fullKey);
    return found == variants->cend() ? std::nullopt : std::optional<QImage>(*found);
}

} // namespace

// Scales first and then moves, so the viewBox corner lands on the destination corner. A viewBox at
// (10, 10) sized 50 by 50 on a destination at (0, 0) sized 100 by 100 gives scale 2 and a shift of
// 0 - 10 * 2 = -20, which takes x = 10 to 0. Both viewBox sides are divisors, so callers must
// supply sides that are not zero.
Matrix4x4 AnimatedSvgPainter::viewportMapping(const QRectF &viewBox, const QRectF &destination)
{
    const double sx = destination.width() / viewBox.width();
    const double sy = destination.height() / viewBox.height();
    return Matrix4x4::translation(destination.left() - viewBox.left() * sx,
                                  destination.top() - viewBox.top() * sy, 0)
           * Matrix4x4::scale(sx, sy, 1);
}

// Has three results: none when the viewBox is blank or cannot be parsed, a full fit when both
// viewport lengths are known and positive, and otherwise a plain shift that brings the viewBox
// corner to the origin without scaling.
std::optional<Matrix4x4> AnimatedSvgPainter::computeSingleViewportTransform(SvgNode &svg)
{
    const QString text = getString(svg, QStringLiteral("viewBox")).value_or(QString());
    if (mkTrim(text).isEmpty()) {
        return std::nullopt;
    }
    const std::optional<QRectF> viewBox = parseViewBox(text);
    if (!viewBox) {
        return std::nullopt;
    }
    const std::optional<double> width = nestedSvgViewportLength(svg, QStringLiteral("width"));
    const std::optional<double> height = nestedSvgViewportLength(svg, QStringLiteral("height"));
    if (width && height && *width > 0 && *height > 0) {
        const SvgViewportLayout layout =
            resolveSvgViewportLayout(getString(svg, QStringLiteral("preserveAspectRatio")),
                                     viewBox->size(), QRectF(0, 0, *width, *height));
        return viewportMapping(*viewBox, layout.rect);
    }
    return Matrix4x4::translation(-viewBox->left(), -viewBox->top(), 0);
}

std::optional<double> AnimatedSvgPainter::nestedSvgViewportLength(const SvgNode &svg, const QString &name)
{
    // While a use draws its svg target, the target's parent link is the use itself.
    if (const SvgNode *use = svg.parent(); use && use->tag() == u"use") {
        // Width and height are looked up separately, so a use that gives just a width still takes
        // the height from the svg.
        if (const std::optional<double> length = getNumber(*use, name)) {
            return length;
        }
    }
    return getNumber(svg, name);
}

// Fits a nested svg into its foreignObject. The object's size must be given and positive even when
// the svg has its own width and height, because it serves as the fallback for either one.
std::optional<Matrix4x4>
AnimatedSvgPainter::computeForeignObjectNestedSvgTransform(const SvgNode &foreignObject,
                                                           const SvgNode &svg)
{
    const std::optional<double> objectWidth = getNumber(foreignObject, QStringLiteral("width"));
    const std::optional<double> objectHeight = getNumber(foreignObject, QStringLiteral("height"));
    const std::optional<QRectF> viewBox = imageViewBoxOf(svg);
    // The sizes are tested as "not greater than 0" so that NaN is turned away too.
    if (!objectWidth || !objectHeight || !(*objectWidth > 0) || !(*objectHeight > 0) || !viewBox) {
        return std::nullopt;
    }
    const std::optional<QString> text = getString(svg, QStringLiteral("preserveAspectRatio"));
    const PreserveAspectRatioResult aspect = parsePreserveAspectRatioForNested(text);
    const QRectF viewport(0, 0, getNumber(svg, QStringLiteral("width")).value_or(*objectWidth),
                          getNumber(svg, QStringLiteral("height")).value_or(*objectHeight));
    // A value recognised as none in some other letter case, such as "NONE", is passed on in lower
    // case; other values go through as written.
    const SvgViewportLayout layout = resolveSvgViewportLayout(
        aspect.isNone() ? std::optional<QString>(QStringLiteral("none")) : text, viewBox->size(), viewport);
    return viewportMapping(*viewBox, layout.rect);
}

// Splits the value into an alignment and a mode. Absent or blank text means xMidYMid meet, and a
// second word other than slice counts as meet, so "xMinYMin slice" keeps slice while "xMinYMin"
// alone becomes meet. The alignment word is returned as written, without a check that it is a
// known one.
PreserveAspectRatioResult
AnimatedSvgPainter::parsePreserveAspectRatioForNested(const std::optional<QString> &text)
{
    if (!text || mkTrim(*text).isEmpty()) {
        return {QStringLiteral("xMidYMid"), QStringLiteral("meet")};
    }
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    const QStringList tokens = mkTrim(*text).split(whitespace, Qt::SkipEmptyParts);
    if (tokens.constFirst().toLower() == u"none") {
        return {QStringLiteral("none"), QStringLiteral("none")};
    }
    const bool slice = tokens.size() > 1 && tokens.at(1).toLower() == u"slice";
    return {tokens.constFirst(), slice ? QStringLiteral("slice") : QStringLiteral("meet")};
}

// Checks the outline of the URI and does not decode it. The search for the comma starts at index
// 6, so something must stand between "data:" and the comma, and at least one character must follow
// it: "data:image/png,A" passes, "data:,A" does not.
bool AnimatedSvgPainter::isValidDataUri(const QString &href)
{
    if (!href.startsWith(QLatin1String("data:"))) {
        return false;
    }
    const qsizetype comma = href.indexOf(u',', 6);
    return comma > 5 && comma + 1 < href.size();
}

// Gives the size that percentages on an image refer to, taken from the nearest source that has
// one: an ancestor viewport, then a document viewBox with positive sides, then 100 by 100.
QSizeF AnimatedSvgPainter::getImageViewportSize(const SvgNode &node) const
{
    // Unlike other lengths, the document's own width and height are not a fallback here.
    if (const std::optional<QSizeF> size = findAncestorViewportSize(node)) {
        return *size;
    }
    if (const std::optional<QRectF> &viewBox = m_document->viewBox();
        viewBox && viewBox->width() > 0 && viewBox->height() > 0) {
        return viewBox->size();
    }
    return QSizeF(100, 100);
}

// Reads a width or height of an image. A percentage is taken of the reference, so "50%" of 200
// gives 100. Otherwise a trailing unit is cut off without conversion, so "12px" gives 12. Blank or
// unreadable text gives no value, which paintImage treats as a length that was not given.
std::optional<double> AnimatedSvgPainter::resolveImageLength(const SvgNode &node, const QString &name,
                                                             double reference)
{
    // The text as written: the parser keeps a percentage as its bare number. An animated length
    // has only its current value.
    const AnimatableSvgAttribute *holder = node.attribute(name);
    const std::optional<QString> raw =
        holder && holder->isAnimated() ? std::nullopt : node.getRawAttributeValue(name);
    const QString text = mkTrim(raw ? *raw : getString(node, name).value_or(QString()));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    if (text.endsWith(u'%')) {
        const std::optional<double> percent = svgReadDecimal(QStringView(text).chopped(1));
        return percent ? std::optional<double>(*percent / 100 * reference) : std::nullopt;
    }
    qsizetype end = text.size();
    // Stops at the first character from the end that is not an ASCII letter, leaving the number
    // and its sign or decimal point in place.
    while (end > 0 && text.at(end - 1).isLetter() && text.at(end - 1).unicode() < 128) {
        --end;
    }
    return svgReadDecimal(QStringView(text).first(end));
}

// Puts a transparent rectangle where the image would stand. It needs both lengths, because without
// a raster there is no aspect ratio from which to derive the other one.
void AnimatedSvgPainter::renderImageFallback(MkSvgCanvas &canvas, const SvgNode &node,
                                             QSizeF viewportSize, double x, double y)
{
    const std::optional<double> width =
        resolveImageLength(node, QStringLiteral("width"), viewportSize.width());
    const std::optional<double> height =
        resolveImageLength(node, QStringLiteral("height"), viewportSize.height());
    if (width && height && *width > 0 && *height > 0) {
        canvas.drawRect(QRectF(x, y, *width, *height), Qt::transparent);
    }
}

void AnimatedSvgPainter::paintImage(MkSvgCanvas &canvas, SvgNode &node,
                                    std::optional<SvgBlendMode> blendMode,
                                    const SvgColorFilter *colorFilter,
                                    const SvgImageFilter *imageFilter)
{
    const std::optional<QString> href = AnimatedSvgPictureState::extractImageHref(node);
    // A malformed data URI ends here, before the lookup, and so does not even get the fallback
    // rectangle.
    if (!href || (href->startsWith(QLatin1String("data:")) && !isValidDataUri(*href))) {
        return;
    }
    const double x = getNumber(node, QStringLiteral("x")).value_or(0);
    const double y = getNumber(node, QStringLiteral("y")).value_or(0);
    const QSizeF viewport = getImageViewportSize(node);
    const std::optional<QString> filterId = SvgFilterPassRunner::getFilterId(node);
    const auto decoded = m_decodedImages.constFind(*href);
    if (decoded == m_decodedImages.cend()) {
        renderImageFallback(canvas, node, viewport, x, y);
        return;
    }
    QImage image = *decoded;

    // A single given length keeps the image's aspect ratio.
    const std::optional<double> givenWidth =
        resolveImageLength(node, QStringLiteral("width"), viewport.width());
    const std::optional<double> givenHeight =
        resolveImageLength(node, QStringLiteral("height"), viewport.height());
    const double iw = image.width();
    const double ih = image.height();
    // For a raster 200 by 100 with just a width of 50 given, the height becomes 50 * 100 / 200 =
    // 25. With neither length given the raster's own size is used. The tests for sides below 1
    // keep an empty raster from causing a division by zero.
    const double width = givenWidth ? *givenWidth
                         : !givenHeight ? iw
                         : ih < 1       ? iw
                                        : *givenHeight * iw / ih;
    const double height = givenHeight ? *givenHeight
                          : !givenWidth ? ih
                          : iw < 1      ? ih
                                        : *givenWidth * ih / iw;
    // The variant can be looked up only now, because the drawn size is part of its key. That size
    // still comes from the decoded raster, while the source rectangle below follows the variant's
    // own pixel size.
    if (filterId) {
        if (std::optional<QImage> variant = imageFilterVariant(*this, *href, *filterId, width, height)) {
            image = std::move(*variant);
        }
    }
    // Tested after the swap, so it covers an empty variant as well as an empty decoded raster.
    if (!(width > 0) || !(height > 0) || image.isNull()) {
        return;
    }

    const QRectF destination(x, y, width, height);
    const QRectF source(0, 0, image.width(), image.height());
    const SvgViewportLayout layout = resolveSvgViewportLayout(
        getString(node, QStringLiteral("preserveAspectRatio")), source.size(), destination);

    MkSvgPaint paint;
    const double opacity = std::clamp(getNumber(node, QStringLiteral("opacity")).value_or(1.0), 0.0, 1.0);
    // std::clamp lets NaN through because its comparisons are false, so NaN is caught here and
    // counts as opaque before the rounding.
    paint.color = QColor(255, 255, 255, int(std::lround((std::isnan(opacity) ? 1.0 : opacity) * 255)));
    paint.blendMode = blendMode;
    paint.colorFilter = colorFilter;
    paint.imageFilter = imageFilter;
    const SvgImageSampling sampling = resolveImageRendering(node);

    const QString overflow =
        getInheritedString(node, QStringLiteral("overflow")).value_or(QString()).toLower();
    // With slice the raster covers the destination and may stick out on one axis: 200 by 100
    // sliced into 100 by 100 stays 200 wide. The clip cuts that off unless overflow is visible,
    // and the save and restore keep it from affecting later drawing.
    if (layout.isSlice && overflow != u"visible") {
        canvas.save();
        canvas.clipRect(destination, true);
        canvas.drawImageRect(image, source, layout.rect, paint, sampling);
        canvas.restore();
        return;
    }
    canvas.drawImageRect(image, source, layout.rect, paint, sampling);
}
