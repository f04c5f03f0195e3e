#pragma once

#include "pictavia/src/animation/mk_svg_ordered_map.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>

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
