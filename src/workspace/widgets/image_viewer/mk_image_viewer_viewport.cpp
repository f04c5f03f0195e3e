/*
 * Settles how much room the image gets and which scroll bars stand beside it. Each pass tests the
 * image at its scale against the size left by the pass before, then takes the bars it found off
 * the full room, until a pass changes nothing.
 */
#include "workspace/widgets/image_viewer/mk_image_viewer_viewport.h"

#include "workspace/widgets/image_viewer/mk_image_viewer_zoom.h"

#include <algorithm>

MkImageViewerViewport MkImageViewerViewport::calculate(const QSizeF &available,
                                                       const QSizeF &imageSize,
                                                       std::optional<double> fixedScale)
{
    MkImageViewerViewport current{available, false, false};
    // The first pass has no known needs, so it always compares as changed.
    bool known = false;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        const double scale =
            fixedScale.value_or(MkImageViewerZoom::defaultScaleFor(imageSize, current.size));
        const bool vertical = imageSize.height() * scale > current.size.height();
        const bool horizontal = imageSize.width() * scale > current.size.width();
        if (known && vertical == current.needsVerticalBar
            && horizontal == current.needsHorizontalBar) {
            return current;
        }
        // Always cut from the full room, so a bar dropped by a later pass gives its space back. At
        // scale 1, a 100 x 105 image in 100 x 100 leaves 90 x 100, then 90 x 90, and the third
        // pass confirms both bars.
        const QSizeF next(
            std::clamp(available.width() - (vertical ? kScrollBarThickness : 0.0), 0.0,
                       std::max(available.width(), 0.0)),
            std::clamp(available.height() - (horizontal ? kScrollBarThickness : 0.0), 0.0,
                       std::max(available.height(), 0.0)));
        if (next == current.size) {
            current.needsHorizontalBar = horizontal;
            current.needsVerticalBar = vertical;
            return current;
        }
        current = {next, horizontal, vertical};
        known = true;
    }
    return current;
}
