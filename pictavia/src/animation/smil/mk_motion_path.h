#pragma once

#include "pictavia/src/animation/path/mk_path_data.h"
#include "pictavia/src/animation/painter/mk_svg_path_measure.h"

#include <QList>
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
// animateMotion follows it, and the painter places elements along an offset-path with it.
class MotionPath
{
public:
    explicit MotionPath(const QString &pathData);

    // The parsed commands; empty when the data did not parse or could not be drawn.
    const PathCommandList &commands() const { return m_commands; }
    // The sum of the lengths of all contours; 0 for an empty path.
    double totalLength() const { return m_totalLength; }
    // At progress (clamped to 0..1) times the total length. Between contours the direction is
    // smoothed with the neighbouring contour's.
    MotionPathPoint getPointAtTime(double progress) const;
    // Through keyPoints: progress runs over the key times (or evenly over the key points when
    // there are none, or not one per key point) and the path progress between the key points
    // of that interval. Fewer than two key points map the progress directly.
    MotionPathPoint getPointWithKeyPoints(const QList<double> &keyPoints,
                                          const std::optional<QList<double>> &keyTimes,
                                          double progress) const;
    // The point at progress 1; (0, 0) for a path of length 0.
    QPointF getEndPosition() const;

    // "10,20" or "10 20": the first two of the pieces between commas and blanks, both numbers;
    // none otherwise.
    static std::optional<QPointF> parseCoordinatePair(const QString &text);
    // The pairs of a ";"-separated list; pieces that are not pairs are skipped.
    static QList<QPointF> parseCoordinatePairs(const QString &text);

private:
    struct Outline
    {
        PathCommandList commands;
        QPainterPath path;
        std::optional<QPointF> startPoint;
    };

    explicit MotionPath(Outline outline);

    // The commands drawn one by one; an empty outline when the data does not parse or a command
    // cannot be drawn.
    static Outline parsePath(const QString &pathData);

    std::optional<double> contourStartAngle(int contour) const;
    std::optional<double> contourEndAngle(int contour) const;
    // For a contour too short to have a direction of its own.
    double angleFromAdjacentSegment(int contour) const;
    double averagedAngle(int contour, double distance, double length, double angle) const;
    static double averageAngles(double first, double second);

    PathCommandList m_commands;
    MkSvgPathMeasure m_measure;
    double m_totalLength = 0;
    // The first move-to, used where the path has no measurable length.
    std::optional<QPointF> m_startPoint;
};
