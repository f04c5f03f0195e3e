/*
 * Works out how large an SVG document is shown, places it in a rectangle and draws it there, and
 * reports its label, hint and role. A paint first records the fitted transform and the render box,
 * then shows a still picture from a kept image or draws the document directly. Drawing the
 * document reads both records, so they must be set before it. The kept painter, the still image
 * and its key are mutable caches that const paints fill and that are dropped together.
 */
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "pictavia/src/animation/smil/mk_svg_timeline.h"
#include "pictavia/src/animation/picture/mk_svg_picture_gesture_recognizer.h"

#include <QPaintEngine>
#include <QPainter>

#include <cmath>

AnimatedSvgPictureState::AnimatedSvgPictureState(AnimatedSvgPicture widget, QObject *parent)
    : QObject(parent), m_widget(std::move(widget))
{
}

AnimatedSvgPictureState::~AnimatedSvgPictureState()
{
    if (m_mounted) {
        dispose();
    }
    m_mounted = false;
}

std::optional<QSizeF> AnimatedSvgPictureState::intrinsicCanvasSize() const
{
    if (!m_document) {
        return std::nullopt;
    }
    // A viewBox with a zero or negative side does not end the search: the width and height
    // attributes are tried next, and both must be positive.
    if (const std::optional<QRectF> &viewBox = m_document->viewBox();
        viewBox && viewBox->width() > 0 && viewBox->height() > 0) {
        return viewBox->size();
    }
    const std::optional<double> width = m_document->width();
    const std::optional<double> height = m_document->height();
    if (width && height && *width > 0 && *height > 0) {
        return QSizeF(*width, *height);
    }
    return std::nullopt;
}

namespace {

// The part of the picture that shows (source) and the size it is drawn at (destination), as
// the fit places a picture of `input` into `output`.
std::pair<QSizeF, QSizeF> fittedSizes(SvgPictureFit fit, const QSizeF &input, const QSizeF &output)
{
    if (input.width() <= 0 || input.height() <= 0 || output.width() <= 0 || output.height() <= 0) {
        return {QSizeF(0, 0), QSizeF(0, 0)};
    }
    // Tells which side limits the fit. With a wider output the heights meet first when the whole
    // picture must show, and the widths when the output must be filled.
    const bool outputWider = output.width() / output.height() > input.width() / input.height();
    switch (fit) {
    case SvgPictureFit::fill:
        return {input, output};
    case SvgPictureFit::contain:
        // The whole picture shows at one scale: 200x100 into 100x100 is not the wider case, so it
        // is drawn at 100x50.
        return {input, outputWider ? QSizeF(input.width() * output.height() / input.height(), output.height())
                                   : QSizeF(output.width(), input.height() * output.width() / input.width())};
    case SvgPictureFit::cover:
        // The output is filled and the source cropped to its aspect: 200x100 into 100x100 shows a
        // 100x100 part of the picture.
        return {outputWider ? QSizeF(input.width(), input.width() * output.height() / output.width())
                            : QSizeF(input.height() * output.width() / output.height(), input.height()),
                output};
    case SvgPictureFit::fitWidth:
        // The width always spans the output, so only the height can be cropped: 100x100 into
        // 200x100 shows a 100x50 part, while 200x100 into 100x100 is drawn whole at 100x50.
        if (outputWider) {
            return {QSizeF(input.width(), input.width() * output.height() / output.width()), output};
        }
        return {input, QSizeF(output.width(), input.height() * output.width() / input.width())};
    case SvgPictureFit::fitHeight:
        if (outputWider) {
            return {input, QSizeF(input.width() * output.height() / input.height(), output.height())};
        }
        return {QSizeF(input.height() * output.width() / output.height(), input.height()), output};
    case SvgPictureFit::none: {
        // Source and destination are the same size, so the scale is 1 and whatever exceeds the
        // output is cropped.
        const QSizeF shown(std::min(input.width(), output.width()),
                           std::min(input.height(), output.height()));
        return {shown, shown};
    }
    case SvgPictureFit::scaleDown: {
        // Shrinks by height, then by width, and never enlarges: 400x200 into 100x100 becomes
        // 200x100 and then 100x50.
        const double aspect = input.width() / input.height();
        QSizeF drawn = input;
        if (drawn.height() > output.height()) {
            drawn = QSizeF(output.height() * aspect, output.height());
        }
        if (drawn.width() > output.width()) {
            drawn = QSizeF(output.width(), output.width() / aspect);
        }
        return {input, drawn};
    }
    }
    return {input, output};
}

// A rectangle of `size` placed in `area` at the alignment (-1 the left or top edge, 1 the other).
QRectF inscribed(const SvgPictureAlignment &alignment, const QSizeF &size, const QRectF &area)
{
    // Half the free space, negative when the size exceeds the area. With 100 of area and 50 of
    // size it is 25, so alignment -1, 0 and 1 put the left edge at 0, 25 and 50.
    const double halfWidth = (area.width() - size.width()) / 2;
    const double halfHeight = (area.height() - size.height()) / 2;
    return QRectF(area.left() + halfWidth + alignment.x * halfWidth,
                  area.top() + halfHeight + alignment.y * halfHeight, size.width(), size.height());
}

} // namespace

