#pragma once

#include "pictavia/src/animation/filters/mk_svg_filters.h"

#include <QByteArray>
#include <QList>

#include <array>
#include <optional>

// The CPU convolution of feConvolveMatrix over an RGBA buffer (premultiplied bytes, taken as they
// are). Pure and stateless: a large buffer's rows are convolved on the thread pool.
class ConvolveMatrixProcessor
{
public:
    // The kernel copies its input: no bias, divisor 1, one value 1 at the target and 0 elsewhere
    // (each within 1e-6), and as many values as the order asks for.
    static bool isIdentityKernel(const QList<double> &kernelMatrix, int orderX, int orderY, int targetX, int targetY,
                                 double bias, double divisor);

    // A new buffer of the same size; the source itself when the size, the order or the kernel
    // cannot be used, or a value is not finite. Colour sums are taken in linear light. Each colour
    // byte is kept at or below its alpha byte, so the result stays a valid premultiplied pixel.
    static QByteArray applyConvolution(const QByteArray &pixels, int width, int height, int orderX, int orderY,
                                       const QList<double> &kernelMatrix, double divisor, double bias, int targetX,
                                       int targetY, SvgConvolveEdgeMode edgeMode, bool preserveAlpha);

private:
    using Pixel = std::array<double, 4>;
    // The pixel at (x, y) as R, G, B, A in 0..255, read through the edge mode outside the buffer.
    static Pixel getPixelWithEdgeMode(const QByteArray &pixels, int width, int height, int x, int y,
                                      SvgConvolveEdgeMode edgeMode);
};
