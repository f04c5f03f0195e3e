/*
 * Computes the width and height ranges passed down a box tree and fits sizes into them. The
 * factories build ranges, and the const methods derive a new range or a clamped size, leaving the
 * original unchanged.
 */
#include "editor/mk_editor/view/render/mk_box_constraints.h"

#include <QString>

#include <algorithm>
#include <cmath>

MkBoxConstraints MkBoxConstraints::tight(QSizeF size)
{
    return {size.width(), size.width(), size.height(), size.height()};
}

MkBoxConstraints MkBoxConstraints::tightFor(std::optional<qreal> width, std::optional<qreal> height)
{
    MkBoxConstraints constraints;
    if (width)
        constraints.minWidth = constraints.maxWidth = *width;
    if (height)
        constraints.minHeight = constraints.maxHeight = *height;
    return constraints;
}

MkBoxConstraints MkBoxConstraints::loose(QSizeF size)
{
    return {0, size.width(), 0, size.height()};
}

bool MkBoxConstraints::isNormalized() const
{
    // Infinite maximums pass, but a NaN in any bound fails because its comparisons are false.
    return std::isfinite(minWidth) && std::isfinite(minHeight) && minWidth >= 0 && minHeight >= 0
           && minWidth <= maxWidth && minHeight <= maxHeight;
}

qreal MkBoxConstraints::constrainWidth(qreal width) const
{
    // std::clamp is undefined when its lower bound exceeds its upper one, so the maximum is raised
    // to the minimum first: a range of 50 to 20 answers 50 for every finite width.
    return std::clamp(width, minWidth, std::max(minWidth, maxWidth));
}

qreal MkBoxConstraints::constrainHeight(qreal height) const
{
    return std::clamp(height, minHeight, std::max(minHeight, maxHeight));
}

QSizeF MkBoxConstraints::constrain(QSizeF size) const
{
    return {constrainWidth(size.width()), constrainHeight(size.height())};
}

MkBoxConstraints MkBoxConstraints::tighten(std::optional<qreal> width,
                                           std::optional<qreal> height) const
{
    MkBoxConstraints result = *this;
    // The wish is clamped before it becomes both bounds: within 100 to 200, a width of 300 gives
    // 200 to 200.
    if (width)
        result.minWidth = result.maxWidth = constrainWidth(*width);
    if (height)
        result.minHeight = result.maxHeight = constrainHeight(*height);
    return result;
}

MkBoxConstraints MkBoxConstraints::loosen() const
{
    return {0, maxWidth, 0, maxHeight};
}

MkBoxConstraints MkBoxConstraints::widthConstraints() const
{
    return {minWidth, maxWidth, 0, kInfinity};
}

QString MkBoxConstraints::toString() const
{
    const auto bound = [](qreal value) {
        return std::isinf(value) ? QStringLiteral("Infinity") : QString::number(value);
    };
    return QStringLiteral("BoxConstraints(%1<=w<=%2, %3<=h<=%4)")
        .arg(bound(minWidth), bound(maxWidth), bound(minHeight), bound(maxHeight));
}