bool AnimatedSvgPictureState::usesFittedBox() const
{
    return !m_widget.alignment.isCenter() && intrinsicCanvasSize().has_value();
}

std::optional<QTransform> AnimatedSvgPictureState::fittedTransform(const QSizeF &box) const
{
    const std::optional<QSizeF> own = intrinsicCanvasSize();
    if (!own || m_widget.alignment.isCenter()) {
        return std::nullopt;
    }
    const auto [source, destination] = fittedSizes(m_widget.fit, *own, box);
    // Also keeps the divisions by the source's sides below away from zero.
    if (source.isEmpty() || destination.isEmpty()) {
        return std::nullopt;
    }
    const QRectF from = inscribed(m_widget.alignment, source, QRectF(QPointF(0, 0), *own));
    const QRectF to = inscribed(m_widget.alignment, destination, QRectF(QPointF(0, 0), box));
    // QTransform applies the last call first: a point moves from the source's corner to the
    // origin, is scaled, then moves to the destination's corner. For 200x100 covering 100x100 at
    // the right edge, (100, 0) lands on (0, 0).
    QTransform transform;
    transform.translate(to.left(), to.top());
    transform.scale(to.width() / from.width(), to.height() / from.height());
    transform.translate(-from.left(), -from.top());
    return transform;
}

QSizeF AnimatedSvgPictureState::layoutSize(const QSizeF &maximum) const
{
    // An unbounded width has no usable number, so it becomes 0 and does not reach the height
    // calculation.
    const double width = std::isfinite(maximum.width()) ? std::max(0.0, maximum.width()) : 0.0;
    if (!m_document) {
        return QSizeF(width, 0);
    }
    if (const std::optional<QSizeF> size = intrinsicCanvasSize()) {
        // A 200x100 picture given a width of 300 is 150 high in a fitted box, but keeps its height
        // of 100 when centred. An infinite maximum leaves that height as it is.
        const double height = usesFittedBox() ? width * size->height() / size->width() : size->height();
        return QSizeF(width, std::min(height, std::max(0.0, maximum.height())));
    }
    const double height = std::isfinite(maximum.height()) ? std::max(0.0, maximum.height()) : 0.0;
    return QSizeF(width, height);
}

void AnimatedSvgPictureState::paint(QPainter &painter, const QRectF &rect) const
{
    m_fittedTransform = usesFittedBox() ? fittedTransform(rect.size()) : std::nullopt;
    // With a fitted transform the document is painted at its own size and the transform scales it;
    // otherwise the painter gets the whole rectangle as its box. Both records are set even when
    // nothing is drawn below.
    m_renderBoxSize = m_fittedTransform ? intrinsicCanvasSize() : std::optional<QSizeF>(rect.size());
    if (!m_document || rect.isEmpty() || (usesFittedBox() && !m_fittedTransform)) {
        return;
    }
    if (!paintFromStillRaster(painter, rect)) {
        paintDocument(painter, rect);
    }
}

void AnimatedSvgPictureState::dropPainter() const
{
    // The still image was drawn by this painter from the same inputs, so keeping it alone would go
    // on showing the old picture.
    m_painter.reset();
    m_stillRasterKey.reset();
    m_stillRaster = QImage();
}

