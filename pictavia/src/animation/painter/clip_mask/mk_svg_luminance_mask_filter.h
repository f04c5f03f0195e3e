#pragma once

#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"

// Turns a mask layer into coverage: each pixel's alpha becomes the luminance of its
// premultiplied colour, so a mask that fades out fades the content too.
class SvgLuminanceMaskFilter : public SvgColorFilter
{
public:
    SvgLuminanceMaskFilter();
    void apply(QImage &image) const override;

    // The one the mask paints borrow; it outlives every layer.
    static const SvgLuminanceMaskFilter &shared();
};
