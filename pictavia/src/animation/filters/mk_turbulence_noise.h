#pragma once

#include "pictavia/src/animation/filters/mk_svg_filters.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>

#include <array>
#include <optional>

class MkSvgCanvas;
class SvgTurbulencePaintPass;

// The seeded Perlin turbulence of feTurbulence: the lattice and gradient tables of one seed and
// the noise of one channel at one pixel, summed over octaves, optionally stitched at tile borders.
// The tables never change after construction, so one generator serves many threads.
class TurbulenceNoiseGenerator
{
public:
    // Red, green, blue and alpha, each in 0..1.
    using Rgba = std::array<double, 4>;

    static constexpr int kMaxOctaves = 16;

    explicit TurbulenceNoiseGenerator(double seed);

    // Adjusts the base frequencies so that a tile of this size wraps onto itself.
    void setupStitching(double tileWidth, double tileHeight, double baseFrequencyX, double baseFrequencyY);

    Rgba generatePixel(bool isFractalNoise, int numOctaves, bool stitch, double baseFrequencyX,
                       double baseFrequencyY, double x, double y) const;
    // The octave sum of one channel at the pixel (x, y), in 0..1.
    double fractalNoise(int channel, bool isFractalNoise, int numOctaves, bool stitch, double baseFrequencyX,
                        double baseFrequencyY, double x, double y) const;
    double noise2DForChannel(int channel, bool stitch, double x, double y, double stitchWidth,
                             double stitchHeight) const;

    // The seed as the generator starts from it: an integer in 1..2147483646.
    static qint64 normalizeSeed(double seed);

    double stitchTileWidth = 0;
    double stitchTileHeight = 0;
    double stitchedBaseFrequencyX = 0;
    double stitchedBaseFrequencyY = 0;
    double stitchWidth = 0;
    double stitchHeight = 0;
    bool isStitching = false;

private:
    void initPermutation(double seed);

    std::array<int, 256> m_latticeSelector{};
    // Already composed with the lattice permutation: one lookup finds the reference's gradient.
    std::array<std::array<std::array<double, 2>, 256>, 4> m_gradientsByChannel{};
};

// Where the cells of a grid sample the noise, in user units from the top-left of the painted area:
// cell (column, row) samples (originX + column * stepX, originY + row * stepY). The default is one
// cell per user unit, sampled at its centre; a grid of device pixels steps by a pixel's user size.
struct TurbulenceSampling
{
    double originX = 0.5;
    double originY = 0.5;
    double stepX = 1;
    double stepY = 1;
    // The stitched tile in user units; 0 takes the grid's own size.
    double tileWidth = 0;
    double tileHeight = 0;

    bool isFinite() const;
};

// Fills the turbulence buffer of a primitive over a grid of cells: row-major, four bytes per cell
// in the order R, G, B, A with straight (not premultiplied) alpha.
class TurbulenceTileRenderer
{
public:
    // Grids of more cells are not rendered: a hostile region would otherwise take gigabytes.
    static constexpr qint64 kMaxCells = qint64(4096) * 4096;
    // Above this many cells the grid is filled in square tiles of kTileEdge, in parallel.
    static constexpr qint64 kSingleTileCells = 65536;
    static constexpr int kTileEdge = 64;

    // Empty when a side is below 1, the grid passes kMaxCells, or the seed, a base frequency or
    // the sampling is not finite.
    static QByteArray generateTiled(const SvgTurbulenceFilter &primitive, int width, int height,
                                    const TurbulenceSampling &sampling = {});
    // The same bytes in single-tile order, without threads: what the tiled fill must equal.
    static QByteArray generateSingleTile(const SvgTurbulenceFilter &primitive, int width, int height,
                                         const TurbulenceSampling &sampling = {});
    // The buffer as an image of its cells, through a small process-wide cache: painters are new
    // for every paint, the noise of one primitive and grid is not. Null when the buffer is empty.
    static QImage cachedImage(const SvgTurbulenceFilter &primitive, int width, int height,
                              const TurbulenceSampling &sampling = {});
    // The same cells premultiplied, as a canvas draws them, kept in the same cache.
    static QImage cachedPremultipliedImage(const SvgTurbulenceFilter &primitive, int width, int height,
                                           const TurbulenceSampling &sampling);
    // Draws the cells over the area, one per buffer pixel, without smoothing; cells whose alpha is
    // 0 leave the canvas as it was. On a QPainter canvas the enlarged pixels are kept in the same
    // cache, so a repaint at the same place and scale copies them.
    static void drawBuffer(MkSvgCanvas &canvas, const QImage &cells, const QRectF &area);
    // Forgets every cached buffer.
    static void clearCache();

private:
    static void generateTilePixels(const TurbulenceNoiseGenerator &generator, bool isFractalNoise, bool stitch,
                                   uchar *buffer, int firstColumn, int firstRow, int columns, int rows,
                                   const SvgTurbulenceFilter &primitive, int gridWidth,
                                   const TurbulenceSampling &sampling);
};

// Paints a turbulence pass over the filter region (else the element's bounds) at the resolution
// it is drawn at: one cell per target pixel where the transform only scales and shifts, else a
// grid of the drawn density in user space. Only the visible pixels are computed, and no grid
// passes kMaxCells: a region of more user units is not rendered, a denser one is drawn coarser.
// False when there is nothing to render there, so the caller draws the pass its usual way.
bool paintTurbulencePassImpl(MkSvgCanvas &canvas, const SvgTurbulencePaintPass &pass,
                             const std::optional<QRectF> &filterRegionClip, const QRectF &nodeBounds);
