#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

// Where a content box lands inside a viewport: the whole box's rectangle in the viewport's
// coordinates, and whether it overflows the viewport so that callers clip to it.
struct SvgViewportLayout
{
    QRectF rect;
    bool isSlice = false;

    bool operator==(const SvgViewportLayout &) const = default;
};

// The painter's reading of a nested viewport's preserveAspectRatio: the align word as written and
// "meet", "slice" or "none".
struct PreserveAspectRatioResult
{
    QString align;
    QString meetOrSlice;

    // Exactly "none": the painter then passes "none" on instead of the attribute text.
    bool isNone() const { return align == QLatin1String("none"); }
};

// Places a content box (a viewBox, an image's natural size, a symbol's viewBox) in a viewport by
// a preserveAspectRatio text. Callers scale by the result's width over the box width and its
// height over the box height, then move the box's origin to the result's top-left corner.
// Nothing, blank text and "defer" mean "xMidYMid meet"; a box without area fills the viewport.
SvgViewportLayout resolveSvgViewportLayout(const std::optional<QString> &preserveAspectRatio,
                                           QSizeF contentSize, const QRectF &viewport);
