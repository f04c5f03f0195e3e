#pragma once

#include <QImage>

#include <array>
#include <functional>

// What a blur reads beyond the layer's edge: transparency, or the layer again from its other side.
enum class SvgTileMode { decal, repeat };

// The pixel kernels behind the canvas's blur and morphology image filters. They work in place on
// premultiplied ARGB32 layers in device pixels; large layers are split into bands of rows that
// run on the global thread pool, and every call waits for its bands.
namespace SvgRasterEffects {

// Runs `work(first, last)` over bands of [0, count): on the global thread pool when `pixels`, the
// work's size, is large, else at once on this thread. Waits for every band.
void forBands(int count, qint64 pixels, const std::function<void(int, int)> &work);

// The three boxes that approximate a Gaussian of deviation sigma ≥ 2: each as the pixels it
// reaches to the left and to the right of the output pixel.
struct BoxPlan
{
    std::array<int, 3> left{};
    std::array<int, 3> right{};
};
BoxPlan boxPlan(double sigma);

// Gaussian blur; deviations in pixels, ≤ 0 (or not finite) leaves that direction alone. Below 2
// the kernel is the sampled Gaussian, from 2 on three box blurs.
void gaussianBlur(QImage &image, double sigmaX, double sigmaY, SvgTileMode tileMode);

// Per-channel maximum (dilate) or minimum (erode) over a (2 rx + 1) × (2 ry + 1) window; what lies
// beyond the layer is transparent. The cost per pixel does not depend on the radii.
void morphology(QImage &image, int radiusX, int radiusY, bool dilate);

// The 4 × 5 colour matrix on un-premultiplied channels in 0..1 (offsets too), each result
// clamped to 0..1, premultiplied again.
void colorMatrix(QImage &image, const std::array<float, 20> &matrix);

} // namespace SvgRasterEffects
