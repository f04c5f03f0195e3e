/*
 * Computes the image viewer's scales and scroll offsets as plain values, changing no state of its
 * own.
 */
#include "workspace/widgets/image_viewer/mk_image_viewer_zoom.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>

double MkImageViewerZoom::defaultScaleFor(const QSizeF &imageSize, const QSizeF &viewportSize)
{
    if (imageSize.width() <= 0 || imageSize.height() <= 0 || viewportSize.width() <= 0
        || viewportSize.height() <= 0) {
        return 1.0;
    }
    const double fit = std::min(viewportSize.width() / imageSize.width(),
                                viewportSize.height() / imageSize.height());
    return fit >= 1.0 ? 1.0 : std::max(fit, kMinScale);
}

MkImageViewerZoom MkImageViewerZoom::withScale(double scale) const
{
    // std::clamp would let a NaN through, and the zoom would then carry it into each later size.
    if (!std::isfinite(scale)) {
        return *this;
    }
    return {m_imageSize, m_viewportSize, std::clamp(scale, kMinScale, kMaxScale)};
}

double MkImageViewerZoom::preservedOffset(double focal, double maxScrollExtent, double newScale,
                                          double oldOffset, double oldScale)
{
    if (oldScale <= 0 || maxScrollExtent <= 0) {
        return 0.0;
    }
    // The image point under the focal point lies at (oldOffset + focal) / oldScale. With offset
    // 100, focal 50 and a scale going from 1 to 2, the new offset is 150 * 2 / 1 - 50 = 250.
    const double offset = (oldOffset + focal) * newScale / oldScale - focal;
    return std::clamp(offset, 0.0, maxScrollExtent);
}

size_t qHash(const MkImageViewerZoom &zoom, size_t seed)
{
    return qHashMulti(seed, zoom.imageSize().width(), zoom.imageSize().height(),
                      zoom.viewportSize().width(), zoom.viewportSize().height(), zoom.scale());
}
