#pragma once

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QString>

#include <optional>

// How a source is composited onto what lies below it. The separable modes and plus are
// QPainter's own composition modes; hue, saturation, color and luminosity mix whole colours, which
// QPainter cannot, and have kernels of their own.
enum class SvgBlendMode {
    sourceOver,
    destinationIn,
    multiply,
    screen,
    overlay,
    darken,
    lighten,
    colorDodge,
    colorBurn,
    hardLight,
    softLight,
    difference,
    exclusion,
    hue,
    saturation,
    color,
    luminosity,
    // The sum of source and destination, clamped.
    plus,
    // The remaining Porter-Duff operators, for feComposite.
    sourceIn,
    sourceOut,
    sourceAtop,
    // "xor" is a reserved word in C++.
    xorMode,
    // Erases the destination where the source is: the cut-out of an inner shadow.
    destinationOut,
};

// The CSS keyword ("multiply", "color-dodge", "plus-lighter"; "source-over", "destination-in").
QString toString(SvgBlendMode mode);

// QPainter's mode for it; none for the four that mix whole colours.
std::optional<QPainter::CompositionMode> svgQtCompositionMode(SvgBlendMode mode);
bool svgIsNonSeparableBlendMode(SvgBlendMode mode);

// Rewrites `source` (premultiplied ARGB32) so that drawing it source-over onto `backdrop` gives
// the non-separable blend of the two: where the backdrop is opaque the source colour becomes the
// blended colour, where it is transparent it stays. The source's top-left pixel lies over
// `origin` of the backdrop; source pixels outside the backdrop count as over transparency.
void svgPrepareNonSeparableSource(QImage &source, const QImage &backdrop, QPoint origin,
                                  SvgBlendMode mode);

// Draws a finished layer image at `origin` of the painter's device pixels with the alpha and
// blend mode (none for source-over), through the painter's clip. The modes that mix whole colours
// read the backdrop from the painter's device when it is an image, and rewrite `image` to do so.
void svgCompositeImage(QPainter &below, QImage &image, QPoint origin, double alpha,
                       std::optional<SvgBlendMode> mode);
