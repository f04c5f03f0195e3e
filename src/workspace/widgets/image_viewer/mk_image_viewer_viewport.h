#pragma once

#include <QSizeF>

#include <optional>

// The part of the image viewer's room that shows the image, and which scroll bars take the rest.
// Each bar is 10 thick and is needed when the displayed image is longer than the viewport on its
// axis; since one bar can make the other needed, the viewport is settled in at most three passes.
struct MkImageViewerViewport
{
    static constexpr double kScrollBarThickness = 10.0;
    static constexpr int kMaxPasses = 3;

    QSizeF size;
    bool needsHorizontalBar = false;
    bool needsVerticalBar = false;

    bool operator==(const MkImageViewerViewport &other) const = default;

    // `fixedScale` is the scale after a zoom; none while the viewer follows the fit scale of each
    // viewport it tries.
    static MkImageViewerViewport calculate(const QSizeF &available, const QSizeF &imageSize,
                                           std::optional<double> fixedScale);
};
