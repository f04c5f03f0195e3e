#pragma once

#include <QImage>
#include <QPainterPath>
#include <QRect>

// How much of each pixel of `area` (device pixels) a path of straight lines covers under the
// non-zero rule, as an Alpha8 image of the area's size. Every sub-row is walked by its winding, so
// where contours overlap the coverage is their union: two coincident edges in one pixel cover it
// as one does, where summing each contour's area would darken it. Curves are taken as lines
// between their points.
QImage svgNonZeroCoverageMask(const QPainterPath &flatPath, const QRect &area);
