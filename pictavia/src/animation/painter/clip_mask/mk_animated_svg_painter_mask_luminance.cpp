/*
 * Provides what a mask needs for compositing: a filter that turns colour into alpha, the paints
 * for luminance and alpha masks, and the drawing of the mask's children. Both paints blend with
 * destination-in, which keeps the content already drawn only as far as the mask layer is opaque.
 */
#include "pictavia/src/animation/painter/clip_mask/mk_svg_luminance_mask_filter.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <QImage>


namespace {

constexpr double kLuminanceRed = 0.2126;
constexpr double kLuminanceGreen = 0.7152;
constexpr double kLuminanceBlue = 0.0722;

} // namespace

// Of the four rows of five factors, the first three are zero and make the colour black; the last
// builds alpha from red, green and blue.
SvgLuminanceMaskFilter::SvgLuminanceMaskFilter()
    : SvgColorFilter({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kLuminanceRed, kLuminanceGreen,
                      kLuminanceBlue, 0, 0})
{
}

// Rewrites the image in place and may change its format, since the loop reads pixels as
// premultiplied 32-bit values.
void SvgLuminanceMaskFilter::apply(QImage &image) const
{
    if (image.isNull()) {
        return;
    }
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // Premultiplied channels carry the pixel's alpha, so the luminance is already scaled by it.
    constexpr int kRed = int(kLuminanceRed * 65536 + 0.5);
    constexpr int kGreen = int(kLuminanceGreen * 65536 + 0.5);
    // Taking blue as the remainder makes the weights add up to exactly 65536, so opaque white
    // stays at 255 after the shift.
    constexpr int kBlue = 65536 - kRed - kGreen;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            // Adding 32768, half of the divisor, rounds to nearest: opaque red gives 54.
            const int luminance = (kRed * qRed(pixel) + kGreen * qGreen(pixel) + kBlue * qBlue(pixel) + 32768) >> 16;
            line[x] = qRgba(0, 0, 0, std::min(luminance, 255));
        }
    }
}

const SvgLuminanceMaskFilter &SvgLuminanceMaskFilter::shared()
{
    // Paints keep only a pointer to the filter, so it has to outlive them; a function-local static
    // does.
    static const SvgLuminanceMaskFilter filter;
    return filter;
}

MkSvgPaint AnimatedSvgPainter::createLuminanceMaskPaint()
{
    MkSvgPaint paint;
    paint.colorFilter = &SvgLuminanceMaskFilter::shared();
    paint.blendMode = SvgBlendMode::destinationIn;
    return paint;
}

MkSvgPaint AnimatedSvgPainter::createAlphaMaskPaint()
{
    MkSvgPaint paint;
    // With no colour filter, the alpha of the mask content acts directly.
    paint.blendMode = SvgBlendMode::destinationIn;
    return paint;
}

void AnimatedSvgPainter::paintMaskContentWithFeathering(MkSvgCanvas &canvas, SvgNode &mask, SvgNode &masked,
                                                        const UseStack &useStack)
{
    const bool boundingBoxUnits =
        mkTrim(getString(mask, QStringLiteral("maskContentUnits")).value_or(QString())).toLower()
        == u"objectboundingbox";
    // The same unit box as a clip in bounding-box units.
    const std::optional<Matrix4x4> matrix =
        boundingBoxUnits ? computeObjectBoundingBoxTransformFor(masked) : std::nullopt;
    // Save and restore depend on the same condition and must stay paired, or the box mapping would
    // leak into later drawing.
    if (matrix) {
        canvas.save();
        canvas.transform(*matrix);
    }
    const QList<std::shared_ptr<SvgNode>> children = mask.children();
    for (const std::shared_ptr<SvgNode> &child : children) {
        paintNodeImpl(canvas, child, useStack);
    }
    if (matrix) {
        canvas.restore();
    }
}

void AnimatedSvgPainter::paintMaskContentWithFilters(MkSvgCanvas &canvas, SvgNode &mask, SvgNode &masked,
                                                     const UseStack &useStack)
{
    // Masks inside masks draw their content the same way.
    paintMaskContentWithFeathering(canvas, mask, masked, useStack);
}
