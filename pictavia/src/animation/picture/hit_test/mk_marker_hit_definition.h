#pragma once

#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

class SvgNode;

// How a marker turns at its vertex for hit testing.
enum class MarkerOrientMode { autoOrient, autoStartReverse, angle };
// "_MarkerOrientMode.auto", "_MarkerOrientMode.autoStartReverse", "_MarkerOrientMode.angle".
QString toString(MarkerOrientMode mode);

// One marker element as hit testing reads it; rebuilt on every test.
struct MarkerHitDefinition
{
    std::shared_ptr<SvgNode> marker;
    double refX = 0;
    double refY = 0;
    double markerWidth = 3;
    double markerHeight = 3;
    // The content is scaled by the shape's stroke width unless markerUnits is userSpaceOnUse.
    bool strokeWidthUnits = true;
    MarkerOrientMode orientMode = MarkerOrientMode::autoOrient;
    // Degrees; used only in MarkerOrientMode::angle.
    double orientAngle = 0;
    std::optional<QRectF> viewBox;
};
