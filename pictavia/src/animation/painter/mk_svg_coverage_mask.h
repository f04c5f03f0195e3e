#pragma once

#include <QImage>
#include <QPainterPath>
#include <QRect>

#include <utility>
#include <vector>

struct MkSvgCoverageMask
{
    // Format_Alpha8, of the area's size.
    QImage alpha;
    // Per row of the area, the first and last column with any coverage; last < first for none.
    std::vector<std::pair<int, int>> rows;
};

// How much of each pixel of `area` (device pixels) a path of straight lines covers under the
// non-zero rule. Every sub-row is walked by its winding, so where contours overlap the coverage is
// their union: two coincident edges in one pixel cover it as one does, where summing each
// contour's area would darken it. Curves are taken as lines between their points.
MkSvgCoverageMask svgNonZeroCoverageMask(const QPainterPath &flatPath, const QRect &area);
