#pragma once

#include <QSizeF>

#include <cstddef>

// The zoom of the image viewer: an image's pixel size shown in a viewport at a scale, with the
// rules for the fit scale, zoom steps within the limits, and scroll offsets that keep one image
// point under a focal point when the scale changes.
class MkImageViewerZoom
{
public:
    static constexpr double kMinScale = 0.05;
    static constexpr double kMaxScale = 16.0;
    static constexpr double kStepFactor = 1.25;

    MkImageViewerZoom(const QSizeF &imageSize, const QSizeF &viewportSize, double scale)
        : m_imageSize(imageSize), m_viewportSize(viewportSize), m_scale(scale)
    {
    }

    const QSizeF &imageSize() const { return m_imageSize; }
    const QSizeF &viewportSize() const { return m_viewportSize; }
    double scale() const { return m_scale; }

    // The scale that fits the whole image into the viewport, never above 1 (an image is not
    // enlarged by itself) nor below the smallest scale; 1 when a size is empty.
    static double defaultScaleFor(const QSizeF &imageSize, const QSizeF &viewportSize);
    double defaultScale() const { return defaultScaleFor(m_imageSize, m_viewportSize); }
    QSizeF displaySize() const { return m_imageSize * m_scale; }

    // The same zoom at another scale, clamped to the limits; a scale that is not finite keeps
    // the current one.
    MkImageViewerZoom withScale(double scale) const;
    MkImageViewerZoom zoomedIn() const { return withScale(m_scale * kStepFactor); }
    MkImageViewerZoom zoomedOut() const { return withScale(m_scale / kStepFactor); }

    // The scroll offset on one axis after a scale change that keeps the image point at `focal`
    // (in viewport coordinates) in place, within 0 and the maximum extent.
    static double preservedOffset(double focal, double maxScrollExtent, double newScale,
                                  double oldOffset, double oldScale);

    bool operator==(const MkImageViewerZoom &other) const = default;

private:
    QSizeF m_imageSize;
    QSizeF m_viewportSize;
    double m_scale;
};

size_t qHash(const MkImageViewerZoom &zoom, size_t seed = 0);
