#pragma once

#include <QSizeF>

// How a placeholder box sits on its row.
enum class MkPlaceholderAlignment
{
    baseline, // its baseline offset lies on the row's baseline
    bottom,   // its bottom lies at the bottom of the text, the font's descent below the baseline
};

// Which baseline a placeholder's baseline offset measures to. Qt lays out on the alphabetic
// baseline only; the kind is kept so that equal dimensions compare equal.
enum class MkTextBaseline
{
    alphabetic,
    ideographic,
};

// The size and vertical placement of the box that one U+FFFC of a layout text stands for.
struct MkPlaceholderDimensions
{
    QSizeF size;
    MkPlaceholderAlignment alignment = MkPlaceholderAlignment::bottom;
    MkTextBaseline baseline = MkTextBaseline::alphabetic;
    double baselineOffset = 0; // from the box's top, for baseline alignment

    bool operator==(const MkPlaceholderDimensions &) const = default;
};
