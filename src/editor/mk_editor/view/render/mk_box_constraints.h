#pragma once

#include <QSizeF>

#include <limits>
#include <optional>

class QString;

// The sizes a parent allows a box: a width and a height range, either bound unbounded
// (infinity) on the maximum side.
struct MkBoxConstraints
{
    static constexpr qreal kInfinity = std::numeric_limits<qreal>::infinity();

    qreal minWidth = 0;
    qreal maxWidth = kInfinity;
    qreal minHeight = 0;
    qreal maxHeight = kInfinity;

    static MkBoxConstraints tight(QSizeF size);
    // Tight in the given dimensions, unconstrained in the others.
    static MkBoxConstraints tightFor(std::optional<qreal> width, std::optional<qreal> height);
    static MkBoxConstraints loose(QSizeF size);

    bool isTight() const { return minWidth >= maxWidth && minHeight >= maxHeight; }
    bool hasBoundedWidth() const { return maxWidth < kInfinity; }
    bool hasBoundedHeight() const { return maxHeight < kInfinity; }
    // Minimums are finite and at most their maximums.
    bool isNormalized() const;

    qreal constrainWidth(qreal width) const;
    qreal constrainHeight(qreal height) const;
    QSizeF constrain(QSizeF size) const;
    QSizeF smallest() const { return {minWidth, minHeight}; }

    // The same ranges with the given dimensions made tight, each kept within its range.
    MkBoxConstraints tighten(std::optional<qreal> width, std::optional<qreal> height) const;
    // Minimums dropped to 0.
    MkBoxConstraints loosen() const;
    // Only the width range; the height is unconstrained.
    MkBoxConstraints widthConstraints() const;

    QString toString() const;

    bool operator==(const MkBoxConstraints &) const = default;
};