bool AnimatedSvgPictureState::paintFromStillRaster(QPainter &painter, const QRectF &rect) const
{
    // With animations or a timeline the picture changes between paints, and one that does not draw
    // apart needs what lies beneath it.
    if (m_hasAnimations || m_timeline || !m_drawsApart) {
        return false;
    }
    // Only onto pixels: a PDF, a recording or an SVG file keeps the picture's shapes.
    if (!painter.paintEngine() || painter.paintEngine()->type() != QPaintEngine::Raster) {
        return false;
    }
    // Only a scale and a move keep the image's pixels on the device's. What stays once the
    // painter's own transform is reset (a device's pixel ratio, a widget's offset) places it.
    const QTransform device = painter.deviceTransform();
    painter.save();
    painter.resetTransform();
    const QTransform beneath = painter.deviceTransform();
    painter.restore();
    // Rotation, shear and mirroring go to direct drawing. The scale beneath must be equal in both
    // directions because an image carries a single device pixel ratio.
    if (device.type() > QTransform::TxScale || beneath.type() > QTransform::TxScale || !(device.m11() > 0)
        || !(device.m22() > 0) || !(beneath.m11() > 0) || !qFuzzyCompare(beneath.m11(), beneath.m22())) {
        return false;
    }
    const QRectF target = device.mapRect(rect);
    // The image starts on a whole device pixel and the remaining fraction is the phase inside it:
    // a left edge at 10.25 with a width of 100.5 gives origin 10, phase 0.25 and 101 pixels.
    const QPoint origin(int(std::floor(target.left())), int(std::floor(target.top())));
    const QPointF phase = target.topLeft() - QPointF(origin);
    const QSize pixels(int(std::ceil(phase.x() + target.width())), int(std::ceil(phase.y() + target.height())));
    if (pixels.isEmpty() || qint64(pixels.width()) * pixels.height() > kMaxStillRasterPixels) {
        return false;
    }
    // The phase is compared in steps of 1/64 pixel, and the origin is left out, so a move by whole
    // pixels reuses the image. Document, images, fit and alignment are not in the key either: a
    // change to them shows only after dropPainter().
    const StillRasterKey key {pixels, rect.size(), device.m11(), device.m22(),
                              QPoint(int(std::lround(phase.x() * 64)), int(std::lround(phase.y() * 64))),
                              int(painter.renderHints())};
    if (m_stillRasterKey != key) {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) {
            return false;
        }
        image.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the image is given its pixel ratio and
            // moved into the cache.
            QPainter inner(&image);
            inner.setRenderHints(painter.renderHints());
            // Maps to the device as the outer painter does, then shifts by the origin, so the
            // rectangle's corner falls at the phase.
            inner.setTransform(device * QTransform::fromTranslate(-origin.x(), -origin.y()));
            paintDocument(inner, rect);
        }
        // Set only after drawing, as the inner transform already contains this scale and a ratio
        // set earlier would apply it twice.
        image.setDevicePixelRatio(beneath.m11());
        m_stillRaster = std::move(image);
        m_stillRasterKey = key;
    }
    painter.save();
    painter.resetTransform();
    // The scale beneath still applies here, so the origin is mapped back through it to land on its
    // device pixel again.
    painter.drawImage(beneath.inverted().map(QPointF(origin)), m_stillRaster);
    painter.restore();
    return true;
}

void AnimatedSvgPictureState::paintDocument(QPainter &painter, const QRectF &rect) const
{
    const std::optional<double> seconds =
        m_timeline ? std::optional<double>(double(m_timeline->currentTime()) / 1e6) : std::nullopt;
    // One painter serves every paint until what it draws from changes, so its shaders, tiles
    // and laid-out text are made once, not at each scroll.
    if (!m_painter) {
        m_painter = std::make_shared<AnimatedSvgPainter>(m_document, m_resolvedImages, m_lightingImages,
                                                         m_displacementImages, seconds, m_hasAnimations,
                                                         m_widget.clipToViewBox);
    }
    AnimatedSvgPainter &svgPainter = *m_painter;
    // A kept painter still holds the time of an earlier paint, so the time is set on every paint,
    // in seconds from the timeline's microseconds.
    svgPainter.setCurrentTime(seconds);
    painter.save();
    painter.translate(rect.topLeft());
    if (m_fittedTransform) {
        // Combined with the translation rather than replacing it: the fit acts first, within the
        // box, and the box is then moved to the rectangle.
        painter.setTransform(*m_fittedTransform, true);
    }
    MkQPainterSvgCanvas canvas(painter);
    svgPainter.paint(canvas, *m_renderBoxSize);
    m_tooComplex = svgPainter.isTooComplex();
    painter.restore();
}

std::optional<SvgPictureSemantics> AnimatedSvgPictureState::semantics() const
{
    if (!m_document || !m_document->root()) {
        return std::nullopt;
    }
    const SvgNode &root = *m_document->root();
    SvgPictureSemantics semantics;
    semantics.label = root.ariaLabel() ? root.ariaLabel() : root.title();
    semantics.hint = root.ariaDescribedBy() ? root.ariaDescribedBy() : root.desc();
    semantics.role = root.role().value_or(QStringLiteral("img"));
    // A role alone is not reported; the "img" default would otherwise announce every unnamed
    // picture.
    if (!semantics.label && !semantics.hint) {
        return std::nullopt;
    }
    return semantics;
}
