#pragma once

#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"

#include <QBrush>
#include <QColor>
#include <QString>

#include <optional>

// How an image is sampled when it is drawn scaled: nearest pixel, bilinear, or bilinear after a
// smooth pre-scale when it shrinks a lot.
enum class SvgImageSampling { none, medium, high };

// How one fill or stroke is drawn: colour or shader, anti-aliasing, the stroke's geometry and the
// filter pass's drawing modes. A new paint is made for every element and pass.
struct MkSvgPaint
{
    enum class Style { fill, stroke };

    Style style = Style::fill;
    QColor color = Qt::black;
    // A paint server's gradient or pattern; drawn at the colour's alpha.
    std::optional<QBrush> shader;
    bool antiAlias = true;
    double strokeWidth = 1;
    Qt::PenCapStyle cap = Qt::FlatCap;
    Qt::PenJoinStyle join = Qt::MiterJoin;
    // As SVG measures it: the miter's length over the stroke width.
    double miterLimit = 4;
    // Borrowed from the filter pass being drawn, which outlives the paint.
    const SvgImageFilter *imageFilter = nullptr;
    const SvgColorFilter *colorFilter = nullptr;
    std::optional<SvgBlendMode> blendMode;

    // "fill #ff000000 aa" or "stroke #ffff0000 w2 round bevel m4 aliased", with " shader" and
    // " blend N" when set; the recording canvas writes it.
    QString toString() const;
};
