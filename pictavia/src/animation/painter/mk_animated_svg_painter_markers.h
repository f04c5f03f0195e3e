#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

class QPainterPath;
class SvgNode;

// What a marker's size is measured in: the shape's stroke width, or user units.
enum class SvgMarkerUnits { strokeWidth, userSpaceOnUse };
// "_SvgMarkerUnits.strokeWidth".
QString toString(SvgMarkerUnits units);

// How a marker turns at its vertex: along the path, along it but backwards at the start, or by a
// fixed angle.
enum class SvgMarkerOrient { autoOrient, autoStartReverse, angle };
// "_SvgMarkerOrient.auto", "_SvgMarkerOrient.autoStartReverse", "_SvgMarkerOrient.angle".
QString toString(SvgMarkerOrient orient);

// A marker element's own attributes, read once per id.
struct ResolvedMarkerDefinition
{
    std::shared_ptr<SvgNode> marker;
    double refX = 0;
    double refY = 0;
    double markerWidth = 3;
    double markerHeight = 3;
    SvgMarkerUnits markerUnits = SvgMarkerUnits::strokeWidth;
    SvgMarkerOrient orient = SvgMarkerOrient::autoOrient;
    // Degrees; used only with SvgMarkerOrient::angle.
    double orientAngle = 0;
    std::optional<QRectF> viewBox;
};

// A point of an outline where a marker may stand, with the directions of travel (degrees, 0 along
// +x) there, half a unit before it and half a unit after it.
struct PathVertex
{
    QPointF point;
    double direction = 0;
    double inDirection = 0;
    double outDirection = 0;
};

// The vertices of the outline in order: each contour's start and end, and every whole-unit
// distance where the direction turns by more than 15 degrees within a unit.
// Sets *limitReached when a contour had more turn candidates than are sampled.
QList<PathVertex> extractPathVertices(const QPainterPath &path, bool *limitReached = nullptr);
