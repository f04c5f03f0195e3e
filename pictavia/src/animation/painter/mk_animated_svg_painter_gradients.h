#pragma once

#include "pictavia/src/animation/mk_svg_ordered_map.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <array>
#include <memory>
#include <optional>

// One colour stop of a gradient: its offset in 0..1 and its sRGB colour with alpha.
struct GradientStop
{
    double offset = 0;
    QColor color;

    bool operator==(const GradientStop &other) const = default;
};

// One gradient length as written: a number, and whether it was a percentage.
struct GradientLength
{
    double value = 0;
    bool percentage = false;

    bool operator==(const GradientLength &other) const = default;
};

// How a percentage of a gradient length is resolved against the paint bounds.
enum class GradientAxis { x, y, radius };

// A gradient element after its template chain: the element's own name, the attributes of the
// chain with the element's own on top, the stops (its own, else the nearest template's) sorted
// by offset, and whether colours interpolate in linear light.
struct ResolvedGradientDefinition
{
    QString elementName;
    SvgOrderedMap<QVariant> attributes;
    QList<GradientStop> stops;
    bool linearLight = false;

    // The merged attribute's value; an invalid QVariant when the chain does not have it.
    QVariant attribute(const QString &name) const
    {
        const QVariant *value = attributes.find(name);
        return value ? *value : QVariant();
    }
};

class SvgNode;

// The units of a pattern's tile rectangle or of its content.
enum class SvgPatternUnits { objectBoundingBox, userSpaceOnUse };
// "_SvgPatternUnits.objectBoundingBox".
QString toString(SvgPatternUnits units);

// A pattern element after its href chain: the element whose children are the tile's content,
// the tile rectangle and units, and the content's viewBox and transform.
struct ResolvedPatternDefinition
{
    std::shared_ptr<SvgNode> contentNode;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    SvgPatternUnits patternUnits = SvgPatternUnits::objectBoundingBox;
    SvgPatternUnits patternContentUnits = SvgPatternUnits::userSpaceOnUse;
    std::optional<QRectF> viewBox;
    std::optional<std::array<double, 16>> patternTransform;
};
