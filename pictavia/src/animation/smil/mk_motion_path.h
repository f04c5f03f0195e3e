#pragma once

#include "pictavia/src/animation/painter/mk_svg_path_measure.h"

#include <QPainterPath>
#include <QPointF>
#include <QString>

#include <optional>

// Where a motion path is at one moment: the point, and the direction of travel in radians from
// +x towards +y of user space. With y pointing down a positive angle turns clockwise, which is
// what rotate() and the canvas rotation take: heading right is 0, heading down +pi/2.
struct MotionPathPoint
{
    QPointF position;
    double angle = 0;

    bool operator==(const MotionPathPoint &other) const = default;
};

// SVG path data measured once, so the point and direction at any fraction of its length can be
// looked up. Data that does not parse gives an empty path of length 0; building never fails.
class MotionPath
{
public:
    explicit MotionPath(const QString &pathData);

    // The sum of the lengths of all contours; 0 for an empty path.
    double totalLength() const { return m_totalLength; }
    // At progress (clamped to 0..1) times the total length. Between contours the direction is
    // smoothed with the neighbouring contour's.
    MotionPathPoint getPointAtTime(double progress) const;

private:
    explicit MotionPath(const QPainterPath &outline);

    std::optional<double> contourStartAngle(int contour) const;
    std::optional<double> contourEndAngle(int contour) const;
    // For a contour too short to have a direction of its own.
    double angleFromAdjacentSegment(int contour) const;
    double averagedAngle(int contour, double distance, double length, double angle) const;
    static double averageAngles(double first, double second);

    MkSvgPathMeasure m_measure;
    double m_totalLength = 0;
    // The first move-to, used where the path has no measurable length.
    std::optional<QPointF> m_startPoint;
};
