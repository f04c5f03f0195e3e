#pragma once

#include "pictavia/src/animation/filters/mk_svg_filters.h"

#include <QByteArray>

#include <array>

// The CPU displacement of feDisplacementMap over two RGBA buffers of one size (bytes taken as
// they are, premultiplied). Pure and stateless; everything beyond the texture reads as
// transparent black.
class DisplacementMapProcessor
{
public:
    static constexpr double kMaxScale = 10000;

    // A new buffer; the texture itself when the size is empty or the two buffers differ in length.
    static QByteArray applyDisplacement(int height, const QByteArray &texture, const QByteArray &map, int width,
                                        SvgChannelSelector xChannelSelector, SvgChannelSelector yChannelSelector,
                                        double scale);
    // The same with a scale for each axis, as a layer's pixels need when it is drawn stretched.
    // Rows are displaced on the thread pool: a layer is as large as the area drawn.
    static QByteArray applyDisplacement(int height, const QByteArray &texture, const QByteArray &map, int width,
                                        SvgChannelSelector xChannelSelector, SvgChannelSelector yChannelSelector,
                                        double scaleX, double scaleY);

private:
    // The selected byte of the map pixel that starts at `pixelStart`, over 255.
    static double getChannelValueNormalized(const uchar *map, qsizetype pixelStart, SvgChannelSelector selector);
    // The texture sampled bilinearly at a real position, as four bytes.
    static std::array<uchar, 4> getPixelBilinearPrecise(const uchar *texture, int width, int height, double x,
                                                        double y);
    // One texture pixel as four reals, all 0 outside the buffer.
    static std::array<double, 4> getPixelWithEdgeModeDouble(const uchar *texture, int width, int height, int x,
                                                             int y);
};
